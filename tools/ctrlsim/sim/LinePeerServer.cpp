/*
 * Runs a non-blocking Unix socket server inside the caller's poll loop: addPollFds lists the
 * descriptors, and handle then takes the same list with its results. Newline-ended requests are
 * parsed and passed to the line peer, and each gets one answer. In the other direction, the peer's
 * input hook raises an atomic flag, and the next handle call sends the new inputs to all clients.
 */
#include "tools/ctrlsim/sim/LinePeerServer.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "platform/serial/SimulatorLink.h"

namespace ctrlsim {

namespace ps = platform::serial;

LinePeerServer::LinePeerServer(std::string socketPath, std::shared_ptr<ps::LinePeer> peer,
                               std::function<void()> portComing)
    : path_(std::move(socketPath)), peer_(std::move(peer)), portComing_(std::move(portComing)) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path's terminating zero must fit as well, so a length equal to the array size is already
  // too long.
  if (path_.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + path_);
  std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ::unlink(path_.c_str());
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 4) != 0) {
    if (listener_ >= 0) ::close(listener_);
    throw std::runtime_error("cannot listen at " + path_ + ": " + std::strerror(errno));
  }
  // Set last, so a constructor that throws leaves no hook pointing at a dead object. The hook only
  // raises the flag and does no socket work itself.
  peer_->setInputHook([this] { inputsChanged_ = true; });
}

LinePeerServer::~LinePeerServer() {
  // The hook captures this, so it goes before anything it belongs to is torn down.
  peer_->setInputHook(nullptr);
  for (const Client& client : clients_) ::close(client.fd);
  ::close(listener_);
  ::unlink(path_.c_str());
}

void LinePeerServer::addPollFds(std::vector<pollfd>& fds) const {
  // handle relies on this order: the listener at index 0 and client i at index i + 1.
  fds.push_back({listener_, POLLIN, 0});
  for (const Client& client : clients_) fds.push_back({client.fd, POLLIN, 0});
}

void LinePeerServer::handle(const std::vector<pollfd>& fds) {
  // The clients polled are those before any accepted now, in the same order.
  for (size_t i = clients_.size(); i-- > 0;) {
    // Walking backwards keeps the lower indices matched to their poll entries when a client is
    // erased.
    bool ready = i + 1 < fds.size() && fds[i + 1].revents != 0;
    if (ready && !serve(clients_[i])) {
      const bool port = clients_[i].port;
      ::close(clients_[i].fd);
      clients_.erase(clients_.begin() + static_cast<long>(i));
      if (port) peer_->recordClose();
    }
  }
  if (!fds.empty() && fds[0].revents) accept();
  // The flag is cleared before sending, so a change that arrives meanwhile raises it again for the
  // next call.
  if (inputsChanged_.exchange(false))
    for (const Client& client : clients_) sendInputs(client.fd);
}

void LinePeerServer::accept() {
  int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  clients_.push_back({fd, {}, false});
  sendInputs(fd);
}

// False when the client has gone.
bool LinePeerServer::serve(Client& client) {
  char buffer[256];
  ssize_t got = ::recv(client.fd, buffer, sizeof buffer, 0);
  // Zero bytes means the other end closed. EAGAIN and EINTR only mean nothing was read this time,
  // so the client stays.
  if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return false;
  if (got > 0) client.pending.append(buffer, static_cast<size_t>(got));
  // One read may bring several requests or part of one; an unfinished line stays in pending until
  // its newline comes.
  for (size_t end = client.pending.find('\n'); end != std::string::npos; end = client.pending.find('\n')) {
    ps::ParsedRequest request = ps::parseRequestLine(client.pending.substr(0, end));
    client.pending.erase(0, end + 1);
    if (!client.port && portComing_) portComing_();
    client.port = true;
    if (request.line) peer_->record(request.line->signal, request.line->on);
    if (request.settings) peer_->recordSettings(*request.settings);
    // Built after the peer has recorded the request, so the client's OK follows the change it
    // asked for.
    const std::string answer = request.heldOutput ? ps::heldOutputAnswer(peer_->heldOutput()) : "OK\n";
    ::send(client.fd, answer.data(), answer.size(), MSG_NOSIGNAL);
  }
  return true;
}

void LinePeerServer::sendInputs(int fd) {
  // A new client gets this line right after it is accepted, so it starts from the current inputs
  // without waiting for a change.
  std::string line = "INPUTS " + std::to_string(peer_->inputs()) + "\n";
  ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
}

}  // namespace ctrlsim
