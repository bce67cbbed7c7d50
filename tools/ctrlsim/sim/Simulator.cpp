#include "tools/ctrlsim/sim/Simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace ctrlsim {
namespace {

// The loop's pace when nothing happens: silences and delayed replies are judged this finely.
constexpr int kTickMs = 2;

}  // namespace

Simulator::Simulator(Profile profile, Faults faults, const SimulatorOptions& options)
    : controller_(std::move(profile), std::move(faults), line_) {
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot create the simulator's wake-up pipe");
  controller_.setStrict(options.strict);
  if (options.pty) {
    line_.pty = std::make_unique<PtyLine>();
    line_.pty->pace(options.paceBaud, options.paceBitsPerChar);
    controller_.portClosed();
  }
  if (options.tcpPort >= 0) tcp_ = std::make_unique<TcpServer>(static_cast<uint16_t>(options.tcpPort));
  if (options.startInBootRom) controller_.startInBootRom();
}

Simulator::~Simulator() {
  ::close(wake_[0]);
  ::close(wake_[1]);
}

std::string Simulator::ptyPath() const {
  std::lock_guard<std::mutex> guard(lock_);
  return line_.pty ? line_.pty->path() : std::string();
}

void Simulator::onNewPtyPath(std::function<void(const std::string&)> listener) {
  std::lock_guard<std::mutex> guard(lock_);
  if (line_.pty) line_.pty->onNewPath(std::move(listener));
}

void Simulator::stop() {
  const char byte = 1;
  ssize_t ignored = ::write(wake_[1], &byte, 1);
  (void)ignored;
}

void Simulator::run() {
  for (;;) {
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}};
    // While the host has the pty closed its master reports a hang-up at once: it is then
    // looked at once per tick instead of being waited on.
    bool watchPty = line_.pty && line_.pty->fd() >= 0 && hostOpen_;
    if (watchPty) fds.push_back({line_.pty->fd(), POLLIN, 0});
    size_t tcpFrom = fds.size();
    if (tcp_) tcp_->addPollFds(fds);
    poll(fds.data(), fds.size(), kTickMs);
    if (fds[0].revents) return;
    std::lock_guard<std::mutex> guard(lock_);
    servePty();
    if (tcp_) tcp_->handle(std::vector<pollfd>(fds.begin() + static_cast<long>(tcpFrom), fds.end()), controller_);
    controller_.tick();
    if (tcp_) tcp_->tick(controller_);
    if (line_.pty) line_.pty->flush();
  }
}

void Simulator::servePty() {
  if (!line_.pty) return;
  // What the host wrote before it closed the port is still read, then the close is reported.
  if (hostOpen_ || line_.pty->pending()) controller_.receive(line_.pty->receive());
  bool open = line_.pty->hostHasItOpen();
  if (open == hostOpen_) return;
  hostOpen_ = open;
  if (open) controller_.portOpened();
  else controller_.portClosed();
}

RunningSimulator::RunningSimulator(Profile profile, Faults faults, const SimulatorOptions& options)
    : simulator_(std::make_unique<Simulator>(std::move(profile), std::move(faults), options)),
      thread_([this] { simulator_->run(); }) {}

RunningSimulator::~RunningSimulator() {
  simulator_->stop();
  thread_.join();
}

}  // namespace ctrlsim
