#pragma once
// The window's questions to the filesystem, on framework paths ('\' or '/' separators).
#include <string>

#include "framework/Str.h"

// A file (not a folder) at the path, links followed.
bool fileExists(const Varnu::Str& path);
// Anything at the path, links followed: a file, a folder, a pipe, a device.
bool pathExists(const Varnu::Str& path);
bool folderExists(const Varnu::Str& path);
// Removes the file when it is there; false when it stays.
bool deleteFile(const Varnu::Str& path);

// The part after the last '\' or '/'; the folder part up to and with it; the extension is the
// file name's part from its last dot, dot included (empty without one).
Varnu::Str fileNameOf(const Varnu::Str& path);
Varnu::Str folderOf(const Varnu::Str& path);
Varnu::Str extensionOf(const Varnu::Str& path);

// Replaces the file with the bytes in one step (platform/AtomicFile.h). On failure the old file
// stays as it was, the program log and stderr get a line, and a Varnu::Excpt naming the file
// and the system's error is thrown, raised from the given function.
void writeWholeFile(const Varnu::Str& path, const std::string& bytes, const char* function);
