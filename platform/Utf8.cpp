/*
 * Converts text between UTF-8 and UTF-16 without any shared state. Both decoding loops hand
 * decodeUtf8 an offset and step on by the length it returns, which is at least one, so they end on
 * any input. The two encoders share one loop and differ by a flag. The text pair loses ill-formed
 * input to U+FFFD, while the byte pair carries it through.
 */
#include "platform/Utf8.h"

#include <cstdint>

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The first byte of a multi-byte sequence fixes its length and the range its second byte must
// fall in; that range is what rules out overlong forms, surrogates and code points past U+10FFFF.
struct LeadByte {
  std::size_t length;
  unsigned char secondLow;
  unsigned char secondHigh;
};

// Length 0 marks a byte that can start no multi-byte sequence: 80 to C1 and F5 to FF. ED has to be
// tested before the E1 to EF range that contains it, or encoded surrogates would pass.
LeadByte leadByte(unsigned char byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  if (byte == 0xED) return {3, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

void appendUtf16(std::u16string& out, char32_t codePoint) {
  if (codePoint < 0x10000) {
    out.push_back(static_cast<char16_t>(codePoint));
    return;
  }
  // U+1F600 leaves 0xF600 here: the upper ten bits, 0x3D, give D83D and the lower ten, 0x200, give
  // DE00.
  codePoint -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
}

}  // namespace

// The caller must keep `at` below bytes.size(), since the first byte is read unchecked.
Utf8Sequence decodeUtf8(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char first = byte(at);
  if (first < 0x80) return {1, first, true};
  const LeadByte lead = leadByte(first);
  if (lead.length == 0) return {1, kReplacement, false};
  // Keeps the payload bits of the lead byte: five for length 2, four for 3, three for 4.
  char32_t value = first & (0x7F >> lead.length);
  std::size_t taken = 1;
  for (; taken < lead.length; ++taken) {
    if (at + taken >= bytes.size()) return {taken, kReplacement, false};
    const unsigned char next = byte(at + taken);
    const unsigned char low = taken == 1 ? lead.secondLow : 0x80;
    const unsigned char high = taken == 1 ? lead.secondHigh : 0xBF;
    // The offending byte is not counted, so the next call decodes it afresh: E2 41 gives one
    // replacement and then "A".
    if (next < low || next > high) return {taken, kReplacement, false};
    // E2 82 AC grows from 0x2 to 0x82 to 0x20AC.
    value = (value << 6) | (next & 0x3F);
  }
  return {taken, value, true};
}

namespace {

void appendUtf8(std::string& out, char32_t codePoint) {
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

// A byte that is not part of UTF-8, kept in the text as a lone low surrogate: no well-formed
// UTF-8 decodes to one, so the byte comes back unmistaken.
constexpr char16_t kKeptByteBase = 0xDC00;

char16_t keptByte(char byte) { return static_cast<char16_t>(kKeptByteBase + static_cast<unsigned char>(byte)); }

// Bytes below 0x80 always decode, so only DC80 to DCFF can stand for a kept byte.
bool isKeptByte(char16_t unit) { return unit >= kKeptByteBase + 0x80 && unit <= kKeptByteBase + 0xFF; }

std::string encodeUtf8(std::u16string_view text, bool giveKeptBytesBack) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    // Pairs are tested first, so a low surrogate after a high one is never taken for a kept byte.
    if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
      appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[++i]) - 0xDC00));
    } else if (giveKeptBytesBack && isKeptByte(unit)) {
      out.push_back(static_cast<char>(unit - kKeptByteBase));
    } else if (isSurrogate(unit)) {
      appendUtf8(out, kReplacement);
    } else {
      appendUtf8(out, unit);
    }
  }
  return out;
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view bytes) {
  std::u16string out;
  // Enough for the whole result: no sequence yields more units than it has bytes.
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Utf8Sequence sequence = decodeUtf8(bytes, at);
    appendUtf16(out, sequence.codePoint);
    at += sequence.length;
  }
  return out;
}

std::u16string bytesToUtf16(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Utf8Sequence sequence = decodeUtf8(bytes, at);
    if (sequence.wellFormed) {
      appendUtf16(out, sequence.codePoint);
    } else {
      // Each byte gets its own unit, so a truncated E2 82 becomes DCE2 DC82.
      for (const char byte : bytes.substr(at, sequence.length)) out.push_back(keptByte(byte));
    }
    at += sequence.length;
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view text) { return encodeUtf8(text, false); }

std::string utf16ToBytes(std::u16string_view text) { return encodeUtf8(text, true); }

}  // namespace platform
