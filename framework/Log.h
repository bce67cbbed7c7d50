#pragma once
// The program log (the program's path as a user runs it + ".log", platform/ExePath.h) and job
// logs. Every call opens, appends and closes. A program log that cannot be written is told on
// stderr with its path and the reason, once until the reason changes; a job log's failure is not
// reported.
#include "framework/Str.h"

namespace Varnu {

void logMessage(const char* file, const char* function, int line, const Str& message);
void logToFile(const Str& path, const Str& message, bool banner);

// Points the program log at another file (an empty path restores the executable's) and starts
// a new run there, so that the next entry writes the header block again. For tests.
void setProgramLogPath(const Str& path);

}  // namespace Varnu
