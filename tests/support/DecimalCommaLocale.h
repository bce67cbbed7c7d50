#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace testsupport {

// Switches the process to a German locale (decimal comma) for its lifetime, as a desktop
// session does for a program that calls setlocale(LC_ALL, ""). When the system lacks the
// locale it is compiled from the system's locale sources, once for the build tree: compiling
// takes several seconds of processor time, and every test that wants it would pay them again.
class DecimalCommaLocale {
 public:
  DecimalCommaLocale() : previous_(std::setlocale(LC_ALL, nullptr)) {
    if (std::setlocale(LC_ALL, name) != nullptr || !compiledLocale()) return;
    ::setenv("LOCPATH", folder().c_str(), 1);
    usesCompiled_ = true;
    std::setlocale(LC_ALL, name);
  }
  ~DecimalCommaLocale() {
    std::setlocale(LC_ALL, previous_.c_str());
    if (usesCompiled_) ::unsetenv("LOCPATH");
  }
  DecimalCommaLocale(const DecimalCommaLocale&) = delete;
  DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

  // False when the locale could be neither found nor made (the Debian package "locales"
  // carries the sources).
  bool active() const { return std::localeconv()->decimal_point[0] == ','; }

 private:
  static constexpr const char* name = "de_DE.UTF-8";

  static std::filesystem::path folder() { return KESTRA_BINARY_DIR "/test-locales"; }

  // Tests run side by side: each compiles into a folder of its own and the first rename wins.
  static bool compiledLocale() {
    const std::filesystem::path target = folder() / name;
    if (std::filesystem::exists(target)) return true;
    std::error_code ignored;
    std::filesystem::create_directories(folder(), ignored);
    const std::filesystem::path own = folder() / (std::string(name) + "." + std::to_string(::getpid()));
    const std::string command = "localedef -i de_DE -f UTF-8 '" + own.string() + "' >/dev/null 2>&1";
    const bool made = std::system(command.c_str()) == 0;
    if (made) std::filesystem::rename(own, target, ignored);
    std::filesystem::remove_all(own, ignored);
    return std::filesystem::exists(target);
  }

  std::string previous_;
  bool usesCompiled_ = false;
};

}  // namespace testsupport
