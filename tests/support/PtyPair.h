#pragma once
// A pseudo-terminal whose slave stands in for a serial device; the master stays open with the
// object, so the slave's node stays too.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

namespace testsupport {

class PtyPair {
 public:
  PtyPair() {
    char name[256];
    int slave = -1;
    EXPECT_EQ(openpty(&master_, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    path_ = name;
  }
  ~PtyPair() {
    if (master_ >= 0) ::close(master_);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  // The slave's node, /dev/pts/N.
  const std::string& path() const { return path_; }

  // The slave's "major:minor", as sysfs gives a tty's device number in its dev file.
  std::string deviceNumber() const {
    struct stat info {};
    EXPECT_EQ(::stat(path_.c_str(), &info), 0);
    return std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
  }

 private:
  int master_ = -1;
  std::string path_;
};

}  // namespace testsupport
