#pragma once

#include <string>
#include <vector>

// The compiled form of a selector, shared by the parser and the matcher of this folder.
namespace html {

// One compound selector: an optional element name, ids and classes, all of which must hold.
struct SelectorPart {
  std::string name;  // lower case; empty when the compound names no element
  std::vector<std::string> ids;
  std::vector<std::string> classes;
};

}  // namespace html
