#include "platform/ShownName.h"

#include <filesystem>

#include "platform/Paths.h"
#include "platform/Utf8.h"

namespace platform {
namespace {

// C0, DEL and C1: the characters a terminal or a line-based reader acts on.
bool isControl(char32_t codePoint) { return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F); }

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
    if (sequence.wellFormed && !isControl(sequence.codePoint)) shown += utf8ToUtf16(taken);
    else appendEscaped(shown, taken);
    at += sequence.length;
  }
  return shown;
}

std::u16string shownName(std::u16string_view name) { return shownName(utf16ToBytes(name)); }

std::u16string shownPath(std::u16string_view path) {
  return shownName(std::filesystem::path(toNativePath(path)).lexically_normal().string());
}

}  // namespace platform
