#include "framework/TextFile.h"

#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "framework/Encodings.h"
#include "platform/AtomicFile.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"

namespace Varnu {
namespace {

const TEncoding utf8Encoding;
const TEncoding defaultEncoding;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The text of a file's bytes, or nothing when there is nothing left to convert (no bytes, or the
// byte-order mark alone), which the converter refuses.
std::optional<std::u16string> decodeFileBytes(std::string_view bytes) {
  const bool utf8 = bytes.starts_with(kByteOrderMark);
  if (utf8) bytes.remove_prefix(kByteOrderMark.size());
  if (bytes.empty()) return std::nullopt;
  return utf8 ? platform::utf8ToUtf16(bytes) : platform::ansiToUtf16(bytes);
}

// The whole content of a regular file, or nothing when it cannot be opened or read whole.
// Sizes are 32-bit by design: a larger file is not read.
std::optional<std::string> readWholeFile(const Str& path) {
  const std::filesystem::path native(platform::toNativePath(path));
  std::error_code error;
  if (!std::filesystem::is_regular_file(native, error)) return std::nullopt;
  std::ifstream in(native, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0 || size > std::numeric_limits<unsigned>::max()) return std::nullopt;
  in.seekg(0, std::ios::beg);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (!in.read(bytes.data(), size)) return std::nullopt;
  return bytes;
}

// Every line end on disk is CR LF: a CR of the text is dropped and an LF is written as CR LF.
std::string withCrLfLineEnds(std::string_view bytes) {
  std::string written;
  written.reserve(bytes.size() + bytes.size() / 16);
  for (const char byte : bytes) {
    if (byte == '\r') continue;
    if (byte == '\n') written += '\r';
    written += byte;
  }
  return written;
}

}  // namespace

const TEncoding* const TEncoding::UTF8 = &utf8Encoding;
const TEncoding* const TEncoding::Default = &defaultEncoding;

Str::Str(const char* bytes, unsigned length) {
  if (bytes == nullptr || length < kByteOrderMark.size()) return;
  const std::optional<std::u16string> text = decodeFileBytes(std::string_view(bytes, length));
  if (text) assign(*text);
  else reportRefusedConversion(" #MBW002\n");
}

// A file of one or two bytes is neither a byte-order mark nor text worth decoding.
bool Str::loadFromFile(const Str& path) {
  const std::optional<std::string> bytes = readWholeFile(path);
  if (!bytes || (!bytes->empty() && bytes->size() < kByteOrderMark.size())) return false;
  const std::optional<std::u16string> text = decodeFileBytes(*bytes);
  if (text) append(*text);
  else reportRefusedConversion(" #MBW005\n");
  return true;
}

// The stream mode changes nothing on disk: line ends are CR LF in both modes. The file is
// replaced atomically, so a failed write leaves the old file as it was.
bool Str::saveToFile(const Str& path, bool byteOrderMark, const TEncoding* encoding, int) const {
  const std::u16string_view text = std::u16string_view(*this).substr(0, find(u'\0'));
  const bool utf8 = encoding == TEncoding::UTF8;
  std::string bytes = utf8 && byteOrderMark ? std::string(kByteOrderMark) : std::string();
  bytes += withCrLfLineEnds(utf8 ? platform::utf16ToUtf8(text) : platform::utf16ToAnsi(text));
  return platform::writeFileAtomically(platform::toNativePath(path),
                                       std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

}  // namespace Varnu
