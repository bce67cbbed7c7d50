#pragma once
// A simulator's side channel as a test needs it: a Unix socket at the path, listening while the
// object lives, or left behind as by a killed simulator (bound, never listened at, closed). A
// connect to a left socket is refused, which is how a gone simulator is told from a running one.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace testsupport {

class SideChannelSocket {
 public:
  SideChannelSocket(const std::string& path, bool listening) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    if (listening) EXPECT_EQ(listen(fd_, 4), 0);
    else close();
  }
  ~SideChannelSocket() { close(); }
  SideChannelSocket(const SideChannelSocket&) = delete;
  SideChannelSocket& operator=(const SideChannelSocket&) = delete;
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

inline void leaveDeadSocket(const std::string& path) { SideChannelSocket(path, false); }

}  // namespace testsupport
