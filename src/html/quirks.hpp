#pragma once

#include <optional>
#include <string_view>

// The quirks-mode verdict that the public and system identifiers of an html doctype give.
namespace html {

// True when a doctype named html with these identifiers (absent when the doctype lacks one)
// puts the document in quirks mode; limited quirks counts as no quirks.
bool quirksByIdentifiers(std::optional<std::string_view> publicId, std::optional<std::string_view> systemId);

}  // namespace html
