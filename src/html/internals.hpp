#pragma once

#include "html/library.hpp"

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

}  // namespace html::internals
