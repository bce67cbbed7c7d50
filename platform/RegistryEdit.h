#pragma once
// Changing the registry file while other processes (two simulators, the program and a
// simulator) may change it too: each change holds an exclusive lock on the file for its whole
// read-modify-write, and the new text replaces the file through a temporary file and a rename,
// so that a reader sees the old text or the new one and no writer loses another's lines.
#include <functional>
#include <string>

namespace platform {

// Reads the file under the lock (a missing file reads as empty), lets edit change the text and
// writes it back when it changed. A text left empty removes the file: a missing registry file
// and an empty one mean the same, and a file that one change created and another emptied is
// gone again. The file's folder is created when missing. Throws std::runtime_error naming the
// file and the reason when it cannot be locked, read or written; the file is then untouched.
void editRegistryFile(const std::string& path, const std::function<void(std::string& text)>& edit);

}  // namespace platform
