#pragma once
// The seams where the framework's UTF-16 text crosses into UTF-8 (the exception messages above
// all). Malformed input is replaced, never a failure; a call the converter refuses (an explicit
// empty input, a negative count other than -1, a null pointer) is reported in an error box and
// the caller goes on with an empty result. Str::fromUtf8 and Str::toUtf8 live here too.
#include <string>

#include "framework/Str.h"

namespace Varnu {

// count: -1 for a zero-terminated input, else the number of bytes / UTF-16 units. The result
// ends at the first zero it holds.
std::u16string multiByteToWide(const char* bytes, int count);
std::string wideToMultiByte(const std::u16string& text, int count);
UnicodeString toUnicodeString(const char* utf8Text);

// Shows the error box of a refused call: "Error #MBW100\nError translating some chars (87)" with
// the English texts. code begins with a space and ends with a line feed.
void reportRefusedConversion(const char* code);

}  // namespace Varnu
