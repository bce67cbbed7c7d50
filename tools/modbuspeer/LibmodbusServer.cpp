/*
 * Runs a libmodbus server on one thread, which the constructor starts last and the destructor
 * stops and joins. That thread waits in poll, lets libmodbus read one request and answers it from
 * the register mapping. Other threads reach it in two ways: the lock guards the registers and the
 * count of answers, and two pipes carry the wishes to stop or to drop a connection into the poll.
 * With a listening socket it accepts clients in turn, while a device descriptor is served until
 * the stop.
 */
#include "tools/modbuspeer/LibmodbusServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <modbus/modbus.h>

#include <cerrno>
#include <stdexcept>

namespace modbuspeer {
namespace {

enum class Wake { Readable, Hangup, Stop, Drop };

void drain(int fd) {
  char scratch[16];
  while (::read(fd, scratch, sizeof scratch) > 0) {
  }
}

// Retries only when a signal interrupts the write. A full pipe needs no further byte, since it
// already wakes the poll.
void signal(int fd) {
  const char byte = 1;
  while (::write(fd, &byte, 1) < 0 && errno == EINTR) {
  }
}

// The port in the address is left at 0, so the kernel picks a free one at bind, and getsockname
// reads it back for the caller.
int listenOnLoopback(uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    throw std::runtime_error("the libmodbus server cannot listen on 127.0.0.1");
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

std::unique_ptr<LibmodbusServer> LibmodbusServer::tcp() {
  uint16_t port = 0;
  const int listenFd = listenOnLoopback(port);
  // The context serves for its TCP framing only; the sockets are ours.
  std::unique_ptr<LibmodbusServer> server(new LibmodbusServer(modbus_new_tcp("127.0.0.1", port), listenFd, -1));
  server->port_ = port;
  return server;
}

std::unique_ptr<LibmodbusServer> LibmodbusServer::rtu(int deviceFd, int slave) {
  // The path and line settings only satisfy the constructor of the context: nothing here connects
  // it, and serveConnection hands it the caller's descriptor instead.
  modbus_t* context = modbus_new_rtu("/dev/null", 19200, 'E', 8, 1);
  if (context != nullptr) modbus_set_slave(context, slave);
  return std::unique_ptr<LibmodbusServer>(new LibmodbusServer(context, -1, deviceFd));
}

LibmodbusServer::LibmodbusServer(modbus_t* context, int listenFd, int deviceFd)
    : context_(context),
      mapping_(modbus_mapping_new_start_address(0, 0, 0, 0, FirstRegister, RegisterCount, 0, 0)),
      listenFd_(listenFd),
      deviceFd_(deviceFd) {
  // The pipes must not block, as drain() reads until nothing is left.
  if (context_ == nullptr || mapping_ == nullptr || ::pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0 ||
      ::pipe2(dropPipe_, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::runtime_error("the libmodbus server cannot be set up");
  thread_ = std::thread([this] { serve(); });
}

LibmodbusServer::~LibmodbusServer() {
  signal(stopPipe_[1]);
  // The thread must have ended before the descriptors, context and mapping it uses are released.
  thread_.join();
  for (const int fd : {stopPipe_[0], stopPipe_[1], dropPipe_[0], dropPipe_[1], listenFd_})
    if (fd >= 0) ::close(fd);
  modbus_set_socket(context_, -1);
  modbus_free(context_);
  modbus_mapping_free(mapping_);
}

void LibmodbusServer::setRegisters(uint16_t first, const std::vector<uint16_t>& values) {
  std::lock_guard<std::mutex> guard(lock_);
  // The mapping starts at FirstRegister, so register 0xF010 is at index 16. The whole range must
  // lie within the mapping.
  for (std::size_t i = 0; i < values.size(); ++i) mapping_->tab_registers[first - FirstRegister + i] = values[i];
}

std::vector<uint16_t> LibmodbusServer::registers(uint16_t first, uint16_t count) {
  std::lock_guard<std::mutex> guard(lock_);
  const uint16_t* begin = mapping_->tab_registers + (first - FirstRegister);
  return std::vector<uint16_t>(begin, begin + count);
}

int LibmodbusServer::answered() {
  std::lock_guard<std::mutex> guard(lock_);
  return answered_;
}

void LibmodbusServer::dropConnection() { signal(dropPipe_[1]); }

void LibmodbusServer::serve() {
  if (deviceFd_ >= 0) {
    serveConnection(deviceFd_);
    return;
  }
  for (;;) {
    const int fd = acceptConnection();
    if (fd < 0) return;
    const bool goOn = serveConnection(fd);
    ::close(fd);
    if (!goOn) return;
  }
}

int LibmodbusServer::acceptConnection() {
  if (!waitReadable(listenFd_)) return -1;
  return ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
}

bool LibmodbusServer::serveConnection(int fd) {
  modbus_set_socket(context_, fd);
  uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
  for (;;) {
    if (!waitReadable(fd)) return false;
    const int length = modbus_receive(context_, request);
    if (length > 0) {
      // The lock spans reply and count, so a client that has its reply and then calls answered()
      // finds it counted.
      std::lock_guard<std::mutex> guard(lock_);
      modbus_reply(context_, request, length, mapping_);
      ++answered_;
    } else if (length < 0 && deviceFd_ < 0) {
      return true;  // the client left, or its stream can no longer be framed
    }
  }
}

bool LibmodbusServer::waitReadable(int fd) {
  int timeoutMs = -1;
  for (;;) {
    // A drop asked for before the connection was accepted waits for it.
    const bool droppable = deviceFd_ < 0 && fd != listenFd_;
    pollfd entries[3] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}, {dropPipe_[0], POLLIN, 0}};
    if (::poll(entries, droppable ? 3 : 2, timeoutMs) < 0 && errno != EINTR) return false;
    // The stop byte is never drained, so each later wait ends here too.
    if (entries[1].revents != 0) return false;
    if (droppable && entries[2].revents != 0) {
      // Several drops asked for meanwhile merge into one. The shutdown makes the next poll report
      // the socket, and the failing receive then ends the connection.
      drain(dropPipe_[0]);
      ::shutdown(fd, SHUT_RDWR);
    }
    const bool hungUp = (entries[0].revents & (POLLHUP | POLLERR)) != 0;
    if (deviceFd_ < 0 && (hungUp || (entries[0].revents & POLLIN))) return true;
    if (deviceFd_ >= 0 && !hungUp && (entries[0].revents & POLLIN)) return true;
    // A pty whose other side nobody holds open reports a hang-up until someone opens it: look
    // again now and then instead of spinning.
    timeoutMs = hungUp ? 10 : -1;
  }
}

}  // namespace modbuspeer
