#pragma once
// What the catalogue tests share: parsed XML snippets, paths of the shipped data and the
// fixtures, and a process locale with a decimal comma.
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "catalogue/Processor.h"
#include "framework/Str.h"
#include "framework/XMLDoc.h"
#include "platform/Utf8.h"
#include "support/TempFolder.h"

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

// Switches the process to a German locale (decimal comma) for its lifetime, as a desktop
// session does for a program that calls setlocale(LC_ALL, ""). When the system lacks the
// locale it is compiled into a temporary folder from the system's locale sources.
class DecimalCommaLocale {
 public:
  DecimalCommaLocale() : previous_(std::setlocale(LC_ALL, nullptr)) {
    if (std::setlocale(LC_ALL, name) == nullptr && compileLocale()) std::setlocale(LC_ALL, name);
  }
  ~DecimalCommaLocale() {
    std::setlocale(LC_ALL, previous_.c_str());
    if (compiled_) ::unsetenv("LOCPATH");
  }
  DecimalCommaLocale(const DecimalCommaLocale&) = delete;
  DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

  // False when the locale could be neither found nor made (the Debian package "locales"
  // carries the sources).
  bool active() const { return std::localeconv()->decimal_point[0] == ','; }

 private:
  static constexpr const char* name = "de_DE.UTF-8";

  bool compileLocale() {
    compiled_.emplace();
    const std::string command = "localedef -i de_DE -f UTF-8 '" + (*compiled_ / name).string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    ::setenv("LOCPATH", compiled_->path().c_str(), 1);
    return true;
  }

  std::string previous_;
  std::optional<testsupport::TempFolder> compiled_;
};

}  // namespace cataloguetest
