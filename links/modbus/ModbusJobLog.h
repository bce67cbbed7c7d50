#pragma once
// The remote download job log: the executable's full path followed by "_RemoteDownload.log".
#include "framework/Str.h"

namespace MODBUS {

Varnu::Str jobLogPath();
// Appends one timestamped line without a banner.
void writeJobLog(const Varnu::Str& line);

// Points the job log at another file; an empty path restores the executable's. For tests.
void setJobLogPath(const Varnu::Str& path);

}  // namespace MODBUS
