#pragma once
// The host's end of a simulator's pseudo-terminal, for tests that talk to it as a program would.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/serial/SerialDevice.h"

namespace ctrlsim::test {

// Waits that only catch a hang: long enough for the busiest machine.
constexpr int kHangMs = 120000;

// Opens the pty's slave like a serial port in raw mode; -1 when it cannot be opened.
inline int openHostPort(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return fd;
  termios settings{};
  tcgetattr(fd, &settings);
  cfmakeraw(&settings);
  tcsetattr(fd, TCSANOW, &settings);
  return fd;
}

// Reads from fd until text holds wanted; false when the deadline passes or the line ends.
inline bool readUntil(int fd, std::string& text, const std::string& wanted, int timeoutMs = kHangMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (text.find(wanted) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd readable{fd, POLLIN, 0};
    if (left <= 0 || poll(&readable, 1, static_cast<int>(left)) <= 0) return false;
    char buffer[512];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return false;
    text.append(buffer, static_cast<size_t>(got));
  }
  return true;
}

// Polls a condition that another thread makes true, up to a deadline.
template <typename Condition>
bool eventually(Condition condition, int timeoutMs = kHangMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Reads what a port of the device layer receives until it holds wanted or the deadline passes.
inline std::string readFromPort(platform::serial::SerialDevice& device, const std::string& wanted, int timeoutMs = kHangMs) {
  std::string text;
  eventually(
      [&] {
        uint8_t buffer[256];
        int got = device.read(buffer, sizeof buffer);
        if (got > 0) text.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(got));
        return text.find(wanted) != std::string::npos;
      },
      timeoutMs);
  return text;
}

}  // namespace ctrlsim::test
