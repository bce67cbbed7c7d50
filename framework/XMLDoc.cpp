#include "framework/XMLDoc.h"

#include "framework/TextFile.h"
#include "platform/Utf8.h"

namespace Varnu {
namespace {

// The UTF-8 byte-order mark as three Windows-1252 characters, as a text read without it being
// recognised holds it.
constexpr std::u16string_view kAnsiByteOrderMark = u"\u00EF\u00BB\u00BF";

Str fromDom(const std::string& utf8) { return Str(platform::utf8ToUtf16(utf8)); }

}  // namespace

XMLNode& XMLNode::operator=(const XMLNode& other) {
  node = other.node;
  return *this;
}

XMLNode XMLNode::child(const Str& elementName) const {
  return XMLNode(node.firstChildElement(platform::utf16ToUtf8(elementName)));
}

XMLNode XMLNode::firstChild() {
  childCursor = -1;
  cursorNode = {};
  return nextChild();
}

XMLNode XMLNode::nextChild() {
  ++childCursor;
  cursorNode = node.childAt(static_cast<std::size_t>(childCursor), cursorNode);
  return XMLNode(cursorNode);
}

Str XMLNode::text() const { return fromDom(node.text()); }

Str XMLNode::name() const { return fromDom(node.name()); }

bool XMLDoc::load(const Str& path) {
  Str text;
  text.loadFromFile(path);
  return loadText(text);
}

bool XMLDoc::loadText(const Str& text) {
  std::u16string_view body(text);
  if (body.starts_with(kAnsiByteOrderMark)) body.remove_prefix(kAnsiByteOrderMark.size());
  return document.parse(platform::utf16ToUtf8(body));
}

XMLElement XMLDoc::root() const { return XMLElement(document.root()); }

}  // namespace Varnu
