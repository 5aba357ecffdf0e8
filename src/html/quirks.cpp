/*
 * Decides from a doctype's two identifiers whether a page is laid out in quirks mode. The tests
 * run from a system identifier that settles the matter alone, through whole public identifiers, to
 * public prefixes, and the last two prefixes count only when no system identifier was given.
 * Comparisons fold ASCII case on the page's side alone, so the strings written here must stay
 * lower-case.
 */
#include "html/quirks.hpp"

#include <optional>
#include <string_view>

namespace html {
namespace {

// Public identifiers that old pages declare and that browsers render in quirks mode, compared
// as prefixes without ASCII case. Kept lower-case.
constexpr std::string_view quirkyPublicPrefixes[] = {
    "+//silmaril//dtd html pro v0r11 19970101//",
    "-//as//dtd html 3.0 aswedit + extensions//",
    "-//advasoft ltd//dtd html 3.0 aswedit + extensions//",
    "-//ietf//dtd html 2.0 level 1//",
    "-//ietf//dtd html 2.0 level 2//",
    "-//ietf//dtd html 2.0 strict level 1//",
    "-//ietf//dtd html 2.0 strict level 2//",
    "-//ietf//dtd html 2.0 strict//",
    "-//ietf//dtd html 2.0//",
    "-//ietf//dtd html 2.1e//",
    "-//ietf//dtd html 3.0//",
    "-//ietf//dtd html 3.2 final//",
    "-//ietf//dtd html 3.2//",
    "-//ietf//dtd html 3//",
    "-//ietf//dtd html level 0//",
    "-//ietf//dtd html level 1//",
    "-//ietf//dtd html level 2//",
    "-//ietf//dtd html level 3//",
    "-//ietf//dtd html strict level 0//",
    "-//ietf//dtd html strict level 1//",
    "-//ietf//dtd html strict level 2//",
    "-//ietf//dtd html strict level 3//",
    "-//ietf//dtd html strict//",
    "-//ietf//dtd html//",
    "-//metrius//dtd metrius presentational//",
    "-//microsoft//dtd internet explorer 2.0 html strict//",
    "-//microsoft//dtd internet explorer 2.0 html//",
    "-//microsoft//dtd internet explorer 2.0 tables//",
    "-//microsoft//dtd internet explorer 3.0 html strict//",
    "-//microsoft//dtd internet explorer 3.0 html//",
    "-//microsoft//dtd internet explorer 3.0 tables//",
    "-//netscape comm. corp.//dtd html//",
    "-//netscape comm. corp.//dtd strict html//",
    "-//o'reilly and associates//dtd html 2.0//",
    "-//o'reilly and associates//dtd html extended 1.0//",
    "-//o'reilly and associates//dtd html extended relaxed 1.0//",
    "-//sq//dtd html 2.0 hotmetal + extensions//",
    "-//softquad software//dtd hotmetal pro 6.0::19990601::extensions to html 4.0//",
    "-//softquad//dtd hotmetal pro 4.0::19971010::extensions to html 4.0//",
    "-//spyglass//dtd html 2.0 extended//",
    "-//sun microsystems corp.//dtd hotjava html//",
    "-//sun microsystems corp.//dtd hotjava strict html//",
    "-//w3c//dtd html 3 1995-03-24//",
    "-//w3c//dtd html 3.2 draft//",
    "-//w3c//dtd html 3.2 final//",
    "-//w3c//dtd html 3.2//",
    "-//w3c//dtd html 3.2s draft//",
    "-//w3c//dtd html 4.0 frameset//",
    "-//w3c//dtd html 4.0 transitional//",
    "-//w3c//dtd html experimental 19960712//",
    "-//w3c//dtd html experimental 970421//",
    "-//w3c//dtd w3 html//",
    "-//w3o//dtd w3 html 3.0//",
    "-//webtechs//dtd mozilla html 2.0//",
    "-//webtechs//dtd mozilla html//",
};

char asciiLower(char c) {
  // Bytes outside A to Z pass unchanged, whatever the locale, so UTF-8 sequences stay intact.
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// lowerNeedle is lower-case already.
bool startsWithIgnoringCase(std::string_view s, std::string_view lowerNeedle) {
  // Keeps s[i] in range below, as the loop runs to the needle's length.
  if (s.size() < lowerNeedle.size()) {
    return false;
  }
  for (std::size_t i = 0; i < lowerNeedle.size(); ++i) {
    // Just the page's character is folded; an upper-case letter in the needle could not match
    // anything.
    if (asciiLower(s[i]) != lowerNeedle[i]) {
      return false;
    }
  }
  return true;
}

bool equalsIgnoringCase(std::string_view s, std::string_view lowerNeedle) {
  // With equal sizes the prefix test covers the whole string.
  return s.size() == lowerNeedle.size() && startsWithIgnoringCase(s, lowerNeedle);
}

}  // namespace

// Absent and empty differ: "-//W3C//DTD HTML 4.01 Transitional//EN" gives true without a system
// identifier, but false with an empty one, which counts as present.
bool quirksByIdentifiers(std::optional<std::string_view> publicId, std::optional<std::string_view> systemId) {
  // Stands before the public identifier's check because it must hold even when that one is absent.
  if (systemId &&
      equalsIgnoringCase(*systemId, "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd")) {
    return true;
  }
  if (!publicId) {
    return false;
  }
  const std::string_view id = *publicId;
  // These must match whole: as a prefix, "html" would also take in longer identifiers that merely
  // begin with it.
  if (equalsIgnoringCase(id, "-//w3o//dtd w3 html strict 3.0//en//") ||
      equalsIgnoringCase(id, "-/w3c/dtd html 4.0 transitional/en") || equalsIgnoringCase(id, "html")) {
    return true;
  }
  // Whatever follows the prefix, such as the language, is ignored: "-//W3C//DTD HTML 3.2
  // Final//EN" matches "-//w3c//dtd html 3.2 final//". The closing slashes of an entry keep "html
  // 3//" from matching "html 3.0//".
  for (std::string_view prefix : quirkyPublicPrefixes) {
    if (startsWithIgnoringCase(id, prefix)) {
      return true;
    }
  }
  // HTML 4.01 Frameset and Transitional are quirks only without a system identifier.
  return !systemId && (startsWithIgnoringCase(id, "-//w3c//dtd html 4.01 frameset//") ||
                       startsWithIgnoringCase(id, "-//w3c//dtd html 4.01 transitional//"));
}

}  // namespace html
