#pragma once
// The two number forms of the catalogue that are not Str::toInt. Both read the text in the C
// locale whatever locale the process runs in: a German desktop must still read "13.0".
#include <cstdint>

#include "framework/Str.h"

namespace catalogue {

// A product-level value: optional blanks, an optional sign, then decimal digits or hexadecimal
// digits after "$", "x", "X", "0x" or "0X", and nothing after the last digit. Anything else,
// the empty text included, and a value outside the signed 32-bit range give the fallback.
int32_t wholeTextInt(const Varnu::Str& text, int32_t fallback);

// The number at the start of the text, as the C library's string-to-double conversion reads it
// in the C locale: leading white space, an optional sign, digits with an optional point and
// fraction, an optional exponent; reading stops at the first character that does not fit, and
// a text without a number gives 0.0.
double leadingDouble(const Varnu::Str& text);

}  // namespace catalogue
