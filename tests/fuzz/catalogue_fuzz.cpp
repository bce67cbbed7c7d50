// The catalogue reader against arbitrary bytes, read as the catalogue file would be: every
// product it yields is looked up, copied, turned into job parameters and shown through the
// product rules. A catalogue that breaks a rule of the format may end in a Varnu::Excpt or a
// strict DOM failure; a crash, a hang or any other exception is a fault.
#include <cstdint>
#include <cstdlib>

#include "catalogue/Catalogue.h"
#include "catalogue/ProductChoice.h"
#include "framework/Excpt.h"
#include "framework/Log.h"
#include "SilentDialogs.h"

namespace {

void showEveryProduct(const ProductList& list) {
  for (const Product& product : list.products) {
    if (product.displayName.empty()) continue;
    const Product found = findProduct(list.products, product.displayName);
    if (found.displayName != product.displayName) std::abort();
    JobParameters parameters;
    writeJobParameters(found, parameters);
    if (parameters.at(u"FlashBlocks") != Varnu::Str(static_cast<int>(found.processor.blocks.size()))) std::abort();
    productControls(found, Action::downloadWeb, 2);
    descriptionLines(found.description);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SilentDialogs silent;
  Varnu::setUserDialogs(&silent);
  static const bool logSilenced = (Varnu::setProgramLogPath(u"/dev/null"), true);
  (void)logSilenced;
  const Varnu::Str text(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
  Varnu::XMLDoc document;
  if (!document.loadText(text)) return 0;
  ProductList list;
  try {
    loadData(document.root(), list, [&] { getSelectedProduct(list); });
  } catch (const Varnu::Excpt&) {
  } catch (const platform::XmlDomError&) {
  }
  showEveryProduct(list);
  return 0;
}
