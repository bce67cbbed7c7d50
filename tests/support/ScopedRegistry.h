#pragma once
// A registry file of the test's own, which KESTRA_REGISTRY points at for the object's lifetime.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "support/TempFolder.h"

namespace testsupport {

class ScopedRegistry {
 public:
  explicit ScopedRegistry(const std::string& text) {
    TempFolder::write(path_, text);
    const char* old = getenv("KESTRA_REGISTRY");
    if (old) previous_ = old;
    hadPrevious_ = old != nullptr;
    setenv("KESTRA_REGISTRY", path_.c_str(), 1);
  }
  ~ScopedRegistry() {
    if (hadPrevious_)
      setenv("KESTRA_REGISTRY", previous_.c_str(), 1);
    else
      unsetenv("KESTRA_REGISTRY");
  }
  ScopedRegistry(const ScopedRegistry&) = delete;
  ScopedRegistry& operator=(const ScopedRegistry&) = delete;

  // The file, for a test that rewrites it between reads.
  const std::filesystem::path& path() const { return path_; }

  static std::string language(const std::string& data) {
    return "[HKEY_LOCAL_MACHINE\\Software\\Kelm\\Tavrix\\Settings\\Config]\nLanguage=" + data + "\n";
  }

 private:
  TempFolder folder_;
  std::filesystem::path path_ = folder_ / "registry";
  std::string previous_;
  bool hadPrevious_ = false;
};

}  // namespace testsupport
