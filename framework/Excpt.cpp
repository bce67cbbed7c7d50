#include "framework/Excpt.h"

#include "framework/Encodings.h"
#include "framework/Log.h"

namespace Varnu {

const Str exceptionNotManagedKey(u"STR_MSG_EXCEPTION_NOT_MANAGED");

// The entry is written here, once: the runtime's copies of a thrown exception use the implicit
// copy constructor, which neither converts nor logs again.
Excpt::Excpt(const char* file, const char* function, int line, const Str& message, bool log)
    : utf8Text(wideToMultiByte(message, -1)) {
  if (log) logMessage(file, function, line, message);
}

const char* Excpt::what() const noexcept { return utf8Text.c_str(); }

LogExcpt::LogExcpt(const char* file, const char* function, int line, const Str& message)
    : Excpt(file, function, line, message, true) {}

RunTimeError::RunTimeError(const char* file, const char* function, int line, const Str& message)
    : LogExcpt(file, function, line, message) {}

DataError::DataError(const char* file, const char* function, int line, const Str& message)
    : Excpt(file, function, line, message, false) {}

DeviceError::DeviceError(const char* file, const char* function, int line, const Str& message)
    : Excpt(file, function, line, message, false) {}

}  // namespace Varnu

ModbusException::ModbusException(const char* file, const char* function, int line, const Varnu::Str& message)
    : Varnu::Excpt(file, function, line, message, false) {}
