/*
 * Serves Modbus TCP clients from a poll loop without a thread of its own. addPollFds() lists the
 * descriptors, handle() accepts or serves those that reported something, and tick() sends answers
 * held back for a delay. The listener and the clients share one libmodbus context: serve() lends
 * it a client's socket for a single request and then takes it back.
 */
#include "tools/ctrlsim/sim/TcpServer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include <modbus/modbus.h>

#include "platform/Clock.h"

namespace ctrlsim {
namespace {

void sendAll(int fd, const bVect& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a vanished peer
    // an error here instead of a SIGPIPE that would end the process.
    ssize_t put = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (put <= 0) return;
    done += static_cast<size_t>(put);
  }
}

}  // namespace

TcpServer::TcpServer(uint16_t port) {
  context_ = modbus_new_tcp("127.0.0.1", port);
  if (!context_) throw std::runtime_error("libmodbus could not create a TCP context");
  // The 8 is the queue of connections not yet accepted, not a limit on clients.
  listener_ = modbus_tcp_listen(context_, 8);
  if (listener_ < 0) throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + modbus_strerror(errno));
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

TcpServer::~TcpServer() {
  dropClients();
  // The context must not keep a descriptor that dropClients() has just closed.
  modbus_set_socket(context_, -1);
  ::close(listener_);
  modbus_free(context_);
}

void TcpServer::addPollFds(std::vector<pollfd>& fds) const {
  fds.push_back({listener_, POLLIN, 0});
  for (const Client& client : clients_) fds.push_back({client.fd, POLLIN, 0});
}

void TcpServer::handle(const std::vector<pollfd>& fds, Controller& controller) {
  for (const pollfd& fd : fds) {
    if (!fd.revents) continue;
    if (fd.fd == listener_) {
      accept(controller);
      continue;
    }
    // Looked up by descriptor, as erasing a client shifts the positions of those behind it.
    auto client = std::find_if(clients_.begin(), clients_.end(), [&fd](const Client& c) { return c.fd == fd.fd; });
    if (client != clients_.end() && !serve(*client, controller)) {
      ::close(client->fd);
      clients_.erase(client);
      controller.transcript().note("TCP connection closed");
    }
  }
}

void TcpServer::accept(Controller& controller) {
  // The call takes a pointer, so it gets a copy and listener_ keeps its value.
  int listener = listener_;
  int fd = modbus_tcp_accept(context_, &listener);
  if (fd < 0) return;
  if (controller.restarting()) {
    ::close(fd);
    return;
  }
  clients_.push_back({fd, {}});
  controller.transcript().note("TCP connection accepted");
}

// False when the client has gone or sent what is no Modbus TCP request.
bool TcpServer::serve(Client& client, Controller& controller) {
  uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
  modbus_set_socket(context_, client.fd);
  int length = modbus_receive(context_, request);
  modbus_set_socket(context_, -1);
  if (length <= 0) return false;
  Controller::TcpAnswer answer = controller.answerTcp(bVect(request, request + length));
  if (answer.bytes.empty()) return true;
  // An answer without delay still queues behind waiting ones, so answers keep the order of their
  // requests. One due at 1500 ms holds back a later one due at 1010 ms, since tick() looks only at
  // the front.
  if (answer.delayMs == 0 && client.delayed.empty()) {
    sendAll(client.fd, answer.bytes);
    return true;
  }
  client.delayed.push_back({platform::clock().monotonicMs() + answer.delayMs, answer.bytes});
  return true;
}

void TcpServer::tick(Controller& controller) {
  if (controller.restarting()) return dropClients();
  uint64_t now = platform::clock().monotonicMs();
  for (Client& client : clients_) {
    while (!client.delayed.empty() && client.delayed.front().dueMs <= now) {
      sendAll(client.fd, client.delayed.front().bytes);
      client.delayed.pop_front();
    }
  }
}

void TcpServer::dropClients() {
  for (const Client& client : clients_) ::close(client.fd);
  clients_.clear();
}

}  // namespace ctrlsim
