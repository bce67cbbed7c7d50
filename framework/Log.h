#pragma once
// The program log (the executable's path + ".log") and job logs. Every call opens, appends and
// closes; nothing is reported when the file cannot be written.
#include "framework/Str.h"

namespace Varnu {

void logMessage(const char* file, const char* function, int line, const Str& message);
void logToFile(const Str& path, const Str& message, bool banner);

// Points the program log at another file (an empty path restores the executable's) and starts
// a new run there, so that the next entry writes the header block again. For tests.
void setProgramLogPath(const Str& path);

}  // namespace Varnu
