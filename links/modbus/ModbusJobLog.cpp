#include "links/modbus/ModbusJobLog.h"

#include <mutex>

#include "framework/Log.h"
#include "platform/ExePath.h"
#include "platform/Utf8.h"

namespace MODBUS {
namespace {

std::mutex overrideLock;
Varnu::Str pathOverride;

}  // namespace

Varnu::Str jobLogPath() {
  {
    std::lock_guard<std::mutex> guard(overrideLock);
    if (!pathOverride.empty()) return pathOverride;
  }
  const std::string exe = platform::executablePath();
  // An unknown executable path leaves the log unwritten, as the program log does.
  return exe.empty() ? Varnu::Str() : Varnu::Str(platform::utf8ToUtf16(exe + "_RemoteDownload.log"));
}

void writeJobLog(const Varnu::Str& line) { Varnu::logToFile(jobLogPath(), line, false); }

void setJobLogPath(const Varnu::Str& path) {
  std::lock_guard<std::mutex> guard(overrideLock);
  pathOverride = path;
}

}  // namespace MODBUS
