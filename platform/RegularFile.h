#pragma once
// Reading a file whole that the user named as something to send: a program, its display pages, a
// kernel, a web site's file. Whatever the name leads to, the read never blocks: a pipe or a device
// is refused before anything is read from it, so a FIFO named like a program cannot hang the start.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace platform {

struct RegularFile {
  enum class Fault {
    none,
    missing,     // nothing at the path, or a link that leads nowhere
    notRegular,  // a folder, a pipe, a device, a socket
    unreadable,  // it could not be opened or read: error tells why
    tooLarge,    // more bytes than the limit
  };
  Fault fault = Fault::none;
  int error = 0;  // the errno of an unreadable file
  std::vector<unsigned char> bytes;  // all of it, when there is no fault
};

// The file at path, links followed, read to its end; the bytes are what was there at the read,
// whatever its size said before. A file of more than limit bytes is not read past the limit.
RegularFile readRegularFile(const std::string& path,
                            std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());

}  // namespace platform
