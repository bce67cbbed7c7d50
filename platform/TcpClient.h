#pragma once
// A blocking TCP client over POSIX sockets: timed connect, reads bounded by a deadline, whole
// writes. Failures are exceptions of two kinds, because callers treat a read that ran out of
// time differently from a broken connection. Deadlines are on the program's clock.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

struct addrinfo;

namespace platform {

// The connection is broken or could not be made; a peer that closes counts as well.
class SocketError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes asked for did not arrive before the deadline; the connection stands.
class ReadTimeout : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TcpClient {
 public:
  // Milliseconds of platform::clock().monotonicMs().
  using Deadline = uint64_t;
  // getaddrinfo's signature: a test puts a resolver that does not answer in its place.
  using Resolver = int (*)(const char* node, const char* service, const addrinfo* hints, addrinfo** found);

  TcpClient();
  explicit TcpClient(Resolver resolver) : resolver_(resolver) {}
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  static Deadline deadlineAfterMs(uint32_t ms);

  // Asked at least every StopPollMs while a read waits: true ends the wait as a read timeout, so
  // that a job asked to end does not sit out a long reply timeout.
  void setStopRequest(std::function<bool()> stopRequested) { stopRequested_ = std::move(stopRequested); }
  static constexpr uint32_t StopPollMs = 50;

  // Any previous connection is closed first. The host is a dotted address or a name; its look-up
  // counts against the timeout, so a resolver that does not answer cannot hold the caller longer.
  void connect(const std::string& host, uint16_t port, uint32_t timeoutMs);
  // Open, and not known to be closed by the peer with nothing left to read.
  bool connected() const;
  void disconnect();

  // A peer that stops reading fills the socket's buffer: the write gives up at the deadline.
  void writeAll(const unsigned char* bytes, std::size_t count, Deadline deadline);
  // Takes whatever has arrived, up to a buffer's worth, in one receive: a short reply is read
  // whole by its first read, and the next read finds the rest here.
  void readExactly(unsigned char* into, std::size_t count, Deadline deadline);
  std::size_t bytesBuffered() const;
  // Drops whatever has arrived and not been read. False when the connection does not stand:
  // never made, closed here, or closed or broken by the peer; one receive finds both out.
  bool discardInput();

 private:
  // Several of the largest Modbus frames (260 bytes).
  static constexpr std::size_t ReadAheadSize = 1024;

  void requireOpen() const;
  // Waits until the socket is readable; false when the deadline passed first.
  bool waitReadable(Deadline deadline) const;
  // One receive into the read-ahead, which must be empty; nothing when none has arrived.
  void receiveAhead();
  std::size_t takeAhead(unsigned char* into, std::size_t count);

  Resolver resolver_;
  std::function<bool()> stopRequested_;
  int fd_ = -1;
  std::array<unsigned char, ReadAheadSize> ahead_;
  std::size_t aheadBegin_ = 0;
  std::size_t aheadEnd_ = 0;
};

}  // namespace platform
