#include "html/tree_caps.hpp"

#include "html/caps.hpp"
#include "html/internals.hpp"
#include "html/library.hpp"

#include <cstddef>
#include <optional>

namespace html {

// A start tag may open an element, or several (a cell opens its row and body), so the deepest
// ones are closed until the stack has room. An element closed here ends as if its end tag had
// come: a formatting one is not reopened afterwards, which would open it again at every token,
// and the insertion mode follows the elements that stay open (a table closed here leaves no
// table mode behind).
void TreeCaps::CloseDeepest() {
  while (internals::openElementCount(tree_) >= maxOpenElements) {
    const Node* closed = internals::currentNode(tree_);
    myhtml_tree_open_elements_pop(tree_);
    if (const std::optional<std::size_t> entry =
            internals::formattingAfterLastMarker(tree_, maxActiveFormatting, closed).node) {
      internals::removeFormattingEntry(tree_, *entry);
    }
  }
  if (!internals::holdsPendingText(tree_)) {
    myhtml_tree_reset_insertion_mode_appropriately(tree_);
  }
}

void TreeCaps::ForgetOldestFormatting() {
  const internals::FormattingRun run = internals::formattingAfterLastMarker(tree_, maxActiveFormatting);
  if (run.entries >= maxActiveFormatting) {
    internals::removeFormattingEntry(tree_, run.oldest);
  }
}

void TreeCaps::Stop(Cap cap) {
  if (stopped_ == Cap::none) {
    stopped_ = cap;
    internals::stopTokenizer(tree_);
  }
}

}  // namespace html
