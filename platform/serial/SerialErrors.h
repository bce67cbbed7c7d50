#pragma once
// The serial library above this layer speaks Windows error numbers; errno never crosses.
#include <string>

namespace platform::serial {

constexpr int kErrorFileNotFound = 2;  // no such device
constexpr int kErrorPathNotFound = 3;
constexpr int kErrorAccessDenied = 5;  // held by another open: "in use"
constexpr int kErrorInvalidHandle = 6;
constexpr int kErrorNotEnoughMemory = 8;
constexpr int kErrorInvalidAccess = 12;  // the user may not open the device
constexpr int kErrorGenFailure = 31;     // the device stopped working (hang-up, I/O error)
constexpr int kErrorNotSerialDevice = 50;  // the path names a file, a directory or a device that is no tty
constexpr int kErrorSimulatorGone = 55;  // the simulator a binding names has ended: not opened
constexpr int kErrorInvalidParameter = 87;
constexpr int kErrorTimeout = 1460;  // a request that could not be carried out in time

// The Windows error number for an errno of an open or a device call.
int errorFromErrno(int errnoValue);
// The system's text for an error number of this layer ("System error N" for others).
std::string systemErrorText(int error);

}  // namespace platform::serial
