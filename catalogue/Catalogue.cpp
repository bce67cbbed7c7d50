#include "catalogue/Catalogue.h"

#include <exception>

#include "catalogue/CatalogueNumbers.h"
#include "framework/Excpt.h"
#include "framework/MessageTexts.h"
#include "framework/UserDialogs.h"
#include "platform/Utf8.h"

namespace {

using Varnu::Str;
using Varnu::XMLNode;

constexpr double oldestVersion = 12.0;
constexpr double firstUnsupportedVersion = 14.0;

void checkVersion(XMLNode& root) {
  const Str text = root.child(u"CURRENTVERSION").text();
  if (text.empty())
    throw Varnu::Excpt("wndKestra", "TfrmKestra::loadData", 793, STR_MSG_HW_FILE_VERSION_NOT_FOUND + "!", true);
  const double version = catalogue::leadingDouble(text);
  if (!(version >= oldestVersion && version < firstUnsupportedVersion))
    throw Varnu::Excpt("wndKestra", "TfrmKestra::loadData", 798,
                       STR_MSG_HW_FILE_INCOMPATIBLE_WITH_THIS_SW_VERSION + "!", true);
}

// Comments, processing instructions and stray text between the products are no products:
// reading one as a product would fail for want of a processor and lose every later product.
bool isProduct(const XMLNode& node) { return node.isElement(); }

void showReadError(const Str& detail) { Varnu::showError(STR_MSG_ERROR_READING_CONFIGURATION_FILE + detail); }

}  // namespace

Str ProductList::comboText() const {
  if (comboIndex < 0 || comboIndex >= static_cast<int>(comboItems.size())) return Str();
  return comboItems[comboIndex];
}

void loadData(Varnu::XMLElement root, ProductList& list, const ProductChangeHandler& productChanged) {
  checkVersion(root);
  XMLNode products = root.child(u"PRODUCTS");
  if (!products.isNull()) {
    for (XMLNode node = products.firstChild(); !node.isNull(); node = products.nextChild()) {
      if (!isProduct(node)) continue;
      list.products.emplace_back(node);
      if (list.products.back().enableSw) list.comboItems.push_back(list.products.back().displayName);
    }
  }
  if (list.comboItems.empty()) return;
  list.comboIndex = 0;
  if (productChanged) productChanged();
}

bool openHwConfig(const Str& path, ProductList& list, const ProductChangeHandler& productChanged) {
  try {
    Varnu::XMLDoc document;
    Varnu::XMLElement root;
    if (document.load(path)) root = document.root();
    // A file without a product list is as unreadable as one that is not XML: reading it as an
    // empty catalogue would leave the user an empty product list and no word why.
    if (root.isNull() || root.child(u"PRODUCTS").isNull()) {
      showReadError(Str());
      return false;
    }
    loadData(root, list, productChanged);
    return true;
  } catch (const std::exception& error) {
    // The converter that cannot fail: an empty message must not raise a box of its own.
    showReadError(Str(u": ") + Str(platform::utf8ToUtf16(error.what())));
  } catch (...) {
    showReadError(u"(?)");
  }
  return false;
}
