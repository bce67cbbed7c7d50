/*
 * Connects, writes and reads over a non-blocking socket and does the waiting in poll, so that a
 * deadline can bound it. connect resolves the host on a helper thread, then tries the addresses in
 * turn with the time that is left. Incoming bytes pass through ahead_: receiveAhead fills it,
 * takeAhead hands them out, and aheadBegin_ and aheadEnd_ mark the part not yet taken. writeAll
 * and readExactly need a connection made first and throw SocketError without one.
 */
#include "platform/TcpClient.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/Clock.h"

namespace platform {
namespace {

// The comparison comes before the subtraction because the values are unsigned: a deadline already
// past would otherwise wrap to a huge wait.
uint32_t remainingMs(TcpClient::Deadline deadline) {
  const uint64_t now = clock().monotonicMs();
  return deadline <= now ? 0 : static_cast<uint32_t>(std::min<uint64_t>(deadline - now, INT_MAX));
}

// Waits for the events until the deadline; 0 when it passed first.
short pollUntil(int fd, short events, TcpClient::Deadline deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    // The time left is worked out afresh in each round, so a signal that interrupts the wait does
    // not lengthen it.
    const int ready = clock().pollFd(entry, remainingMs(deadline));
    if (ready > 0) return entry.revents;
    if (ready == 0) return 0;
    if (errno != EINTR) throw SocketError(std::strerror(errno));
  }
}

std::string errnoText(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

struct AddressListDeleter {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListDeleter>;

// The look-up runs on a thread of its own so that the caller can stop waiting at the deadline;
// a look-up still running then finishes in the background and frees what it found.
struct LookUp {
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  int rc = EAI_AGAIN;
  AddressList found;
};

AddressList resolve(TcpClient::Resolver resolver, const std::string& host, uint16_t port,
                    TcpClient::Deadline deadline) {
  // Owned by this function and the thread together, so whichever finishes last frees it. The
  // thread also keeps its own copies of host and port, since the caller's strings may be gone when
  // a late look-up uses them.
  auto lookUp = std::make_shared<LookUp>();
  std::thread([lookUp, resolver, host, port] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = resolver(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    std::lock_guard<std::mutex> guard(lookUp->lock);
    lookUp->rc = rc;
    lookUp->found.reset(rc == 0 ? found : nullptr);
    lookUp->finished = true;
    lookUp->done.notify_all();
  }).detach();
  std::unique_lock<std::mutex> guard(lookUp->lock);
  if (!lookUp->done.wait_for(guard, std::chrono::milliseconds(remainingMs(deadline)), [&] { return lookUp->finished; }))
    throw SocketError(host + ": name look-up timed out");
  if (lookUp->rc != 0) throw SocketError(host + ": " + ::gai_strerror(lookUp->rc));
  return std::move(lookUp->found);
}

// A non-blocking socket connected to the address, or -1 with the failure's errno in `error`.
int connectOne(const addrinfo& address, TcpClient::Deadline deadline, int& error) {
  const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  error = 0;
  if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    error = errno;
    if (error == EINPROGRESS) {
      error = pollUntil(fd, POLLOUT, deadline) == 0 ? ETIMEDOUT : 0;
      socklen_t size = sizeof error;
      // Writable means that the attempt has ended, not that it succeeded: SO_ERROR gives the
      // outcome, 0 or the errno of the failure.
      if (error == 0) ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    }
  }
  if (error != 0) {
    ::close(fd);
    return -1;
  }
  // Requests are single small writes: send each at once.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

}  // namespace

TcpClient::TcpClient() : resolver_(::getaddrinfo) {}

TcpClient::~TcpClient() { disconnect(); }

TcpClient::Deadline TcpClient::deadlineAfterMs(uint32_t ms) { return clock().monotonicMs() + ms; }

void TcpClient::connect(const std::string& host, uint16_t port, uint32_t timeoutMs) {
  disconnect();
  const Deadline deadline = deadlineAfterMs(timeoutMs);
  const AddressList addresses = resolve(resolver_, host, port, deadline);
  // This value is reported only if the list holds no address; otherwise the last address tried
  // sets the error. All addresses share one deadline: with a timeout of 1000 ms, a first address
  // that fails after 700 leaves 300 for the rest.
  int error = ETIMEDOUT;
  for (const addrinfo* address = addresses.get(); address != nullptr && fd_ < 0; address = address->ai_next)
    fd_ = connectOne(*address, deadline, error);
  if (fd_ < 0) throw SocketError(errnoText("connect", error));
}

bool TcpClient::connected() const {
  if (fd_ < 0) return false;
  pollfd entry{fd_, POLLIN | POLLRDHUP, 0};
  if (::poll(&entry, 1, 0) <= 0) return true;
  if (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
  // A peer that has closed its sending side may have left bytes behind, here or in the kernel, and
  // the connection counts until they are read.
  return !(entry.revents & POLLRDHUP) || bytesBuffered() > 0;
}

void TcpClient::disconnect() {
  // Bytes left from the old connection must not answer the first read on the next one.
  aheadBegin_ = aheadEnd_ = 0;
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

void TcpClient::writeAll(const unsigned char* bytes, std::size_t count, Deadline deadline) {
  requireOpen();
  std::size_t done = 0;
  while (done < count) {
    // MSG_NOSIGNAL makes a broken connection an error here instead of a SIGPIPE, which by default
    // ends the process. A send may take only part of the bytes, so done moves on by what was
    // accepted; a later timeout can therefore leave a part already sent.
    const ssize_t n = ::send(fd_, bytes + done, count - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (pollUntil(fd_, POLLOUT, deadline) == 0) throw SocketError("send timed out");
    } else if (errno != EINTR) {
      throw SocketError(errnoText("send", errno));
    }
  }
}

void TcpClient::readExactly(unsigned char* into, std::size_t count, Deadline deadline) {
  requireOpen();
  std::size_t done = takeAhead(into, count);
  // A reply is seldom there the moment its request has left: wait first, then receive.
  while (done < count) {
    if (!waitReadable(deadline)) throw ReadTimeout("Read timed out");
    // This may bring nothing, or fewer bytes than are missing; the loop then waits again under the
    // same deadline.
    receiveAhead();
    done += takeAhead(into + done, count - done);
  }
}

std::size_t TcpClient::bytesBuffered() const {
  int count = 0;
  if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &count) != 0 || count < 0) return aheadEnd_ - aheadBegin_;
  return aheadEnd_ - aheadBegin_ + static_cast<std::size_t>(count);
}

// Uses ahead_ as scratch space and leaves both marks at 0, so nothing received here is handed out
// later. Running dry (EAGAIN) is the ending that returns true.
bool TcpClient::discardInput() {
  aheadBegin_ = aheadEnd_ = 0;
  while (fd_ >= 0) {
    const ssize_t n = ::recv(fd_, ahead_.data(), ahead_.size(), MSG_DONTWAIT);
    if (n == 0) return false;
    if (n < 0 && errno != EINTR) return errno == EAGAIN || errno == EWOULDBLOCK;
  }
  return false;
}

void TcpClient::requireOpen() const {
  if (fd_ < 0) throw SocketError("Not connected");
}

bool TcpClient::waitReadable(Deadline deadline) const {
  if (!stopRequested_) return pollUntil(fd_, POLLIN, deadline) != 0;
  while (!stopRequested_()) {
    // Waits in slices so that the stop request is asked between them: with 120 ms left, the waits
    // are about 50, 50 and 20 ms. A stop already requested ends the read before the socket is
    // looked at, even if data is there.
    if (pollUntil(fd_, POLLIN, std::min(deadline, deadlineAfterMs(StopPollMs))) != 0) return true;
    if (clock().monotonicMs() >= deadline) return false;
  }
  return false;
}

// readExactly comes here only after takeAhead fell short, which means the buffer is drained, so
// filling it from the start loses nothing.
void TcpClient::receiveAhead() {
  const ssize_t n = ::recv(fd_, ahead_.data(), ahead_.size(), MSG_DONTWAIT);
  if (n > 0) {
    aheadBegin_ = 0;
    aheadEnd_ = static_cast<std::size_t>(n);
  } else if (n == 0) {
    throw SocketError("Connection closed by the peer");
  } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    throw SocketError(errnoText("recv", errno));
  }
}

// Never waits and may return less than count, even 0. After a receive of 8 bytes, a request for 3
// moves aheadBegin_ to 3, and a following request for 5 is met without touching the socket.
std::size_t TcpClient::takeAhead(unsigned char* into, std::size_t count) {
  const std::size_t taken = std::min(count, aheadEnd_ - aheadBegin_);
  std::copy_n(ahead_.data() + aheadBegin_, taken, into);
  aheadBegin_ += taken;
  return taken;
}

}  // namespace platform
