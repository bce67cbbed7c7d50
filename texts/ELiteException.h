#pragma once
// The one failure of the SQLite access layer, and the names of SQLite's codes in its messages.
#include <exception>
#include <string>

#include "framework/Str.h"

namespace Varnu {

class ELiteException : public std::exception {
 public:
  explicit ELiteException(const Str& message);
  const Str& message() const { return message_; }
  // The message as UTF-8.
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  Str message_;
  std::string utf8_;
};

// The name of a fundamental type code (1 integer .. 5 null).
Str LiteFieldType(int code);
// The text of a primary result code.
Str LiteErrorStr(int code);

}  // namespace Varnu
