#include "platform/XmlDom.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <mutex>

namespace platform {
namespace {

// No network, no DTD loading and no entity substitution, so no external entity is ever fetched;
// errors are answered by the result, never printed.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

void initialiseLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

std::string fromXmlText(const xmlChar* text) {
  return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text));
}

bool isWhiteSpaceText(const xmlNode* node) {
  if (node->type != XML_TEXT_NODE) return false;
  for (const xmlChar* c = node->content; c != nullptr && *c != 0; ++c) {
    if (*c != ' ' && *c != '\t' && *c != '\r' && *c != '\n') return false;
  }
  return true;
}

// The next node in document order below `top`, descending only into elements: an entity
// reference's children belong to the entity's declaration and are shared by every reference.
xmlNode* nextInTree(xmlNode* node, const xmlNode* top) {
  if (node->type == XML_ELEMENT_NODE && node->children != nullptr) return node->children;
  while (node != top && node->next == nullptr) node = node->parent;
  return node == top ? nullptr : node->next;
}

// The parser's own blank-dropping guesses from the content model; this drops exactly the text
// nodes of white space, which is what readers of one-element-a-line files rely on.
void dropWhiteSpaceTexts(xmlNode* root) {
  xmlNode* node = root;
  while (node != nullptr) {
    xmlNode* next = nextInTree(node, root);
    if (isWhiteSpaceText(node)) {
      xmlUnlinkNode(node);
      xmlFreeNode(node);
    }
    node = next;
  }
}

std::string qualifiedName(const xmlNode* node) {
  std::string name = fromXmlText(node->name);
  if (node->ns != nullptr && node->ns->prefix != nullptr) return fromXmlText(node->ns->prefix) + ":" + name;
  return name;
}

// An entity reference's children pointer leads to the entity's declaration, whose siblings are
// the document type's other declarations: walking them could come back to the same reference.
// The replacement text is not expanded, so a reference has no children of its own.
xmlNode* childrenOf(const xmlNode* node) {
  return node->type == XML_ENTITY_REF_NODE ? nullptr : node->children;
}

}  // namespace

XmlDomNode::XmlDomNode(std::shared_ptr<_xmlDoc> document, _xmlNode* node)
    : document_(node == nullptr ? nullptr : std::move(document)), node_(node) {}

XmlDomNode XmlDomNode::childAt(std::size_t index, const XmlDomNode& previous) const {
  if (node_ == nullptr) return {};
  xmlNode* child = nullptr;
  if (index > 0 && previous.node_ != nullptr && previous.node_->parent == node_) {
    child = previous.node_->next;
  } else {
    child = childrenOf(node_);
    for (std::size_t i = 0; i < index && child != nullptr; ++i) child = child->next;
  }
  return XmlDomNode(document_, child);
}

XmlDomNode XmlDomNode::firstChildElement(std::string_view name) const {
  if (node_ == nullptr) return {};
  for (xmlNode* child = childrenOf(node_); child != nullptr; child = child->next) {
    if (child->type == XML_ELEMENT_NODE && qualifiedName(child) == name) return XmlDomNode(document_, child);
  }
  return {};
}

bool XmlDomNode::isElement() const { return node_ != nullptr && node_->type == XML_ELEMENT_NODE; }

std::string XmlDomNode::name() const {
  if (node_ == nullptr) return {};
  switch (node_->type) {
    case XML_ELEMENT_NODE: return qualifiedName(node_);
    case XML_TEXT_NODE: return "#text";
    case XML_CDATA_SECTION_NODE: return "#cdata-section";
    case XML_COMMENT_NODE: return "#comment";
    default: return fromXmlText(node_->name);
  }
}

std::string XmlDomNode::text() const {
  if (node_ == nullptr) return {};
  xmlChar* content = xmlNodeGetContent(node_);
  if (content == nullptr) {
    // An element always has a text, if only an empty one; a leaf may have none at all.
    if (node_->type == XML_ELEMENT_NODE) throw XmlDomError("The text of an XML element could not be read");
    return {};
  }
  std::string text = fromXmlText(content);
  xmlFree(content);
  return text;
}

bool XmlDomDocument::parse(std::string_view utf8) {
  document_.reset();
  if (utf8.size() > INT_MAX) return false;
  initialiseLibraryOnce();
  xmlDoc* parsed = xmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8", kParseOptions);
  if (parsed == nullptr) return false;
  document_.reset(parsed, xmlFreeDoc);
  if (xmlNode* root = xmlDocGetRootElement(parsed)) dropWhiteSpaceTexts(root);
  return true;
}

XmlDomNode XmlDomDocument::root() const {
  if (!document_) return {};
  return XmlDomNode(document_, xmlDocGetRootElement(document_.get()));
}

}  // namespace platform
