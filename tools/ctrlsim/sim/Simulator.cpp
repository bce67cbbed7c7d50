#include "tools/ctrlsim/sim/Simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace ctrlsim {
namespace {

// The loop's pace when nothing happens: silences and delayed replies are judged this finely.
constexpr uint64_t kTickUs = 2000;
// How late a timed wake-up may come, a virtual machine's included.
constexpr uint64_t kWakeLateUs = 50;

timespec fromUs(uint64_t us) {
  return timespec{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000 * 1000)};
}

}  // namespace

Simulator::Simulator(Profile profile, Faults faults, const SimulatorOptions& options)
    : controller_(std::move(profile), std::move(faults), line_) {
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot create the simulator's wake-up pipe");
  controller_.setStrict(options.strict);
  line_.usb = options.usb;
  if (options.pty || options.ptyMaster >= 0) {
    line_.pty = options.ptyMaster >= 0 ? std::make_unique<PtyLine>(options.ptyMaster, options.ptyNode) : std::make_unique<PtyLine>();
    line_.pty->pace(options.paceBaud, options.paceBitsPerChar);
    controller_.portClosed();
    attachLinePeer(line_.pty->path());
    // A device on USB that takes bytes slower than they come holds them back in the host's queue
    // (the bus's flow control); a UART carries them at the port's rate, whatever the controller
    // makes of them.
    if (options.usb) peer_->setHeldOutputSource([this] { return heldFromHost(); });
    line_.pty->onNewPath([this](const std::string& path) {
      attachLinePeer(path);
      if (newPathListener_) newPathListener_(path);
    });
  }
  if (options.device) {
    line_.device = options.device;
    controller_.portClosed();
    listenTo(options.device->sharedLinePeer());
  }
  if (!options.linePeerSocket.empty() && peer_)
    linePeerServer_ = std::make_unique<LinePeerServer>(options.linePeerSocket, peer_, [this] { onPortComing(); });
  if (options.tcpPort >= 0) tcp_ = std::make_unique<TcpServer>(static_cast<uint16_t>(options.tcpPort));
  if (options.startInBootRom) controller_.startInBootRom();
  hostSignal_ = options.hostSignal;
  if (hostSignal_) watchForHostSignal();
}

