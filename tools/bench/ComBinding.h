#pragma once
// Binds "COMn" to a device path in a registry file of the benchmark's own, which KESTRA_REGISTRY
// points at until the binding ends; the file goes with it.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

class BenchComBinding {
 public:
  BenchComBinding(int32_t comNumber, const std::string& devicePath) {
    std::string folder = (std::filesystem::temp_directory_path() / "kestra-bench-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) return;
    folder_ = folder;
    std::ofstream(folder_ / "registry") << "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\nCOM" << comNumber
                                        << " = \"" << devicePath << "\"\n";
    ::setenv("KESTRA_REGISTRY", (folder_ / "registry").c_str(), 1);
  }
  ~BenchComBinding() {
    if (folder_.empty()) return;
    ::unsetenv("KESTRA_REGISTRY");
    std::filesystem::remove_all(folder_);
  }
  BenchComBinding(const BenchComBinding&) = delete;
  BenchComBinding& operator=(const BenchComBinding&) = delete;

  bool ready() const { return !folder_.empty(); }

 private:
  std::filesystem::path folder_;
};
