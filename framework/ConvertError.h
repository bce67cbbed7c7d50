#pragma once
// The strict integer conversion, for a text that must be a number (the digits of a COM name).
// Its error stands outside the standard exception family on purpose: a job's handler for
// std::exception lets it pass to the handler of unknown failures.
#include "framework/Str.h"

namespace Varnu {

class ConvertError {
 public:
  explicit ConvertError(const Str& text) : text_(text) {}
  // The text that was not a number.
  const Str& text() const { return text_; }

 private:
  Str text_;
};

// An optional sign and decimal digits, nothing else, within 32 bits; otherwise ConvertError.
int strToIntStrict(const Str& text);

}  // namespace Varnu