Simulator::~Simulator() {
  if (peer_) {
    peer_->setObserver(nullptr);
    peer_->setSettingsObserver(nullptr);
    peer_->setHeldOutputSource(nullptr);
  }
  if (!peerPath_.empty()) platform::serial::detachLinePeer(peerPath_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

std::string Simulator::ptyPath() const {
  std::lock_guard<std::mutex> guard(lock_);
  return line_.pty ? line_.pty->path() : std::string();
}

void Simulator::onNewPtyPath(std::function<void(const std::string&)> listener) {
  std::lock_guard<std::mutex> guard(lock_);
  newPathListener_ = std::move(listener);
}

void Simulator::listenTo(std::shared_ptr<platform::serial::LinePeer> peer) {
  peer_ = std::move(peer);
  peer_->setObserver([this](const platform::serial::LineEvent& event) { onLineEvent(event); });
  peer_->setSettingsObserver([this](const platform::serial::DeviceControlBlock& dcb) { onLineSettings(dcb); });
  peer_->setCloseObserver([this] { onPortClosed(); });
}

void Simulator::attachLinePeer(const std::string& path) {
  if (peer_) platform::serial::detachLinePeer(peerPath_);
  else listenTo(std::make_shared<platform::serial::LinePeer>());
  peerPath_ = path;
  if (!path.empty()) platform::serial::attachLinePeer(path, peer_);
}

// Runs on the thread of the port that made the request.
void Simulator::onLineEvent(const platform::serial::LineEvent& event) {
  std::lock_guard<std::mutex> guard(lock_);
  noticeOpening();
  switch (event.signal) {
    case platform::serial::LineSignal::Dtr: dtr_ = event.on; break;
    case platform::serial::LineSignal::Rts: rts_ = event.on; break;
    case platform::serial::LineSignal::Break:
      if (event.on) breakInTurn();
      return;
  }
  controller_.setModemLines(dtr_, rts_);
}

// Runs on the thread of the port that changed its settings, before the port writes under them.
void Simulator::onLineSettings(const platform::serial::DeviceControlBlock& dcb) {
  std::lock_guard<std::mutex> guard(lock_);
  noticeOpening();
  std::string parity(1, dcb.Parity < 5 ? "NOEMS"[dcb.Parity] : '?');
  std::string stop = dcb.StopBits == platform::serial::kOneStopBit ? "1" : dcb.StopBits == platform::serial::kOne5StopBits ? "1.5" : "2";
  controller_.lineSettings(std::to_string(dcb.BaudRate) + " " + std::to_string(dcb.ByteSize) + parity + stop);
}

// Runs on the loop's thread, when a port of another process announces itself on the side channel.
void Simulator::onPortComing() {
  std::lock_guard<std::mutex> guard(lock_);
  if (line_.pty) line_.pty->holdSlave();
}

// Runs on the thread of the port that closed, or on the loop's when a port of another process has
// left its side channel. A host that closes and opens the port again between two turns of the loop,
// or before the side channel is told (while the slave was held, its close showed nowhere else),
// still ends one session and starts another.
void Simulator::onPortClosed() {
  std::lock_guard<std::mutex> guard(lock_);
  const bool closeWasHidden = line_.pty && line_.pty->releaseSlave();
  servePty();
  serveDevice();
  if (closeWasHidden && hostOpen_) {
    followPortOpen(false);
    followPortOpen(true);
  }
}

// A host that opens the port and sets the break or its rate at once must not lose the banner or
// its settings because the loop has not yet seen the opening.
void Simulator::noticeOpening() {
  if (hostHasItOpen()) followPortOpen(true);
}

// Runs on the thread of the port that asks, or on the loop's for a port of another process. What
// the host wrote and the loop has not yet read counts as held too: it is read first.
uint32_t Simulator::heldFromHost() {
  std::lock_guard<std::mutex> guard(lock_);
  servePty();
  return line_.pty ? static_cast<uint32_t>(line_.pty->heldReceived()) : 0;
}

// Runs under the lock, as every line the controller adds.
void Simulator::watchForHostSignal() {
  controller_.transcript().watch([this](const std::string& line) {
    if (line.find(hostSignal_->after) != std::string::npos && ++hostSignalLinesSeen_ == hostSignal_->nth)
      hostSignalDueUs_ = nowUs() + uint64_t{hostSignal_->ms} * 1000;
  });
}

bool Simulator::hostSignalDue() const {
  std::lock_guard<std::mutex> guard(lock_);
  return hostSignalDueUs_ && nowUs() >= *hostSignalDueUs_;
}

// What the host asked before the signal, waiting on the side channel or the pty, is taken first
// (each request waits for its answer, so a host that asked before the signal has it noted before
// it): whatever the transcript notes after the signal, the host did after it.
void Simulator::signalHost() {
  for (bool more = linePeerServer_ != nullptr; more;) {
    std::vector<pollfd> fds;
    linePeerServer_->addPollFds(fds);
    more = poll(fds.data(), fds.size(), 0) > 0;
    if (more) linePeerServer_->handle(fds);
  }
  std::lock_guard<std::mutex> guard(lock_);
  servePty();
  serveDevice();
  const bool sent = sendHostSignal(*hostSignal_);
  controller_.transcript().note("signal SIG" + hostSignal_->name + (sent ? " sent to the host" : ": no host to send it to"));
  hostSignalDueUs_.reset();
}

void Simulator::stop() {
  const char byte = 1;
  ssize_t ignored = ::write(wake_[1], &byte, 1);
  (void)ignored;
}

// A paced byte is due at its microsecond: the 50 us by which the kernel may defer a thread's timed
// wake-ups by default would make each exchange on the line later than the wire it stands for.
void Simulator::run() {
  prctl(PR_SET_TIMERSLACK, 1UL);
  for (;;) {
    if (hostSignalDue()) signalHost();
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}};
    // While the host has the pty closed its master reports a hang-up at once: it is then
    // looked at once per tick instead of being waited on.
    timespec wait{};
    {
      // The port's own thread notices an opening (hostOpen_) under the lock.
      std::lock_guard<std::mutex> guard(lock_);
      if (line_.pty && line_.pty->fd() >= 0 && hostOpen_) fds.push_back({line_.pty->fd(), POLLIN, 0});
      wait = fromUs(untilNextEventUs());
    }
    size_t linePeersFrom = fds.size();
    if (linePeerServer_) linePeerServer_->addPollFds(fds);
    size_t tcpFrom = fds.size();
    if (tcp_) tcp_->addPollFds(fds);
    ppoll(fds.data(), fds.size(), &wait, nullptr);
    if (fds[0].revents) return;
    if (linePeerServer_)
      linePeerServer_->handle(std::vector<pollfd>(fds.begin() + static_cast<long>(linePeersFrom), fds.begin() + static_cast<long>(tcpFrom)));
    std::lock_guard<std::mutex> guard(lock_);
    line_.tryComeBack();
    if (letGo_.exchange(false)) controller_.letHeldRepliesGo();
    servePty();
    serveDevice();
    if (tcp_) tcp_->handle(std::vector<pollfd>(fds.begin() + static_cast<long>(tcpFrom), fds.end()), controller_);
    controller_.tick();
    if (tcp_) tcp_->tick(controller_);
    if (line_.pty) line_.pty->flush();
  }
}

