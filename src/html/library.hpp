#pragma once

// The library's full header: its public one, which cannot be included beside it, hides the
// tree's compatibility mode and tokenizer state that internals.hpp reads. Only the files of this
// folder include this header, so that no type of the library shows outside it.
#include <myhtml/myhtml.h>

#include <cstddef>
#include <string_view>

// The HTML library as the files of this folder share it.
namespace html {

// The library's parser and the tree it fills; a document owns one pair.
struct Parser {
  myhtml_t* myhtml = nullptr;
  myhtml_tree_t* tree = nullptr;
  bool ready = false;           // both set up
  bool largeParseTurn = false;  // holds one of the turns of large_parses.hpp
};

using Node = myhtml_tree_node_t;

// The library's read accessors take non-const pointers; none of those used here writes.
inline Node* mut(const Node* n) {
  return const_cast<Node*>(n);
}

inline bool isElement(const Node* n) {
  const myhtml_tag_id_t tag = myhtml_node_tag_id(mut(n));
  // The document itself has no tag.
  return tag != MyHTML_TAG__UNDEF && tag != MyHTML_TAG__TEXT && tag != MyHTML_TAG__COMMENT &&
         tag != MyHTML_TAG__DOCTYPE;
}

inline std::string_view keyOf(myhtml_tree_attr_t* a) {
  std::size_t length = 0;
  const char* key = myhtml_attribute_key(a, &length);
  return key != nullptr ? std::string_view(key, length) : std::string_view();
}

// An empty value may come back as a null pointer.
inline std::string_view valueOf(myhtml_tree_attr_t* a) {
  std::size_t length = 0;
  const char* value = myhtml_attribute_value(a, &length);
  return value != nullptr ? std::string_view(value, length) : std::string_view();
}

}  // namespace html
