#include "platform/UserNumbers.h"

#include <locale.h>
#include <stdlib.h>

#include <cctype>
#include <cmath>
#include <string_view>

namespace platform {
namespace {

// The user's numeric conventions, or the C locale's when the environment names none that exists.
locale_t userNumericLocale() {
  static locale_t locale = [] {
    locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
    return user ? user : newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  }();
  return locale;
}

bool onlyBlanksFrom(const char* at) {
  while (*at && std::isspace(static_cast<unsigned char>(*at))) ++at;
  return *at == '\0';
}

}  // namespace

std::optional<double> parseUserNumber(const std::string& text) {
  const char* start = text.c_str();
  while (std::isspace(static_cast<unsigned char>(*start))) ++start;
  // Hexadecimal floating point and the words strtod also knows are no numbers a user types.
  if (*start == '\0' || std::isalpha(static_cast<unsigned char>(*start))) return std::nullopt;
  char* end = nullptr;
  double value = strtod_l(start, &end, userNumericLocale());
  if (end == start || !onlyBlanksFrom(end) || !std::isfinite(value)) return std::nullopt;
  if (std::string_view(start, static_cast<size_t>(end - start)).find_first_of("xX") != std::string_view::npos) return std::nullopt;
  return value;
}

}  // namespace platform