// A paced byte is handed on when its time comes, not at the next tick: a whole tick of delay in
// every exchange would make the simulated line slower than the wire it stands for. The last byte
// of what goes to the host ends an answer the host waits for, and a timed wake-up comes late: for
// that byte the loop wakes early and then looks without sleeping until the byte is due.
uint64_t Simulator::untilNextEventUs() const {
  const uint64_t now = nowUs();
  const uint64_t tickUs = hostSignalDueUs_ ? std::min(kTickUs, *hostSignalDueUs_ > now ? *hostSignalDueUs_ - now : 0) : kTickUs;
  if (!line_.pty || !line_.pty->pending()) return tickUs;
  uint64_t due = line_.pty->nextDueUs();
  if (line_.pty->sending() && line_.pty->lastSendDueUs() == due) due -= std::min(due, kWakeLateUs);
  return due <= now ? 0 : std::min(due - now, tickUs);
}

// Linux drains a tty's output before it sets a break, so the controller gets the break after the
// bytes the host wrote before it, however slowly the paced line hands them on: a host that breaks
// off a file cuts it after its last byte, not in its middle.
void Simulator::breakInTurn() {
  servePty();
  if (line_.pty && line_.pty->holdsReceived()) heldBreaks_.push_back(line_.pty->lastReceivedDueUs());
  else controller_.breakRequested();
}

// However late the loop comes round, a held break comes between the bytes before it and those
// after it: the bytes due up to it first, then the break, then the rest.
void Simulator::deliverAroundHeldBreaks() {
  const auto take = [this](const bVect& bytes) { controller_.receive(bytes); };
  for (;;) {
    if (heldBreaks_.empty()) return line_.pty->deliver(take);
    line_.pty->deliver(take, heldBreaks_.front());
    if (line_.pty->holdsReceived() && line_.pty->nextReceivedDueUs() <= heldBreaks_.front()) return;
    heldBreaks_.pop_front();
    controller_.breakRequested();
  }
}

bool Simulator::hostHasItOpen() const {
  return (line_.pty && line_.pty->hostHasItOpen()) || (line_.device && line_.device->isOpen());
}

void Simulator::servePty() {
  if (!line_.pty) return;
  bool open = line_.pty->hostHasItOpen();
  // An opening counts before what the host wrote after it; what the host wrote before it closed
  // the port is still read, and then the close counts.
  if (open) followPortOpen(true);
  if (hostOpen_ || line_.pty->pending() || !heldBreaks_.empty()) deliverAroundHeldBreaks();
  if (!open) followPortOpen(false);
}

void Simulator::serveDevice() {
  if (!line_.device) return;
  bool open = line_.device->isOpen();
  if (open) followPortOpen(true);
  std::vector<uint8_t> bytes = line_.device->takeWritten();
  controller_.receive(bVect(bytes.begin(), bytes.end()));
  if (!open) followPortOpen(false);
}

void Simulator::followPortOpen(bool open) {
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
