#pragma once
// Points the program log at a file in a fresh temporary folder for one test and back at the
// executable's when the test ends. Each instance starts a new run (the header block comes again).
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "framework/Log.h"
#include "platform/Utf8.h"

namespace testsupport {

class TempProgramLog {
 public:
  TempProgramLog() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestra-log-XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
    Varnu::setProgramLogPath(platform::utf8ToUtf16(path().string()));
  }
  ~TempProgramLog() {
    Varnu::setProgramLogPath(Varnu::Str());
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  TempProgramLog(const TempProgramLog&) = delete;
  TempProgramLog& operator=(const TempProgramLog&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path path() const { return folder_ / "program.log"; }

  // The file's bytes as they are on disk.
  std::string contents() const {
    std::ifstream in(path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The entry lines, without the header block and the empty lines around it.
  std::vector<std::string> entries() const {
    std::vector<std::string> lines;
    std::istringstream in(contents());
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line.front() == '*' || line.rfind("Timestamp\t", 0) == 0) continue;
      lines.push_back(line);
    }
    return lines;
  }

 private:
  std::filesystem::path folder_;
};

}  // namespace testsupport
