#pragma once
// What the catalogue tests share: parsed XML snippets and paths of the shipped data and the
// fixtures.
#include <ostream>
#include <string>

#include "catalogue/Processor.h"
#include "framework/Str.h"
#include "framework/XMLDoc.h"
#include "platform/Utf8.h"
#include "support/DecimalCommaLocale.h"

inline void PrintTo(const Processor::Block& b, std::ostream* out) {
  *out << "{" << b.Id << ", " << b.From << ", " << b.Length << "}";
}

namespace cataloguetest {

inline Varnu::Str str(const std::string& utf8) { return platform::utf8ToUtf16(utf8); }

inline std::string sourcePath(const std::string& relative) { return std::string(KESTRA_SOURCE_DIR "/") + relative; }
inline std::string fixturePath(const std::string& name) { return sourcePath("tests/catalogue/fixtures/" + name); }
inline const std::string shippedCatalogue = sourcePath("data/Config/hwconfig.xml");
inline const std::string catalogueSchema = sourcePath("data/Config/hwconfig.rng");
// The executable folder of the stage tree, where the program finds its data beside bin/.
inline const std::string stageBin = std::string(KESTRA_BINARY_DIR "/stage/bin/");

// A parsed XML text and its root element.
struct Parsed {
  explicit Parsed(const std::string& xml) {
    ok = document.loadText(str(xml));
    root = document.root();
  }
  Varnu::XMLDoc document;
  Varnu::XMLElement root;
  bool ok = false;
};

}  // namespace cataloguetest
