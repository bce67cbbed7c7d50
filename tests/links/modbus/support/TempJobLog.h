#pragma once
// Points the remote download job log at a fresh file for one test and reads back its lines.
#include <string>
#include <vector>

#include "links/modbus/ModbusJobLog.h"
#include "support/TempFolder.h"

namespace modbustest {

class TempJobLog {
 public:
  TempJobLog() { MODBUS::setJobLogPath(Varnu::Str((folder_ / "job.log").string().c_str())); }
  ~TempJobLog() { MODBUS::setJobLogPath(Varnu::Str()); }

  // The text of each line, without its timestamp.
  std::vector<std::string> lines() const {
    const std::string contents = testsupport::TempFolder::read(folder_ / "job.log");
    std::vector<std::string> found;
    std::size_t start = 0;
    while (start < contents.size()) {
      std::size_t end = contents.find("\r\n", start);
      if (end == std::string::npos) end = contents.size();
      const std::string line = contents.substr(start, end - start);
      const std::size_t text = line.find("\t\t");
      if (text != std::string::npos) found.push_back(line.substr(text + 2));
      start = end + 2;
    }
    return found;
  }

 private:
  testsupport::TempFolder folder_;
};

}  // namespace modbustest
