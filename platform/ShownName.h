#pragma once
// The one way a name (a file, a folder, a word of the command line) is shown in the program's own
// lines: the result file, the window, the program log, stderr. Every byte of a control character,
// a line or paragraph separator, a format character (the direction marks and overrides, the
// zero-width characters) or of what is not UTF-8 is shown as \xNN, everything else as it is, so
// that no name can break a line, forge one, or hide which bytes the file system holds.
#include <string>
#include <string_view>

namespace platform {

std::u16string shownName(std::string_view bytes);

// A name in a framework string, with the bytes it keeps (platform/Utf8.h); a '\' stays a '\'.
std::u16string shownName(std::u16string_view name);

// A path as a Linux user reads it (readablePath), shown by the same rule.
std::u16string shownPath(std::u16string_view path);

}  // namespace platform
