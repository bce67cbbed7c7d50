#pragma once
#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

#include "support/TempFolder.h"

namespace testsupport {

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

}  // namespace testsupport
