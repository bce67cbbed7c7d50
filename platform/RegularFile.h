#pragma once
// Reading a file whole that the user named as something to send: a program, its display pages, a
// kernel, a web site's file. Whatever the name leads to, the read never blocks and never opens
// anything but a regular file: a pipe or a device is refused unopened (opening a serial port raises
// its lines), so a FIFO named like a program cannot hang the start. Without /proc, one that takes
// the file's place in the instant between the look and the open is opened, never read.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace platform {

struct RegularFile {
  enum class Fault {
    none,
    missing,     // nothing at the path
    dangling,    // a link that leads nowhere: the name is there, its file is not
    notRegular,  // a folder, a pipe, a device, a socket
    unreadable,  // it could not be opened or read: error tells why
    tooLarge,    // more bytes than the limit: size tells how many
  };
  Fault fault = Fault::none;
  int error = 0;  // the errno of an unreadable file
  std::vector<unsigned char> bytes;  // all of it, when there is no fault
  // The bytes of a file too large: its size when it was looked at, or what had been read when it
  // grew past the limit during the read.
  std::uint64_t size = 0;
};

// The file at path, links followed, read to its end; the bytes are what was there at the read,
// whatever its size said before. A file of more than limit bytes is not read past the limit; one
// whose size says so is not read at all.
RegularFile readRegularFile(const std::string& path,
                            std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());

}  // namespace platform
