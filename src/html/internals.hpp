#pragma once

#include "html/library.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>

// What the library's API does not give is read, and in a few places written, in its private
// struct fields here, and nowhere else. Their names and meaning may change with any release of
// the library, so a new version is taken only after the fuzz targets have run on it (scripts/fuzz
// all): they check what these fields give.
namespace html::internals {

inline bool isQuirks(const myhtml_tree_t* tree) {
  return tree->compat_mode == MyHTML_TREE_COMPAT_MODE_QUIRKS;
}

inline void setQuirks(myhtml_tree_t* tree) {
  tree->compat_mode = MyHTML_TREE_COMPAT_MODE_QUIRKS;
}

// True until the tree builder has taken a token that ends the initial insertion mode, the only
// one in which a doctype counts.
inline bool inInitialMode(const myhtml_tree_t* tree) {
  return tree->insert_mode == MyHTML_INSERTION_MODE_INITIAL;
}

// The element whose end tag the tokenizer waits for in raw text or escapable raw text.
inline myhtml_tag_id_t textEndTag(const myhtml_tree_t* tree) {
  return tree->tmp_tag_id;
}

// True for a text token whose character references are to be decoded, as in a title.
inline bool isEscapableRawText(const myhtml_token_node_t* token) {
  return (token->type & MyHTML_TOKEN_TYPE_RCDATA) != 0;
}

// Makes the text token one whose character references stay as they are written.
inline void markRawText(myhtml_token_node_t* token) {
  token->type =
      static_cast<myhtml_token_type>((token->type & ~MyHTML_TOKEN_TYPE_RCDATA) | MyHTML_TOKEN_TYPE_RAWTEXT);
}

// True for a text token of the data state that holds a NUL.
inline bool isDataTextWithNul(const myhtml_token_node_t* token) {
  constexpr unsigned flags = MyHTML_TOKEN_TYPE_DATA | MyHTML_TOKEN_TYPE_NULL;
  return (token->type & flags) == flags;
}

// The text of a token that the library has read and the tree builder has not taken yet.
inline mycore_string_t& tokenText(myhtml_token_node_t* token) {
  return token->str;
}

inline myhtml_tokenizer_state tokenizerState(const myhtml_tree_t* tree) {
  return tree->state;
}

// The offset in the input of the tag being read, absent when there is none. An end tag begins
// two bytes before its name: the token's start does not serve for it, since in a script text
// that opened "<!--" it stays at the start of that text.
inline std::optional<std::size_t> currentTagBegin(const myhtml_tree_t* tree) {
  myhtml_token_node_t* token = tree->current_token_node;
  if (token == nullptr) {
    return std::nullopt;
  }
  if (myhtml_token_node_is_close(token)) {
    const std::size_t name = myhtml_token_node_raw_position(token).begin;
    return name >= 2 ? std::optional<std::size_t>(name - 2) : std::nullopt;
  }
  return myhtml_token_node_element_position(token).begin;
}

inline myhtml_tree_t* treeOf(const Node* node) {
  return node->tree;
}

// The stack of open elements: its depth, the html element at the bottom counted.
inline std::size_t openElementCount(const myhtml_tree_t* tree) {
  return tree->open_elements->length;
}

// The entries of the list of active formatting elements, markers included.
inline std::size_t activeFormattingCount(const myhtml_tree_t* tree) {
  return tree->active_formatting->length;
}

// A token's element name, and whether it is an end tag, read without a call per token.
inline myhtml_tag_id_t tagOf(const myhtml_token_node_t* token) {
  return token->tag_id;
}

inline bool isEndTag(const myhtml_token_node_t* token) {
  return (token->type & MyHTML_TOKEN_TYPE_CLOSE) != 0;
}

// True in the insertion modes that hold tokens back for the next one (the text of a table, the
// text of a script or title), which must be left as they are.
inline bool holdsPendingText(const myhtml_tree_t* tree) {
  return tree->insert_mode == MyHTML_INSERTION_MODE_TEXT ||
         tree->insert_mode == MyHTML_INSERTION_MODE_IN_TABLE_TEXT;
}

inline Node* currentNode(myhtml_tree_t* tree) {
  return myhtml_tree_current_node(tree);
}

// The entries after the last marker of the list of active formatting elements, counted back
// from the end up to `most` + 1 of them: how many, the position of the oldest one counted, and
// the position of `node` among them when it is one.
struct FormattingRun {
  std::size_t entries = 0;
  std::size_t oldest = 0;
  std::optional<std::size_t> node;
};

inline FormattingRun formattingAfterLastMarker(myhtml_tree_t* tree, std::size_t most,
                                               const Node* node = nullptr) {
  const myhtml_tree_list_t* list = tree->active_formatting;
  FormattingRun run;
  for (std::size_t i = list->length; i > 0 && run.entries <= most; --i) {
    if (myhtml_tree_active_formatting_is_marker(tree, list->list[i - 1])) {
      break;
    }
    ++run.entries;
    run.oldest = i - 1;
    if (list->list[i - 1] == node) {
      run.node = i - 1;
    }
  }
  return run;
}

// Takes an entry out of the list of active formatting elements; the element stays where it is.
// The library's own removal moves one entry more than the list holds.
inline void removeFormattingEntry(myhtml_tree_t* tree, std::size_t index) {
  myhtml_tree_list_t* list = tree->active_formatting;
  std::copy(list->list + index + 1, list->list + list->length, list->list + index);
  list->length = list->length - 1;
}

// Ends the parse at the tokenizer's next step, whatever state it is in: every state of this
// parser's table becomes the one that stops, and no token read until then is taken by the tree
// builder. The table belongs to this parser alone, which is never used again afterwards.
inline void stopTokenizer(myhtml_tree_t* tree) {
  tree->parse_flags = static_cast<myhtml_tree_parse_flags_t>(tree->parse_flags |
                                                             MyHTML_TREE_PARSE_FLAGS_WITHOUT_PROCESS_TOKEN);
  myhtml_tokenizer_state_f* table = tree->myhtml->parse_state_func;
  std::fill(table, table + MyHTML_TOKENIZER_STATE_LAST_ENTRY, table[MyHTML_TOKENIZER_STATE_PARSE_ERROR_STOP]);
}

}  // namespace html::internals
