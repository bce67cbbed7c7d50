/*
 * Runs a loopback TCP listener on a thread of its own and turns the byte stream of the current
 * connection into whole request frames for a test's script. run() polls the stop pipe, the
 * listener and the connection; serve() adds what arrived to a buffer, and takeRequest() cuts
 * frames off its front, records them and calls the script on that same thread. The test's thread
 * reads the connection count and the recorded requests under lock_. The destructor wakes the loop
 * through the pipe and joins it before any descriptor it polls is closed.
 */
#include "links/modbus/support/ScriptedTcpPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "links/modbus/ModbusBytes.h"

namespace modbustest {
namespace {

// Transaction id, protocol id and length take two bytes each, the unit id one.
constexpr std::size_t HeaderSize = 7;

using MODBUS::appendWord;
using MODBUS::wordAt;

bool sameAddress(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

// The descriptor in this process of the socket at the other end of `fd`, or -1.
int otherEnd(int fd) {
  sockaddr_in local{};
  sockaddr_in remote{};
  socklen_t size = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0) return -1;
  size = sizeof remote;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &size) != 0) return -1;
  // Numbers that are closed or no IPv4 socket are passed over; a client descriptor of 1024 or
  // above is not found.
  for (int candidate = 0; candidate < 1024; ++candidate) {
    sockaddr_in theirLocal{};
    sockaddr_in theirRemote{};
    size = sizeof theirLocal;
    if (::getsockname(candidate, reinterpret_cast<sockaddr*>(&theirLocal), &size) != 0 ||
        size != sizeof theirLocal || theirLocal.sin_family != AF_INET)
      continue;
    size = sizeof theirRemote;
    if (::getpeername(candidate, reinterpret_cast<sockaddr*>(&theirRemote), &size) != 0) continue;
    // The two ends of one connection hold the same address pair crossed over.
    if (sameAddress(theirLocal, remote) && sameAddress(theirRemote, local)) return candidate;
  }
  return -1;
}

}  // namespace

void ScriptedTcpPeer::Connection::send(const bVect& bytes) {
  // Without MSG_NOSIGNAL, sending to a client that has already closed would raise SIGPIPE and end
  // the test process.
  if (fd_ >= 0) ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// Everything sent is acknowledged (so it sits in the client's receive queue or has been read)
// and the client's receive queue is empty.
bool ScriptedTcpPeer::Connection::awaitClientRead() const {
  const int client = otherEnd(fd_);
  if (client < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::chrono::steady_clock::now() < deadline) {
    int unacknowledged = 0;
    int unread = 0;
    // The send queue is asked first: once it is empty the bytes have reached the client, so the
    // later look at its receive queue cannot miss any still on their way.
    if (::ioctl(fd_, SIOCOUTQ, &unacknowledged) != 0 || ::ioctl(client, FIONREAD, &unread) != 0) return false;
    if (unacknowledged == 0 && unread == 0) return true;
    ::poll(nullptr, 0, 1);
  }
  return false;
}

void ScriptedTcpPeer::Connection::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool ScriptedTcpPeer::Connection::closeOnceDelivered() {
  if (fd_ < 0 || ::shutdown(fd_, SHUT_WR) != 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  // Starts above zero so that a failing first ioctl is reported as not delivered. The FIN occupies
  // a sequence number too, so zero also means that the client's end has taken in the close.
  int unacknowledged = 1;
  while (::ioctl(fd_, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0 &&
         std::chrono::steady_clock::now() < deadline)
    ::poll(nullptr, 0, 1);
  close();
  return unacknowledged == 0;
}

ScriptedTcpPeer::ScriptedTcpPeer(Script script) : script_(std::move(script)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  // The port stays 0, so the kernel picks a free one, which getsockname then reads back.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listenFd_, 4) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      ::pipe2(stopPipe_, O_CLOEXEC) != 0)
    throw std::runtime_error("the scripted peer cannot listen");
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { run(); });
}

ScriptedTcpPeer::~ScriptedTcpPeer() {
  const char byte = 1;
  (void)!::write(stopPipe_[1], &byte, 1);
  thread_.join();
  for (const int fd : {listenFd_, stopPipe_[0], stopPipe_[1]}) ::close(fd);
}

int ScriptedTcpPeer::connections() {
  std::lock_guard<std::mutex> guard(lock_);
  return connections_;
}

std::vector<bVect> ScriptedTcpPeer::requests() {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

bVect ScriptedTcpPeer::reply(uint16_t transactionId, const bVect& pdu) {
  bVect frame;
  appendWord(frame, transactionId);
  appendWord(frame, 0);
  // The pdu starts with the unit id, which the length field counts, so its size fits as it is.
  appendWord(frame, static_cast<uint16_t>(pdu.size()));
  frame << pdu;
  return frame;
}

uint16_t ScriptedTcpPeer::transactionId(const bVect& request) { return wordAt(request, 0); }

// Needs a request of at least 12 bytes.
bVect ScriptedTcpPeer::cannedReply(const bVect& request) {
  // Writes echo unit, function, address and value or quantity.
  bVect pdu(request.begin() + 6, request.begin() + 12);
  if (request[7] == 0x03) {
    // Two registers give a byte count of 4 and a pdu of 2 + 1 + 4 = 7 bytes.
    const uint16_t count = wordAt(request, 10);
    pdu.resize(2);
    pdu << static_cast<unsigned char>(2 * count);
    pdu.resize(pdu.size() + 2 * count);
  }
  return replyTo(request, pdu);
}

void ScriptedTcpPeer::run() {
  Connection connection(-1);
  bVect pending;
  for (;;) {
    pollfd entries[3] = {{stopPipe_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}, {connection.fd(), POLLIN, 0}};
    // After an interrupted wait the revents are still the zeros set above, so the pass does
    // nothing and polls again.
    if (::poll(entries, connection.open() ? 3 : 2, -1) < 0 && errno != EINTR) break;
    if (entries[0].revents != 0) break;
    if (entries[1].revents != 0) {
      connection.close();
      connection = Connection(::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC));
      // Half a request from the old connection must not be joined to the new one's bytes.
      pending.clear();
      std::lock_guard<std::mutex> guard(lock_);
      ++connections_;
    } else if (connection.open() && entries[2].revents != 0) {
      serve(connection, pending);
    }
  }
  connection.close();
}

void ScriptedTcpPeer::serve(Connection& connection, bVect& pending) {
  unsigned char buffer[512];
  const ssize_t n = ::recv(connection.fd(), buffer, sizeof buffer, 0);
  if (n <= 0) {
    connection.close();
    return;
  }
  pending.insert(pending.end(), buffer, buffer + n);
  // One read can bring several requests; a script that closes the connection leaves the rest
  // unserved.
  while (connection.open() && takeRequest(connection, pending)) {
  }
}

// Hands the first whole request in `pending` to the script; false when none is whole yet.
bool ScriptedTcpPeer::takeRequest(Connection& connection, bVect& pending) {
  if (pending.size() < HeaderSize) return false;
  // The length at offset 4 counts from the unit id on: a value of 6 makes a frame of 6 + 6 = 12
  // bytes.
  const std::size_t size = HeaderSize - 1 + wordAt(pending, 4);
  if (pending.size() < size) return false;
  const bVect request(pending.begin(), pending.begin() + size);
  pending.erase(pending.begin(), pending.begin() + size);
  int number = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    number = static_cast<int>(requests_.size());
    requests_.push_back(request);
  }
  // Called with lock_ released, so the script may itself call requests() or connections() without
  // a deadlock.
  script_(connection, request, number);
  return true;
}

}  // namespace modbustest
