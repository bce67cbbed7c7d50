/*
 * Sets and reads a serial port's rate through termios2, writing back the settings just read so
 * that only the rate bits and rates change.
 */
#include "platform/serial/Termios2.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace platform::serial {

int setAnyRate(int fd, uint32_t rate) {
  struct termios2 settings;
  if (ioctl(fd, TCGETS2, &settings) != 0) return errno;
  settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  // BOTHER makes the kernel use the numeric rates; the shifted copy covers input.
  settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  settings.c_ispeed = rate;
  settings.c_ospeed = rate;
  if (ioctl(fd, TCSETS2, &settings) != 0) return errno;
  return 0;
}

uint32_t readRate(int fd) {
  struct termios2 settings;
  if (ioctl(fd, TCGETS2, &settings) != 0) return 0;
  return settings.c_ospeed;
}

}  // namespace platform::serial
