// The TCP client's waits end at their deadlines, whatever the peer or the resolver does.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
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

// A loopback listener. The kernel completes connections whether it accepts them or not: one it
// never accepts has nobody reading at the far end.
class LoopbackListener {
 public:
  LoopbackListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size);
    ::listen(fd_, 4);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackListener() { ::close(fd_); }
  uint16_t port() const { return port_; }
  int accept() { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }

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
  LoopbackListener listener;
  platform::TcpClient client;
  client.connect("127.0.0.1", listener.port(), 1000);
  // Far more than the socket buffers of both ends hold.
  const std::vector<unsigned char> bytes(64u << 20, 0x55);
  EXPECT_THROW(client.writeAll(bytes.data(), bytes.size(), platform::TcpClient::deadlineAfterMs(50)),
               platform::SocketError);
}

// A client connected to a peer end the test holds.
class LoopbackPair {
 public:
  LoopbackPair() {
    client.connect("127.0.0.1", listener_.port(), 1000);
    peer_ = listener_.accept();
  }
  ~LoopbackPair() {
    if (peer_ >= 0) ::close(peer_);
  }

  // Sends the bytes, then the close when asked, and returns once the client's end has taken them
  // all in (acknowledged them), so that the client's next look finds them.
  void deliver(const std::vector<unsigned char>& bytes, bool close) {
    ASSERT_EQ(::send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    if (close) ::shutdown(peer_, SHUT_WR);
    int unacknowledged = 1;
    for (int waitedMs = 0; waitedMs < 10000 && unacknowledged > 0; ++waitedMs) {
      ASSERT_EQ(::ioctl(peer_, SIOCOUTQ, &unacknowledged), 0);
      if (unacknowledged > 0) ::poll(nullptr, 0, 1);
    }
    ASSERT_EQ(unacknowledged, 0);
  }

  platform::TcpClient client;

 private:
  LoopbackListener listener_;
  int peer_ = -1;
};

TEST(TcpClient, ReadsTakeBytesThatArrivedTogetherInTurn) {
  LoopbackPair pair;
  pair.deliver({1, 2, 3, 4, 5, 6, 7}, false);
  const auto deadline = platform::TcpClient::deadlineAfterMs(1000);
  std::vector<unsigned char> head(3), tail(4);
  pair.client.readExactly(head.data(), head.size(), deadline);
  EXPECT_EQ(pair.client.bytesBuffered(), 4u);
  pair.client.readExactly(tail.data(), tail.size(), deadline);
  EXPECT_EQ(head, (std::vector<unsigned char>{1, 2, 3}));
  EXPECT_EQ(tail, (std::vector<unsigned char>{4, 5, 6, 7}));
  EXPECT_EQ(pair.client.bytesBuffered(), 0u);
}

// Whatever a read has taken in ahead and whatever waits in the socket go; the answer says
// whether the connection still stands.
TEST(TcpClient, DiscardingInputDropsEveryUnreadByteAndFindsAPeerThatClosed) {
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    bool peerCloses;
    bool stands;
  };
  const std::vector<Case> cases = {
      {"nothing sent", {}, false, true},
      {"bytes unread", {1, 2, 3, 4, 5}, false, true},
      {"a close", {}, true, false},
      {"bytes unread, then a close", {1, 2, 3, 4, 5}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackPair pair;
    pair.deliver(c.bytes, c.peerCloses);
    unsigned char first = 0;
    if (!c.bytes.empty()) pair.client.readExactly(&first, 1, platform::TcpClient::deadlineAfterMs(1000));
    EXPECT_EQ(pair.client.discardInput(), c.stands);
    EXPECT_EQ(pair.client.bytesBuffered(), 0u);
    EXPECT_EQ(pair.client.connected(), c.stands);
  }
  EXPECT_FALSE(platform::TcpClient().discardInput()) << "a client that never connected";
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
  LoopbackListener listener;
  platform::TcpClient client;
  client.connect("127.0.0.1", listener.port(), 1000);
  SocketWaitsPassAtOnce clock;
  const uint64_t start = clock.monotonicMs();
  unsigned char byte = 0;
  EXPECT_THROW(client.readExactly(&byte, 1, platform::TcpClient::deadlineAfterMs(60000)), platform::ReadTimeout);
  EXPECT_EQ(60000u, clock.monotonicMs() - start);
  EXPECT_TRUE(client.connected()) << "a read that ran out of time leaves the connection standing";
}

// The owner's terminate request is asked between slices of a long read: the read ends as a
// timeout at the first slice after it, not at its deadline.
TEST(TcpClient, AStopRequestEndsAReadAtItsNextSlice) {
  LoopbackListener listener;
  platform::TcpClient client;
  client.connect("127.0.0.1", listener.port(), 1000);
  SocketWaitsPassAtOnce clock;
  const uint64_t start = clock.monotonicMs();
  client.setStopRequest([&] { return clock.monotonicMs() - start >= 120; });
  unsigned char byte = 0;
  EXPECT_THROW(client.readExactly(&byte, 1, platform::TcpClient::deadlineAfterMs(30000)), platform::ReadTimeout);
  EXPECT_EQ(150u, clock.monotonicMs() - start) << "three slices of " << platform::TcpClient::StopPollMs << " ms";
}

}  // namespace
