#pragma once
// Read-only access to XML configuration files: load a file, take the root element, find a child
// by name, walk the children in order, read names and texts. Attributes are not read.
// A text that is not well-formed makes load return false; a DOM call that must not fail and does
// throws platform::XmlDomError, which is not of the Varnu::Excpt family.
#include "framework/Str.h"
#include "platform/XmlDom.h"

namespace Varnu {

// A node of a loaded document, or an empty node. The walk over a node's children is kept in the
// node itself, so two parents can be walked interleaved, each keeping its own position:
//   for (XMLNode c = parent.firstChild(); !c.isNull(); c = parent.nextChild()) ...
class XMLNode {
 public:
  XMLNode() = default;
  XMLNode(const XMLNode& other) = default;
  // This node now refers to the other's node; its own walk position stays as it was.
  XMLNode& operator=(const XMLNode& other);

  bool isNull() const { return node.isNull(); }
  // True for an element (not a comment, processing instruction or text); false for an empty node.
  bool isElement() const { return node.isElement(); }

  // The first child element with that name, or an empty node.
  XMLNode child(const Str& elementName) const;
  // Restarts the walk: the first child node of any kind (elements, comments, processing
  // instructions, texts), or an empty node.
  XMLNode firstChild();
  // The child after the one returned last, or an empty node past the last child.
  XMLNode nextChild();

  // The text of the node and its descendants; empty for an empty node.
  Str text() const;
  // An element's tag name ("#comment", "#text" and the like for other nodes); empty for an empty node.
  Str name() const;

 protected:
  explicit XMLNode(platform::XmlDomNode domNode) : node(std::move(domNode)) {}

 private:
  // Index of the child returned last; -1 before the first.
  int childCursor = -1;
  platform::XmlDomNode node;
  // The child returned last: while it is a child of this node, the next step is constant-time.
  platform::XmlDomNode cursorNode;
};

// The root element of a document.
class XMLElement : public XMLNode {
 public:
  XMLElement() = default;

 private:
  friend class XMLDoc;
  explicit XMLElement(platform::XmlDomNode domNode) : XMLNode(std::move(domNode)) {}
};

class XMLDoc {
 public:
  XMLDoc() = default;
  XMLDoc(const XMLDoc&) = delete;
  XMLDoc& operator=(const XMLDoc&) = delete;

  // Reads the file as a text file (UTF-8 behind a byte-order mark, ANSI otherwise) and parses
  // it. True when it is well-formed XML; a file that cannot be read gives false.
  bool load(const Str& path);
  // Parses the text; a UTF-8 byte-order mark read as three ANSI characters is dropped first.
  // Any encoding the declaration names is ignored: the text is already decoded. A successful
  // parse replaces the document; a failed one leaves it empty.
  bool loadText(const Str& text);

  // The root element, or an empty element when the document is empty.
  XMLElement root() const;

 private:
  platform::XmlDomDocument document;
};

}  // namespace Varnu
