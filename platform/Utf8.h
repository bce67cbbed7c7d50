#pragma once
// UTF-8 <-> UTF-16 without a locale and without failures: what cannot be decoded or encoded
// becomes U+FFFD, one per maximal ill-formed subsequence, as the Windows converter does.
#include <string>
#include <string_view>

namespace platform {

inline bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
inline bool isSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// The sequence at bytes[at]: a code point and its length, or, when the bytes there are not
// UTF-8, the length of the maximal ill-formed subsequence (at least one byte).
struct Utf8Sequence {
  std::size_t length;
  char32_t codePoint;
  bool wellFormed;
};
Utf8Sequence decodeUtf8(std::string_view bytes, std::size_t at);

std::u16string utf8ToUtf16(std::string_view bytes);

// A lone surrogate becomes U+FFFD (EF BF BD).
std::string utf16ToUtf8(std::u16string_view text);

// Names as the system gives them, which need not be UTF-8 (a folder named in Latin-1 on an old
// share): a byte that is not part of UTF-8 is kept as the lone surrogate U+DC00 + byte, and
// utf16ToBytes gives exactly the bytes back.
std::u16string bytesToUtf16(std::string_view bytes);
std::string utf16ToBytes(std::u16string_view text);

}  // namespace platform
