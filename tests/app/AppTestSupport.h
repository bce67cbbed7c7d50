#pragma once
// What the window-rule tests share: a product list read from a small catalogue, text helpers
// and a temporary folder with files of given names.
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "framework/Str.h"
#include "framework/XMLDoc.h"
#include "platform/Utf8.h"
#include "support/TempFolder.h"

namespace apptest {

inline Varnu::Str str(const std::string& utf8) { return platform::utf8ToUtf16(utf8); }
inline std::string utf8(const Varnu::Str& text) { return text.toUtf8(); }

struct ProductSpec {
  ProductSpec(std::string name, int downloadMode = 0, bool ethernet = false, bool enabled = true,
              std::string processorElements = "", std::string productElements = "")
      : name(std::move(name)),
        downloadMode(downloadMode),
        ethernet(ethernet),
        enabled(enabled),
        processorElements(std::move(processorElements)),
        productElements(std::move(productElements)) {}
  std::string name;
  int downloadMode;
  bool ethernet;
  bool enabled;
  std::string processorElements;  // more children of PROCESSOR
  std::string productElements;    // more children of PRODUCT
};

// A catalogue of the given products, loaded as the window loads it (first item chosen).
inline ProductList productList(const std::vector<ProductSpec>& specs) {
  std::string xml = "<CATALOGUE><CURRENTVERSION>13.0</CURRENTVERSION><PRODUCTS>";
  for (const ProductSpec& spec : specs)
    xml += "<PRODUCT><TAVRIX_NAME>" + spec.name + "</TAVRIX_NAME><ETHERNET>" + (spec.ethernet ? "1" : "0") +
           "</ETHERNET><ENABLE_SW>" + (spec.enabled ? "1" : "0") + "</ENABLE_SW><PROCESSOR><DownloadMode>" +
           std::to_string(spec.downloadMode) + "</DownloadMode>" + spec.processorElements + "</PROCESSOR>" +
           spec.productElements + "</PRODUCT>";
  xml += "</PRODUCTS></CATALOGUE>";
  Varnu::XMLDoc document;
  document.loadText(str(xml));
  ProductList list;
  loadData(document.root(), list, [] {});
  return list;
}

// A temporary folder whose path is also at hand as a framework path ending in '/'.
struct Folder {
  testsupport::TempFolder temp;
  Varnu::Str path = str(temp.path().string() + "/");

  Varnu::Str touch(const std::string& name, const std::string& bytes = "x") const {
    testsupport::TempFolder::write(temp / name, bytes);
    return path + str(name);
  }
  Varnu::Str file(const std::string& name) const { return path + str(name); }
  bool has(const std::string& name) const { return std::filesystem::exists(temp / name); }
};

}  // namespace apptest
