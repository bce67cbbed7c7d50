// The TCP client's waits end at their deadlines, whatever the peer or the resolver does.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/Clock.h"
#include "platform/TcpClient.h"

namespace {

// A resolver that answers only when the test lets it.
struct HeldResolver {
  static inline std::mutex lock;
  static inline std::condition_variable released;
  static inline bool open = false;

  static int resolve(const char* node, const char* service, const addrinfo* hints, addrinfo** found) {
    std::unique_lock<std::mutex> guard(lock);
    released.wait(guard, [] { return open; });
    return ::getaddrinfo(node, service, hints, found);
  }
  static void release() {
    std::lock_guard<std::mutex> guard(lock);
    open = true;
    released.notify_all();
  }
};

// A loopback listener that never accepts: the kernel completes connections, nobody reads.
class DeafListener {
 public:
  DeafListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size);
    ::listen(fd_, 4);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~DeafListener() { ::close(fd_); }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

TEST(TcpClient, AResolverThatDoesNotAnswerCostsNoMoreThanTheConnectTimeout) {
  platform::TcpClient client(HeldResolver::resolve);
  try {
    client.connect("controller.example", 502, 50);
    ADD_FAILURE() << "the connect returned without a resolver answer";
  } catch (const platform::SocketError& error) {
    EXPECT_STREQ("controller.example: name look-up timed out", error.what());
  }
  EXPECT_FALSE(client.connected());
  HeldResolver::release();
}

TEST(TcpClient, AWriteToAPeerThatStopsReadingEndsAtItsDeadline) {
  DeafListener listener;
  platform::TcpClient client;
  client.connect("127.0.0.1", listener.port(), 1000);
  // Far more than the socket buffers of both ends hold.
  const std::vector<unsigned char> bytes(64u << 20, 0x55);
  EXPECT_THROW(client.writeAll(bytes.data(), bytes.size(), platform::TcpClient::deadlineAfterMs(50)),
               platform::SocketError);
}

// A virtual clock on which every wait for a socket runs its whole time at once.
class SocketWaitsPassAtOnce : public platform::VirtualClock {
 public:
  SocketWaitsPassAtOnce() { platform::setClock(this); }
  ~SocketWaitsPassAtOnce() override { platform::setClock(nullptr); }
  int pollFd(pollfd& entry, uint32_t ms) override {
    const int ready = Clock::pollFd(entry, 0);
    if (ready == 0) advanceMs(ms);
    return ready;
  }
};

TEST(TcpClient, AReadWaitsOnTheProgramsClock) {
  DeafListener listener;
  platform::TcpClient client;
  client.connect("127.0.0.1", listener.port(), 1000);
  SocketWaitsPassAtOnce clock;
  const uint64_t start = clock.monotonicMs();
  unsigned char byte = 0;
  EXPECT_THROW(client.readExactly(&byte, 1, platform::TcpClient::deadlineAfterMs(60000)), platform::ReadTimeout);
  EXPECT_EQ(60000u, clock.monotonicMs() - start);
  EXPECT_TRUE(client.connected()) << "a read that ran out of time leaves the connection standing";
}

}  // namespace
