#pragma once
// The exception family of the framework. The raiser's file, function and line go to the
// program log (for the logging kinds) and never into the message.
#include <exception>
#include <string>

#include "framework/Str.h"

namespace Varnu {

class Excpt : public std::exception {
 public:
  Excpt(const char* file, const char* function, int line, const Str& message, bool log);
  // The message as UTF-8.
  const char* what() const noexcept override;

 private:
  std::string utf8Text;
};

class LogExcpt : public Excpt {
 public:
  LogExcpt(const char* file, const char* function, int line, const Str& message);
};

class RunTimeError : public LogExcpt {
 public:
  RunTimeError(const char* file, const char* function, int line, const Str& message);
};

class DataError : public Excpt {
 public:
  DataError(const char* file, const char* function, int line, const Str& message);
};

class DeviceError : public Excpt {
 public:
  DeviceError(const char* file, const char* function, int line, const Str& message);
};

// The key (not its translation) of the text shown for an exception outside this family; callers
// translate it when they show it.
extern const Str exceptionNotManagedKey;

}  // namespace Varnu

class ModbusException : public Varnu::Excpt {
 public:
  ModbusException(const char* file, const char* function, int line, const Varnu::Str& message);
};
