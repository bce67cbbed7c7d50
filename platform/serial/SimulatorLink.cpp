#include "platform/serial/SimulatorLink.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/serial/PortMap.h"

namespace platform::serial {
namespace {

// A simulator that does not take a request in this time is stuck or gone: the port goes on
// rather than hang the job.
constexpr auto kAckTimeout = std::chrono::milliseconds(1000);
// Asked again and again while the port waits for its output to leave: a simulator too busy to
// answer this soon is taken to hold nothing, as a pseudo-terminal alone would tell.
constexpr auto kHeldOutputTimeout = std::chrono::milliseconds(100);

const char* signalName(LineSignal signal) {
  switch (signal) {
    case LineSignal::Dtr: return "DTR";
    case LineSignal::Rts: return "RTS";
    case LineSignal::Break: return "BREAK";
  }
  return "";
}

// A connected socket, or -1 with errno telling why.
int connectTo(const std::string& socketPath, int flags) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socketPath.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const int reason = errno;
    ::close(fd);
    errno = reason;
    return -1;
  }
  return fd;
}

}  // namespace

std::optional<BoundPort> resolveBoundPort(const std::string& comName, const Registry& registry) {
  std::optional<std::string> path = resolveComName(comName, registry);
  if (!path) return std::nullopt;
  return BoundPort{*path, registry.readString(RegistryRoot::localMachine, kLinePeerKey, comName)};
}

bool simulatorGone(const std::string& socketPath) {
  const int fd = connectTo(socketPath, SOCK_NONBLOCK);
  if (fd >= 0) ::close(fd);
  return fd < 0 && (errno == ECONNREFUSED || errno == ENOENT);
}

std::string requestLine(const LineEvent& event) {
  return std::string(signalName(event.signal)) + (event.on ? " 1\n" : " 0\n");
}

std::string requestLine(const DeviceControlBlock& dcb) {
  return "SETTINGS " + std::to_string(dcb.BaudRate) + " " + std::to_string(dcb.ByteSize) + " " +
         std::to_string(dcb.Parity) + " " + std::to_string(dcb.StopBits) + "\n";
}

std::string heldOutputAnswer(uint32_t bytes) { return "HELD " + std::to_string(bytes) + "\n"; }

ParsedRequest parseRequestLine(const std::string& line) {
  std::istringstream words(line);
  std::string word;
  words >> word;
  ParsedRequest request;
  request.heldOutput = word + "\n" == kHeldOutputRequest;
  if (word == "SETTINGS") {
    unsigned rate = 0, byteSize = 0, parity = 0, stopBits = 0;
    if (!(words >> rate >> byteSize >> parity >> stopBits)) return request;
    DeviceControlBlock dcb;
    dcb.BaudRate = rate;
    dcb.ByteSize = static_cast<uint8_t>(byteSize);
    dcb.Parity = static_cast<uint8_t>(parity);
    dcb.StopBits = static_cast<uint8_t>(stopBits);
    request.settings = dcb;
    return request;
  }
  int level = -1;
  words >> level;
  for (LineSignal signal : {LineSignal::Dtr, LineSignal::Rts, LineSignal::Break})
    if (word == signalName(signal) && (level == 0 || level == 1)) request.line = LineRequest{signal, level == 1};
  return request;
}

std::unique_ptr<SimulatorLink> SimulatorLink::connect(const std::string& socketPath) {
  const int fd = connectTo(socketPath, 0);
  return fd < 0 ? nullptr : std::unique_ptr<SimulatorLink>(new SimulatorLink(fd));
}

SimulatorLink::SimulatorLink(int fd) : fd_(fd) {
  peer_->setObserver([this](const LineEvent& event) { send(requestLine(event)); });
  peer_->setSettingsObserver([this](const DeviceControlBlock& dcb) { send(requestLine(dcb)); });
  peer_->setHeldOutputSource([this] { return askHeldOutput(); });
  reader_ = std::thread([this] { readReplies(); });
  // Before the port is marked exclusive: the simulator then holds the pseudo-terminal, and takes
  // the mark off again once this port is gone, even when its process was killed.
  send("OPEN\n");
}

SimulatorLink::~SimulatorLink() {
  peer_->setObserver(nullptr);
  peer_->setSettingsObserver(nullptr);
  peer_->setHeldOutputSource(nullptr);
  shutdown(fd_, SHUT_RDWR);
  reader_.join();
  ::close(fd_);
}

// The simulator answers the requests in the order they came: the n-th answer is the n-th request's.
uint64_t SimulatorLink::exchange(std::unique_lock<std::mutex>& guard, std::string_view line, std::chrono::milliseconds timeout) {
  if (gone_ || ::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return 0;
  const uint64_t mine = ++sent_;
  acknowledged_.wait_for(guard, timeout, [&] { return gone_ || acks_ >= mine; });
  return mine;
}

void SimulatorLink::send(const std::string& line) {
  std::unique_lock<std::mutex> guard(lock_);
  exchange(guard, line, kAckTimeout);
}

// An answer to a later request is as good as this one's: it was counted later still.
uint32_t SimulatorLink::askHeldOutput() {
  std::unique_lock<std::mutex> guard(lock_);
  const uint64_t mine = exchange(guard, kHeldOutputRequest, kHeldOutputTimeout);
  return mine != 0 && heldAnswered_ >= mine ? held_ : 0;
}

void SimulatorLink::readReplies() {
  std::string pending;
  char buffer[256];
  for (;;) {
    ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    pending.append(buffer, static_cast<size_t>(got));
    for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      take(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
  }
  std::lock_guard<std::mutex> guard(lock_);
  gone_ = true;
  acknowledged_.notify_all();
}

void SimulatorLink::take(const std::string& line) {
  unsigned held = 0;
  const bool heldAnswer = std::sscanf(line.c_str(), "HELD %u", &held) == 1;
  if (line == "OK" || heldAnswer) {
    std::lock_guard<std::mutex> guard(lock_);
    ++acks_;
    if (heldAnswer) {
      held_ = held;
      heldAnswered_ = acks_;
    }
    acknowledged_.notify_all();
    return;
  }
  unsigned inputs = 0;
  if (std::sscanf(line.c_str(), "INPUTS %u", &inputs) != 1) return;
  for (uint8_t input : {kCtsOn, kDsrOn, kRingOn, kRlsdOn}) peer_->setInput(input, (inputs & input) != 0);
}

}  // namespace platform::serial
