#pragma once
// Pseudo-terminal slaves (/dev/pts/N) have the Unix98 pty majors; sysfs shows none of them.
#include <sys/sysmacros.h>
#include <sys/types.h>

namespace platform::serial {

constexpr unsigned kFirstPtyMajor = 136;
constexpr unsigned kLastPtyMajor = 143;

inline bool isPtySlaveDevice(dev_t device) { return major(device) >= kFirstPtyMajor && major(device) <= kLastPtyMajor; }

}  // namespace platform::serial
