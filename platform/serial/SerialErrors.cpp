/*
 * Two plain switches without state: one folds the errno values of failed opens and device calls
 * into a few Windows error numbers, the other turns such a number into text to show.
 */
#include "platform/serial/SerialErrors.h"

#include <cerrno>

namespace platform::serial {

int errorFromErrno(int errnoValue) {
  switch (errnoValue) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return kErrorFileNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    case EBUSY:
    // A lock held through flock fails with EWOULDBLOCK and a tty marked by TIOCEXCL with EBUSY;
    // both mean that the port is in use.
    case EWOULDBLOCK:
      return kErrorAccessDenied;
    // Kept apart from the in-use case so that the text can point at missing rights.
    case EACCES:
    case EPERM:
    case EROFS:
      return kErrorInvalidAccess;
    case EBADF:
      return kErrorInvalidHandle;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    case EINVAL:
    case ENOTTY:
      return kErrorInvalidParameter;
    default:
      // EIO ends here, as does any other value not listed, 0 included.
      return kErrorGenFailure;
  }
}

std::string systemErrorText(int error) {
  switch (error) {
    case kErrorFileNotFound:
      return "The system cannot find the file specified.";
    case kErrorPathNotFound:
      return "The system cannot find the path specified.";
    case kErrorAccessDenied:
      return "Access is denied.";
    case kErrorInvalidHandle:
      return "The handle is invalid.";
    case kErrorNotEnoughMemory:
      return "Not enough memory resources are available to process this command.";
    case kErrorInvalidAccess:
      return "Permission denied: this user may not open the serial device (on Debian, add the user to the "
             "dialout group).";
    case kErrorGenFailure:
      return "A device attached to the system is not functioning.";
    case kErrorInvalidParameter:
      return "The parameter is incorrect.";
    case kErrorSimulatorGone:
      return "The simulator serving this port is gone.";
    case kErrorNotSerialDevice:
      return "The path the port is bound to names no serial device.";
    default:
      return "System error " + std::to_string(error);
  }
}

}  // namespace platform::serial
