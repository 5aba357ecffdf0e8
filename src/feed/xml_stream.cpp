#include "feed/xml_stream.hpp"

#include "utils/text.hpp"

#include <libxml/SAX2.h>
#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace feed::xml {
namespace {

xmlParserInputPtr refuseExternalEntity(const char* /*url*/, const char* /*id*/, xmlParserCtxtPtr /*ctxt*/) {
  return nullptr;
}

// libxml2 reports character set failures through its generic channel, which prints to standard
// error; the program writes only its own log lines there.
void ignoreMessage(void* /*context*/, const char* /*format*/, ...) {}

void initOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    // No DTD, external entity or XInclude is ever read, from the network or from local files.
    xmlSetExternalEntityLoader(refuseExternalEntity);
  });
}

struct ContextDeleter {
  void operator()(xmlParserCtxt* context) const {
    xmlFreeDoc(context->myDoc);
    xmlFreeParserCtxt(context);
  }
};

constexpr std::size_t noSlot = static_cast<std::size_t>(-1);

struct OpenItem {
  xmlNode* node;
  std::size_t slot;  // its place among the items, noSlot past maxItems
};

// What the callbacks of one parse share, reached through the context's _private.
struct State {
  FormatOf formatOf;
  std::size_t maxItems;
  Streamed* out;
  std::optional<Format> format{};
  int depth = 0;                 // elements open
  std::vector<OpenItem> open{};  // items open, the outermost first
  std::size_t nodes = 0;         // nodes of the outermost open item so far
  bool stopped = false;          // no more of the document is read
};

State& stateOf(void* context) {
  return *static_cast<State*>(static_cast<xmlParserCtxtPtr>(context)->_private);
}

// The complaints of libxml2 after which every text still stands where the document wrote it: a
// warning, a prefix that no namespace declaration binds (the element keeps its prefixed name, which
// nameOf reads), and content after the root element's end, which is not part of the feed. Every
// other one means that an element was cut short, lost a part of its text, or was closed by the end
// tag of another, so that a field may hold a cut text or belong to another item.
bool leavesTextInPlace(const xmlParserCtxt& context, const xmlError& e) {
  // The push parser also names a document that ends inside its root "extra content at the end":
  // only once no element is open is it what comes after the root.
  return e.level == XML_ERR_WARNING || e.domain == XML_FROM_NAMESPACE ||
         (e.code == XML_ERR_DOCUMENT_END && context.nameNr == 0);
}

// The structured error channel: keeps the first complaint that makes the document unreadable, and
// no further piece is pushed. The parse is not stopped from in here: that would upset libxml2's own
// count of what entities expand to.
void onComplaint(void* data, xmlErrorPtr e) {
  auto* context = static_cast<xmlParserCtxtPtr>(data);
  if (context == nullptr || context->_private == nullptr || e == nullptr) {
    return;
  }
  State& s = stateOf(context);
  if (s.out->malformed || leavesTextInPlace(*context, *e)) {
    return;
  }
  // The first line only: some messages go on with a piece of the document.
  std::string message = e->message != nullptr ? e->message : "malformed XML";
  message.erase(std::min(message.find('\n'), message.size()));
  if (e->code == XML_ERR_DOCUMENT_END && context->name != nullptr) {
    message = "the document ends inside element " + std::string(view(context->name));
  }
  s.out->malformed = "line " + std::to_string(e->line) + ": " + utils::RepairUtf8(message);
  s.stopped = true;
}

void stop(void* context, State& s) {
  s.stopped = true;
  xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
}

// Counts nodes of the open item; false, and the parse stopped, past the limit.
bool spend(void* context, State& s, std::size_t nodes) {
  s.nodes += nodes;
  if (s.nodes <= maxItemNodes) {
    return true;
  }
  s.out->tooLarge = "line " + std::to_string(xmlSAX2GetLineNumber(context)) + ": an item holds more than " +
                    std::to_string(maxItemNodes) + " elements, attributes and texts";
  stop(context, s);
  return false;
}

// Nothing else points to a node that has ended outside items: its parent holds no text (the text
// outside items is never added), so no text that libxml2 is still filling is next to it.
void release(xmlNode* node) {
  xmlUnlinkNode(node);
  xmlFreeNode(node);
}

void startElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                  int namespaces, const xmlChar** namespaceList, int attributes, int defaulted,
                  const xmlChar** attributeList) {
  xmlSAX2StartElementNs(context, localName, prefix, uri, namespaces, namespaceList, attributes, defaulted,
                        attributeList);
  State& s = stateOf(context);
  xmlNode* node = static_cast<xmlParserCtxtPtr>(context)->node;
  const int depth = s.depth++;
  if (node == nullptr || s.stopped) {
    return;
  }
  if (depth == 0) {
    s.out->sawRoot = true;
    s.format = s.formatOf(nameOf(node));
    s.out->feed = s.format.has_value();
    if (!s.format) {
      stop(context, s);
    }
    return;
  }
  const std::size_t cost = 1 + static_cast<std::size_t>(namespaces) + static_cast<std::size_t>(attributes);
  if (!s.open.empty() && !spend(context, s, cost)) {
    return;
  }
  if (s.format->isItem(nameOf(node))) {
    if (s.open.empty()) {
      s.nodes = 0;
      if (!spend(context, s, cost)) {
        return;
      }
    }
    std::size_t slot = noSlot;
    if (s.out->items.size() < s.maxItems) {
      slot = s.out->items.size();
      s.out->items.emplace_back();
    }
    s.open.push_back({node, slot});
  }
}

void endElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri) {
  xmlNode* node = static_cast<xmlParserCtxtPtr>(context)->node;
  xmlSAX2EndElementNs(context, localName, prefix, uri);
  State& s = stateOf(context);
  const int depth = --s.depth;
  // The root stays until the document goes: the items' ancestors are read for their xml:base.
  if (node == nullptr || depth == 0 || !s.format || s.stopped) {
    return;
  }
  if (!s.open.empty() && s.open.back().node == node) {
    const OpenItem item = s.open.back();
    s.open.pop_back();
    if (item.slot != noSlot) {
      s.out->items[item.slot] = s.format->readItem(node);
    }
    // An item inside another stays in it until the outer one has been read.
    if (s.open.empty()) {
      release(node);
    }
  } else if (s.open.empty()) {
    release(node);
  }
}

// A text that does not add to the text just before it is a node of its own.
bool startsANode(void* context, xmlElementType type) {
  const xmlNode* parent = static_cast<xmlParserCtxtPtr>(context)->node;
  return parent == nullptr || parent->last == nullptr || parent->last->type != type;
}

// Whether a text of the type is kept: outside items nothing is read, and no text is kept.
bool keepsText(void* context, xmlElementType type) {
  State& s = stateOf(context);
  return !s.open.empty() && !s.stopped && (!startsANode(context, type) || spend(context, s, 1));
}

void characters(void* context, const xmlChar* text, int length) {
  if (keepsText(context, XML_TEXT_NODE)) {
    xmlSAX2Characters(context, text, length);
  }
}

void cdataBlock(void* context, const xmlChar* text, int length) {
  if (keepsText(context, XML_CDATA_SECTION_NODE)) {
    xmlSAX2CDataBlock(context, text, length);
  }
}

void reference(void* context, const xmlChar* name) {
  State& s = stateOf(context);
  if (s.open.empty() || s.stopped || !spend(context, s, 1)) {
    return;
  }
  xmlSAX2Reference(context, name);
}

xmlSAXHandler handlers() {
  xmlSAXHandler sax{};
  xmlSAXVersion(&sax, 2);
  sax.startElementNs = startElement;
  sax.endElementNs = endElement;
  sax.characters = characters;
  sax.ignorableWhitespace = characters;
  sax.cdataBlock = cdataBlock;
  sax.reference = reference;
  // Never read: comments and processing instructions are not kept at all.
  sax.comment = nullptr;
  sax.processingInstruction = nullptr;
  // Recover mode goes on after a complaint, so that the ones that cut nothing pass; onComplaint
  // keeps the first other one.
  sax.serror = onComplaint;
  return sax;
}

}  // namespace

Streamed streamItems(const PreparedXml& prepared, const std::string& url, FormatOf formatOf,
                     std::size_t maxItems) {
  initOnce();
  Streamed out;
  State state{formatOf, maxItems, &out};
  xmlSAXHandler sax = handlers();
  // The URL is only the document's base: nothing is ever loaded from it.
  const std::unique_ptr<xmlParserCtxt, ContextDeleter> context(
      xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, url.empty() ? nullptr : url.c_str()));
  if (context == nullptr) {
    out.malformed = "no XML parser context";
    return out;
  }
  context->_private = &state;
  // Never XML_PARSE_NOENT or XML_PARSE_DTDLOAD: either reads local files even with NONET. The
  // default size limits stay (no XML_PARSE_HUGE). The set was chosen before the parse, whatever
  // the declaration says.
  xmlCtxtUseOptions(context.get(), XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOWARNING |
                                       XML_PARSE_NOERROR | XML_PARSE_COMPACT | XML_PARSE_IGNORE_ENC);
  if (!prepared.Utf8()) {
    xmlCharEncodingHandlerPtr decoder = xmlFindCharEncodingHandler(prepared.encoding.c_str());
    if (decoder == nullptr) {
      return out;  // no root: a set that libxml2 cannot read
    }
    xmlSwitchToEncoding(context.get(), decoder);
  }
  // The generic channel belongs to the calling thread, so each parse silences it for itself.
  xmlSetGenericErrorFunc(nullptr, ignoreMessage);
  // Pushed a piece at a time, the parser keeps only what it has not read yet; given the whole
  // text at once it would refuse a document of more than 10 MB.
  constexpr std::size_t chunk = 64 * 1024;
  const std::string_view text = prepared.text;
  for (std::size_t at = 0; at < text.size() && !state.stopped; at += chunk) {
    const std::string_view piece = text.substr(at, chunk);
    xmlParseChunk(context.get(), piece.data(), static_cast<int>(piece.size()), 0);
  }
  if (!state.stopped) {
    xmlParseChunk(context.get(), nullptr, 0, 1);
  }
  context->_private = nullptr;
  return out;
}

}  // namespace feed::xml
