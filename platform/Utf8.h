#pragma once
// UTF-8 <-> UTF-16 without a locale and without failures: what cannot be decoded or encoded
// becomes U+FFFD, one per maximal ill-formed subsequence, as the Windows converter does.
#include <string>
#include <string_view>

namespace platform {

inline bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
inline bool isSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

std::u16string utf8ToUtf16(std::string_view bytes);

// A lone surrogate becomes U+FFFD (EF BF BD).
std::string utf16ToUtf8(std::u16string_view text);

}  // namespace platform
