#pragma once
// Fixtures of the port component tests: pumping the test thread's inbox until something holds,
// a registry file that binds COM names, and pseudo-terminal pairs whose master is the far end.
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "links/serial/SioComPort.h"
#include "support/ScopedRegistry.h"

// Waits that only catch a hang: long enough for the busiest machine.
constexpr int kHangMs = 120000;

// Pumps the calling thread's inbox until done() holds or timeoutMs (real time) pass.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = kHangMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    platform::waitForMessage(1);
    platform::pumpMessages();
  }
  return true;
}

// KESTRA_REGISTRY points at a file of the test's own with the given port map lines.
struct RegistryScope : testsupport::ScopedRegistry {
  explicit RegistryScope(const std::string& portMapLines)
      : ScopedRegistry("[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n" + portMapLines) {}
};

// A pseudo-terminal pair; the test holds the master, the port opens the slave by its path.
class PtyPair {
 public:
  PtyPair() {
    char name[256];
    int slave = -1;
    if (openpty(&master_, &slave, name, nullptr, nullptr) == 0) {
      ::close(slave);
      slavePath_ = name;
    }
  }
  ~PtyPair() { closeMaster(); }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  int master() const { return master_; }
  const std::string& slavePath() const { return slavePath_; }
  void closeMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  void writeAll(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      struct pollfd ready = {master_, POLLOUT, 0};
      poll(&ready, 1, 1000);
      ssize_t written = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (written > 0) done += static_cast<size_t>(written);
    }
  }
  std::string read(size_t count, int timeoutMs = kHangMs) {
    std::string bytes;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
      struct pollfd ready = {master_, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char chunk[65536];
      ssize_t got = ::read(master_, chunk, std::min(sizeof chunk, count - bytes.size()));
      if (got > 0) bytes.append(chunk, static_cast<size_t>(got));
    }
    return bytes;
  }

 private:
  int master_ = -1;
  std::string slavePath_;
};
