/*
 * Turns the bytes of a name into UTF-16 text in which unwanted or malformed sequences appear as
 * hex escapes. The byte version of shownName does the work: it walks the input one decoded
 * sequence at a time and either converts the sequence or hands its bytes to appendEscaped. The
 * UTF-16 version and shownPath first bring their input back to bytes, so they end in the same
 * loop.
 */
#include "platform/ShownName.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "platform/Paths.h"
#include "platform/Utf8.h"

namespace platform {
namespace {

// C0, DEL and C1: the characters a terminal or a line-based reader acts on.
bool isControl(char32_t codePoint) { return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F); }

struct CodePointRange {
  char32_t first;
  char32_t last;
};

// The line and paragraph separators (Zl, Zp) and the format characters (Cf) of Unicode 15.0:
// a label breaks its line at U+2028, U+202E turns the text after it round, U+200B hides itself.
constexpr std::array kSeparatorsAndFormats{
    CodePointRange{0xAD, 0xAD},       CodePointRange{0x600, 0x605},     CodePointRange{0x61C, 0x61C},
    CodePointRange{0x6DD, 0x6DD},     CodePointRange{0x70F, 0x70F},     CodePointRange{0x890, 0x891},
    CodePointRange{0x8E2, 0x8E2},     CodePointRange{0x180E, 0x180E},   CodePointRange{0x200B, 0x200F},
    CodePointRange{0x2028, 0x202E},   CodePointRange{0x2060, 0x2064},   CodePointRange{0x2066, 0x206F},
    CodePointRange{0xFEFF, 0xFEFF},   CodePointRange{0xFFF9, 0xFFFB},   CodePointRange{0x110BD, 0x110BD},
    CodePointRange{0x110CD, 0x110CD}, CodePointRange{0x13430, 0x1343F}, CodePointRange{0x1BCA0, 0x1BCA3},
    CodePointRange{0x1D173, 0x1D17A}, CodePointRange{0xE0001, 0xE0001}, CodePointRange{0xE0020, 0xE007F}};

// The search finds the first range that starts past the code point, so only the range before it
// can hold the point; this needs the table sorted and free of overlaps. For U+202A it stops at
// 0x2060, and the range before, 0x2028 to 0x202E, reaches past the point: true.
bool isSeparatorOrFormat(char32_t codePoint) {
  const auto after = std::upper_bound(kSeparatorsAndFormats.begin(), kSeparatorsAndFormats.end(), codePoint,
                                      [](char32_t point, const CodePointRange& range) { return point < range.first; });
  return after != kSeparatorsAndFormats.begin() && codePoint <= std::prev(after)->last;
}

bool isShownAsItIs(char32_t codePoint) { return !isControl(codePoint) && !isSeparatorOrFormat(codePoint); }

// Escapes bytes, not code points: U+202E, stored as E2 80 AE, becomes \xE2\x80\xAE.
void appendEscaped(std::u16string& shown, std::string_view bytes) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  for (const unsigned char byte : bytes) {
    shown += u"\\x";
    shown += kHex[byte >> 4];
    shown += kHex[byte & 0xF];
  }
}

}  // namespace

std::u16string shownName(std::string_view bytes) {
  std::u16string shown;
  for (std::size_t at = 0; at < bytes.size();) {
    const Utf8Sequence sequence = decodeUtf8(bytes, at);
    const std::string_view taken = bytes.substr(at, sequence.length);
    if (sequence.wellFormed && isShownAsItIs(sequence.codePoint)) shown += utf8ToUtf16(taken);
    else appendEscaped(shown, taken);
    // Malformed input advances by its reported length too, so the loop ends only if decodeUtf8
    // gives at least 1.
    at += sequence.length;
  }
  return shown;
}

std::u16string shownName(std::u16string_view name) { return shownName(utf16ToBytes(name)); }

std::u16string shownPath(std::u16string_view path) {
  // The normalising works on the text alone, without asking the disk: a/x/../b becomes a/b even
  // where x is a link.
  return shownName(std::filesystem::path(toNativePath(path)).lexically_normal().string());
}

}  // namespace platform
