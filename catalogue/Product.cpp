/*
 * Builds a Product from one catalogue element and later copies part of it into the local job's
 * parameter map. Tables pair each child element's name with a pointer to the Product field it
 * fills, and two templates apply the numeric rows, so another plain text, number or flag needs
 * just a field and a row. The constructor runs the readers in turn and loads the processor last;
 * an exception from there abandons the whole construction, so no half-read product reaches the
 * caller.
 */
#include "catalogue/Product.h"

#include <type_traits>

#include "catalogue/CatalogueNumbers.h"
#include "texts/LanguageDB.h"

namespace {

using Varnu::Str;
using Varnu::XMLNode;

struct ProductTextElement {
  const char16_t* element;
  Str Product::*field;
};

const ProductTextElement productTextElements[] = {
    {u"NAME", &Product::name},
    {u"TAVRIX_NAME", &Product::displayName},
    {u"FW_DIR_NAME", &Product::fwDirName},
    {u"IMG_FILE", &Product::imgFile},
    {u"HW_FAMILY", &Product::hwFamily},
};

// A product-level number: `absent` when the element is missing, otherwise the whole-text
// integer of its text with `malformed` for an empty or malformed text.
struct ProductIntElement {
  const char16_t* element;
  int32_t Product::*field;
  int32_t absent;
  int32_t malformed;
};

// The flag counterpart of the row above. `absent` is the flag itself, but `malformed` is a number
// that is compared with zero afterwards: ENABLE_SW with the text "x" gives 1 and so stays true.
struct ProductFlagElement {
  const char16_t* element;
  bool Product::*field;
  bool absent;
  int32_t malformed;
};

const ProductIntElement productIntElements[] = {
    {u"WEBSITE_DIM", &Product::websiteDim, 2097152, 0},
    {u"COLOR_HW", &Product::colorHw, 0, 0},
};

const ProductFlagElement productFlagElements[] = {
    {u"BMS_ZIZAZ", &Product::bmsZizaz, false, 0},
    {u"ETHERNET", &Product::ethernet, false, 0},
    {u"ENABLE_SW", &Product::enableSw, true, 1},
};

// readBinOptions never looks at `absent` in these rows: an option that is missing from BIN_OPTIONS
// keeps its field initialiser from the class.
const ProductIntElement binOptionInts[] = {
    {u"GEN_EXE_MODE", &Product::genExeMode, 0, 0},
    {u"GEN_FILE_ORMA", &Product::genFileOrma, 0, 0},
};

const ProductFlagElement binOptionFlags[] = {
    {u"USE_FILE_SYS", &Product::useFileSys, false, 0},
    {u"GEN_FILE_HS", &Product::genFileHs, false, 0},
    {u"GEN_FILE_ID", &Product::genFileId, false, 0},
};

const struct {
  const char16_t* text;
  int32_t compiler;
} compilers[] = {
    {u"FUJITSU", 1}, {u"IAR", 2}, {u"ARMSourcery", 3}, {u"ARMEmbedded", 4}, {u"ARMCortex", 5},
};

// The row type picks the conversion at compile time: an integer is stored as it is, while a flag
// is true for every nonzero number, so "2" sets it just as "1" does.
template <typename Element>
void readNumber(Product& product, const Element& e, const XMLNode& node) {
  const int32_t value = catalogue::wholeTextInt(node.text(), e.malformed);
  if constexpr (std::is_same_v<Element, ProductFlagElement>)
    product.*e.field = value != 0;
  else
    product.*e.field = value;
}

// Keeps a missing child apart from an empty one: without WEBSITE_DIM the field becomes 2097152,
// with an empty WEBSITE_DIM it becomes 0.
template <typename Element>
void readChildNumber(Product& product, const Element& e, XMLNode& parent) {
  const XMLNode child = parent.child(e.element);
  if (child.isNull())
    product.*e.field = e.absent;
  else
    readNumber(product, e, child);
}

}  // namespace

Product::Product(XMLNode element) {
  readTexts(element);
  readDescription(element);
  readNumbers(element);
  const XMLNode compilerElement = element.child(u"COMPILER");
  if (!compilerElement.isNull()) readCompiler(compilerElement);
  const XMLNode binOptions = element.child(u"BIN_OPTIONS");
  if (!binOptions.isNull()) readBinOptions(binOptions);
  processor.load(element.child(u"PROCESSOR"));
}

void Product::readTexts(XMLNode& element) {
  for (const auto& e : productTextElements) this->*e.field = element.child(e.element).text();
}

// A description key that the language database lacks comes back as the key itself (trimmed,
// when the database is open), which is no description.
void Product::readDescription(XMLNode& element) {
  const Str key = element.child(u"DESC_LANG_ID").text();
  const Str translation = Varnu::translateKey(key);
  const bool untranslated = translation.empty() || translation == key || translation == key.trim();
  description = untranslated ? element.child(u"DESC").text() : translation;
}

void Product::readNumbers(XMLNode& element) {
  for (const auto& e : productIntElements) readChildNumber(*this, e, element);
  for (const auto& e : productFlagElements) readChildNumber(*this, e, element);
}

void Product::readCompiler(const XMLNode& element) {
  const Str text = element.text();
  // Reset first, so that a repeated call with an unknown text does not keep the number of the
  // earlier one.
  compiler = 0;
  for (const auto& c : compilers) {
    if (text == c.text) {
      compiler = c.compiler;
      return;
    }
  }
}

void Product::readBinOptions(XMLNode element) {
  // The parent node holds the position of the walk, since nextChild is asked of it and not of the
  // child.
  for (XMLNode node = element.firstChild(); !node.isNull(); node = element.nextChild()) {
    const Str nodeName = node.name();
    for (const auto& e : binOptionInts)
      if (nodeName == e.element) readNumber(*this, e, node);
    for (const auto& e : binOptionFlags)
      if (nodeName == e.element) readNumber(*this, e, node);
  }
}

void writeJobParameters(const Product& product, JobParameters& parameters) {
  parameters[u"HwName"] = product.displayName;
  parameters[u"HwFamily"] = product.hwFamily;
  parameters[u"GenExeMode"] = Str(product.genExeMode);
  parameters[u"Ethernet"] = Str(product.ethernet);
  product.processor.writeJobParameters(parameters);
}
