#pragma once
// The strict integer conversion, for a text that must be a number (the digits of a COM name, a
// flash address). Its error stands outside the standard exception family on purpose: a job's
// handler for std::exception lets it pass to the handler of unknown failures.
#include "framework/Str.h"

namespace Varnu {

class ConvertError {
 public:
  explicit ConvertError(const Str& text) : text_(text) {}
  // The text that was not a number.
  const Str& text() const { return text_; }
  // The text quoted, called not a valid integer value.
  Str message() const;

 private:
  Str text_;
};

// Leading blanks, an optional sign, then decimal digits, or hexadecimal digits after "$", "x" or
// "0x" (either case); nothing after the digits, and the value within 32 bits. Anything else,
// an empty text included, throws ConvertError.
int strToIntStrict(const Str& text);

}  // namespace Varnu
