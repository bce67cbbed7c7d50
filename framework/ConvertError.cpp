#include "framework/ConvertError.h"

#include <cstdint>

namespace Varnu {

int strToIntStrict(const Str& text) {
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == u'-';
  if (!text.empty() && (text[0] == u'-' || text[0] == u'+')) ++i;
  if (i == text.size()) throw ConvertError(text);
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') throw ConvertError(text);
    value = value * 10 + (text[i] - u'0');
    if (value > int64_t{INT32_MAX} + 1) throw ConvertError(text);
  }
  if (negative) value = -value;
  if (value > INT32_MAX) throw ConvertError(text);
  return static_cast<int>(value);
}

}  // namespace Varnu
