#pragma once
// Any line rate (56000, 128000, 921600, ...) through termios2. Its kernel header clashes with
// <termios.h>, so it lives in a source of its own, kept out of the library's unity units.
#include <cstdint>

namespace platform::serial {

// 0, or an errno value.
int setAnyRate(int fd, uint32_t rate);
// The output rate in bit/s, or 0 when it cannot be read.
uint32_t readRate(int fd);

}  // namespace platform::serial
