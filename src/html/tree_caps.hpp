#pragma once

#include "html/caps.hpp"
#include "html/internals.hpp"
#include "html/library.hpp"

#include <cstddef>

// The caps of caps.hpp applied to one parse, from the library's callbacks.
namespace html {

// What stopped a parse before its end.
enum class Cap { none, elements, memory };

class TreeCaps {
 public:
  explicit TreeCaps(myhtml_tree_t* tree) : tree_(tree) {}

  // For each start tag before the tree builder takes it: counts it, closes the deepest open
  // elements when it would open one past the depth cap, and forgets the oldest active
  // formatting element when it would be one too many. Inline: it runs for every tag of a page.
  void BeforeStartTag(myhtml_tag_id_t tag) {
    if (++startTags_ > maxElements) {
      Stop(Cap::elements);
      return;
    }
    if (internals::openElementCount(tree_) >= maxOpenElements) {
      CloseDeepest();
    }
    if (IsFormattingElement(tag) && internals::activeFormattingCount(tree_) >= maxActiveFormatting) {
      ForgetOldestFormatting();
    }
  }

  // Ends the parse at once; the first cap passed is kept.
  void Stop(Cap cap);
  Cap Stopped() const { return stopped_; }

 private:
  static bool IsFormattingElement(myhtml_tag_id_t tag) {
    switch (tag) {
      case MyHTML_TAG_A:
      case MyHTML_TAG_B:
      case MyHTML_TAG_BIG:
      case MyHTML_TAG_CODE:
      case MyHTML_TAG_EM:
      case MyHTML_TAG_FONT:
      case MyHTML_TAG_I:
      case MyHTML_TAG_NOBR:
      case MyHTML_TAG_S:
      case MyHTML_TAG_SMALL:
      case MyHTML_TAG_STRIKE:
      case MyHTML_TAG_STRONG:
      case MyHTML_TAG_TT:
      case MyHTML_TAG_U:
        return true;
      default:
        return false;
    }
  }
  void CloseDeepest();
  void ForgetOldestFormatting();

  myhtml_tree_t* tree_;
  std::size_t startTags_ = 0;
  Cap stopped_ = Cap::none;
};

}  // namespace html
