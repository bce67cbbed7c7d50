#pragma once
// The XML parser behind the framework's read-only document classes. Every libxml2 call lives in
// this unit; texts cross it as UTF-8.
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

struct _xmlDoc;
struct _xmlNode;

namespace platform {

// A DOM call that must not fail did. Deliberately outside the framework's exception family:
// readers of configuration files catch it with a handler for every exception.
class XmlDomError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One node of a parsed tree, or no node. A node keeps its document alive, so it stays valid
// when the document that parsed it is reloaded or destroyed first.
class XmlDomNode {
 public:
  XmlDomNode() = default;

  bool isNull() const { return node_ == nullptr; }
  // True for an element node (not a comment, processing instruction or text).
  bool isElement() const;

  // The child node at the index among all children (elements, comments, processing
  // instructions, texts), or no node past the last. `previous`, the child at index - 1 when the
  // caller still holds it (else no node), makes a walk over the children linear instead of quadratic.
  // An entity reference has no children: its replacement text is not expanded into the tree.
  XmlDomNode childAt(std::size_t index, const XmlDomNode& previous) const;

  // The first child element whose qualified name is `name`, or no node.
  XmlDomNode firstChildElement(std::string_view name) const;

  // The DOM name: an element's tag name, "#text", "#comment", "#cdata-section", a processing
  // instruction's target. Empty for no node.
  std::string name() const;

  // The text of the node and its descendants. Empty for no node.
  std::string text() const;

 private:
  friend class XmlDomDocument;
  XmlDomNode(std::shared_ptr<_xmlDoc> document, _xmlNode* node);

  std::shared_ptr<_xmlDoc> document_;
  _xmlNode* node_ = nullptr;
};

class XmlDomDocument {
 public:
  // Parses the text as UTF-8 whatever encoding its declaration names (the text is already
  // decoded), with no network access and no external entities, and drops the text nodes that
  // hold only white space. False when the text is not well-formed; the document is then empty.
  bool parse(std::string_view utf8);

  // The root element, or no node when the document is empty.
  XmlDomNode root() const;

 private:
  std::shared_ptr<_xmlDoc> document_;
};

}  // namespace platform
