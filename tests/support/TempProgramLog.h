#pragma once
// Points the program log at a file in a fresh temporary folder for one test and back at the
// executable's when the test ends. Each instance starts a new run (the header block comes again).
// A test that failed prints the log before it goes: a port that did not open, say, names its
// reason only there.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/Log.h"
#include "platform/Utf8.h"
#include "support/TempFolder.h"

namespace testsupport {

class TempProgramLog {
 public:
  TempProgramLog() { Varnu::setProgramLogPath(platform::utf8ToUtf16(path().string())); }
  ~TempProgramLog() {
    Varnu::setProgramLogPath(Varnu::Str());
    if (::testing::Test::HasFailure()) std::cout << "Program log of the failed test:\n" << contents() << std::endl;
  }
  TempProgramLog(const TempProgramLog&) = delete;
  TempProgramLog& operator=(const TempProgramLog&) = delete;

  const std::filesystem::path& folder() const { return folder_.path(); }
  std::filesystem::path path() const { return folder_ / "program.log"; }

  // The file's bytes as they are on disk.
  std::string contents() const { return TempFolder::read(path()); }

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
  TempFolder folder_;
};

}  // namespace testsupport
