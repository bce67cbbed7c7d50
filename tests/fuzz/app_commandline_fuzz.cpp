// The command line against arbitrary arguments (one per line of the input): it is accepted or
// refused, never crashes, and an accepted line names a product, a file, and a result file beside
// the executable.
#include <cstdint>
#include <cstdlib>

#include "app/CommandLine.h"
#include "app/ResultFile.h"
#include "framework/XMLDoc.h"

namespace {

ProductList products() {
  Varnu::XMLDoc document;
  document.loadText(
      u"<CATALOGUE><CURRENTVERSION>13.0</CURRENTVERSION><PRODUCTS>"
      u"<PRODUCT><TAVRIX_NAME>ALPHA</TAVRIX_NAME><ENABLE_SW>1</ENABLE_SW><PROCESSOR><DownloadMode>0</DownloadMode></PROCESSOR></PRODUCT>"
      u"<PRODUCT><TAVRIX_NAME>BETA</TAVRIX_NAME><ENABLE_SW>1</ENABLE_SW><PROCESSOR><DownloadMode>2</DownloadMode></PROCESSOR></PRODUCT>"
      u"</PRODUCTS></CATALOGUE>");
  ProductList list;
  loadData(document.root(), list, [] {});
  return list;
}

Arguments arguments(const uint8_t* data, size_t size) {
  Arguments result;
  const char* text = reinterpret_cast<const char*>(data);
  size_t start = 0;
  for (size_t at = 0; at <= size; ++at) {
    if (at == size || text[at] == '\n') {
      result.emplace_back(text + start, static_cast<unsigned>(at - start));
      start = at + 1;
    }
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ProductList list = products();
  static const std::vector<Varnu::Str> ports{u"COM1", u"COM5", u"XCOM2"};
  const Arguments args = arguments(data, size);
  const CommandLineChoice choice = parseCommandLine(args, list, ports);
  if (choice.accepted && (!choice.productIndex || (!choice.programFile && !choice.webSiteDir))) std::abort();
  const UnattendedStart start = unattendedStart(args, choice.action);
  if (!start.resultFileSuffix.empty() && !start.resultFile) std::abort();
  // An accepted line never names a result file outside the executable's folder.
  if (choice.accepted && resultSuffixFault(start.resultFileSuffix) != SuffixFault::none) std::abort();
  if (staleResultFileNames(args).empty()) std::abort();
  return 0;
}
