#pragma once
// The "ANSI" code page of the system: Windows-1252, fixed, whatever the process locale says.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// One byte to its UTF-16 unit. All 256 bytes map; the five bytes Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the code point of the same value.
char16_t ansiToUnit(unsigned char byte);

std::u16string ansiToUtf16(std::string_view bytes);

// Units outside the code page become '?'.
std::string utf16ToAnsi(std::u16string_view text);

}  // namespace platform
