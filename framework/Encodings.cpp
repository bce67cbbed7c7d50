#include "framework/Encodings.h"

#include <optional>
#include <string_view>

#include "framework/MessageTexts.h"
#include "framework/UserDialogs.h"
#include "platform/Utf8.h"

namespace Varnu {
namespace {

// The number the converter gives for a refused call, Windows' ERROR_INVALID_PARAMETER as the
// users of the conversion report know it.
constexpr unsigned kInvalidParameterError = 87;

// The input a count designates, or nothing when the converter refuses the call. A zero-
// terminated input keeps its terminator out: the results end at their first zero anyway.
std::optional<std::string_view> countedBytes(const char* bytes, int count) {
  if (bytes == nullptr || count == 0 || count < -1) return std::nullopt;
  if (count == -1) return std::string_view(bytes);
  return std::string_view(bytes, static_cast<std::size_t>(count));
}

// A count may reach the text's terminator but not beyond: the text's own length is known here.
std::optional<std::u16string_view> countedUnits(const std::u16string& text, int count) {
  if (count == 0 || count < -1 || (count > 0 && static_cast<std::size_t>(count) > text.size() + 1)) return std::nullopt;
  return std::u16string_view(text.c_str(), count == -1 ? text.size() : static_cast<std::size_t>(count));
}

template <typename Text>
Text upToFirstZero(Text text) {
  const std::size_t zero = text.find(typename Text::value_type(0));
  if (zero != Text::npos) text.resize(zero);
  return text;
}

}  // namespace

void reportRefusedConversion(const char* code) {
  Str report = STR_ERROR;
  report << code << STR_MSG_ERROR_TRANSLATING_SOME_CHAR << " (" << kInvalidParameterError << ")";
  showError(report);
}

std::u16string multiByteToWide(const char* bytes, int count) {
  const std::optional<std::string_view> input = countedBytes(bytes, count);
  if (!input) {
    reportRefusedConversion(" #MBW100\n");
    return {};
  }
  return upToFirstZero(platform::utf8ToUtf16(*input));
}

std::string wideToMultiByte(const std::u16string& text, int count) {
  const std::optional<std::u16string_view> input = countedUnits(text, count);
  if (!input) {
    reportRefusedConversion(" #WMB000\n");
    return {};
  }
  return upToFirstZero(platform::utf16ToUtf8(*input));
}

UnicodeString toUnicodeString(const char* utf8Text) { return UnicodeString(multiByteToWide(utf8Text, -1)); }

// Unlike the counted routines, the whole converted length is kept (a zero byte becomes a zero
// unit) and a refused call leaves the old text.
Str& Str::fromUtf8(const char* bytes, int length) {
  const std::optional<std::string_view> input = countedBytes(bytes, length);
  if (!input) {
    reportRefusedConversion(" #MBW003\n");
    return *this;
  }
  assign(platform::utf8ToUtf16(*input));
  return *this;
}

std::string Str::toUtf8() const { return platform::utf16ToUtf8(*this); }

}  // namespace Varnu
