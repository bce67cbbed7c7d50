/*
 * Plays a serial line over a pseudo-terminal whose slave side the host opens as its port. With
 * pacing on, incoming bytes pass through one pacer before deliver() hands them on, and outgoing
 * ones wait in another until flush() finds them due. Whoever uses the line has to keep calling
 * flush(), since write() sends only what is due at that moment. The path changes with each new
 * pseudo-terminal and is announced through newPath_.
 */
#include "tools/ctrlsim/sim/PtyLine.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace ctrlsim {
namespace {

// Raw from the start, so that nothing the controller sends before the host configures the port
// is translated. Opening and closing the slave here also raises the master's hang-up flag, so
// the line starts as "not opened by the host".
void makeRaw(const std::string& path) {
  int slave = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) throw std::runtime_error("cannot open " + path);
  termios settings{};
  tcgetattr(slave, &settings);
  cfmakeraw(&settings);
  tcsetattr(slave, TCSANOW, &settings);
  ::close(slave);
}

}  // namespace

PtyLine::PtyLine() { open(); }

PtyLine::PtyLine(int master, std::string path) { serve(master, std::move(path)); }

void PtyLine::serve(int master, std::string path) {
  master_ = master;
  path_ = std::move(path);
  // The master must not block, because receive() reads until nothing is left and would otherwise
  // hang there.
  if (master_ < 0 || fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK) != 0)
    throw std::runtime_error("cannot serve the pseudo-terminal of " + path_);
  makeRaw(path_);
}

void PtyLine::adopt(int master, std::string path) {
  // The old pseudo-terminal goes first, together with the bytes still queued for it. The new path
  // is announced only once it can be opened.
  close();
  serve(master, std::move(path));
  if (newPath_) newPath_(path_);
}

PtyLine::~PtyLine() { close(); }

void PtyLine::open() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  // The slave has to be granted and unlocked before makeRaw() can open it.
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("cannot create a pseudo-terminal");
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) throw std::runtime_error("pseudo-terminal without a name");
  path_ = name;
  makeRaw(path_);
}

void PtyLine::close() {
  releaseSlave();
  if (master_ >= 0) ::close(master_);
  master_ = -1;
  path_.clear();
  // Queued bytes are dropped, but the pacers keep their rate and frame for the next
  // pseudo-terminal.
  rxPacer_.clear();
  txPacer_.clear();
}

void PtyLine::holdSlave() {
  // While this descriptor is open the master sees no hang-up, so hostHasItOpen() reports true even
  // after the host has closed its side.
  if (slave_ < 0 && master_ >= 0) slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

bool PtyLine::releaseSlave() {
  if (slave_ < 0) return false;
  // Exclusive mode belongs to the terminal, not to the descriptor; left set, it could make a later
  // open fail.
  ioctl(slave_, TIOCNXCL);
  ::close(slave_);
  slave_ = -1;
  return true;
}

void PtyLine::pace(uint32_t baud, unsigned bitsPerChar) {
  rxPacer_.configure(baud, bitsPerChar);
  txPacer_.configure(baud, bitsPerChar);
}

bool PtyLine::hostHasItOpen() const {
  if (master_ < 0) return false;
  // No events are requested because poll() reports a hang-up regardless; the zero timeout makes it
  // return at once.
  pollfd probe{master_, 0, 0};
  return poll(&probe, 1, 0) >= 0 && !(probe.revents & POLLHUP);
}

uint64_t PtyLine::nextDueUs() const {
  // At least one pacer must hold a byte: with both empty, this would read the front of an empty
  // queue.
  if (rxPacer_.empty()) return txPacer_.nextDueUs();
  if (txPacer_.empty()) return rxPacer_.nextDueUs();
  return std::min(rxPacer_.nextDueUs(), txPacer_.nextDueUs());
}

bVect PtyLine::receive(uint64_t untilUs) {
  bVect bytes;
  uint8_t buffer[4096];
  ssize_t got;
  while (master_ >= 0 && (got = ::read(master_, buffer, sizeof buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  if (!rxPacer_.paced()) return bytes;
  const uint64_t now = nowUs();
  rxPacer_.push(bytes, now);
  // Bytes due after untilUs stay queued for a later call, even if their time has already come.
  return rxPacer_.due(std::min(now, untilUs));
}

void PtyLine::deliver(const std::function<void(const bVect&)>& take, uint64_t untilUs) {
  const bVect bytes = receive(untilUs);
  if (bytes.empty()) return;
  // A reply written inside take() is timed from the moment the request's last byte crossed the
  // line, not from when this loop noticed it. If that byte was due at 5000 us and it is now 5300
  // us, the reply's timing still starts at 5000, unless earlier output keeps the line busy.
  if (rxPacer_.paced()) answerFromUs_ = rxPacer_.lastHandedDueUs();
  take(bytes);
  // Zero makes later writes, which answer nothing, start from the current time.
  answerFromUs_ = 0;
}

void PtyLine::write(const bVect& bytes) {
  if (!txPacer_.paced()) return writeNow(bytes);
  txPacer_.push(bytes, answerFromUs_ != 0 ? answerFromUs_ : nowUs());
  flush();
}

void PtyLine::flush() {
  if (txPacer_.paced()) writeNow(txPacer_.due(nowUs()));
}

void PtyLine::writeNow(const bVect& bytes) {
  size_t done = 0;
  while (master_ >= 0 && done < bytes.size()) {
    // A write may take only part of the bytes, so done moves on by what was accepted.
    ssize_t put = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (put > 0) {
      done += static_cast<size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno == EAGAIN) {
      // The terminal's buffer is full: wait up to a second for the host to read, then try again.
      pollfd writable{master_, POLLOUT, 0};
      if (poll(&writable, 1, 1000) > 0 && !(writable.revents & POLLHUP)) continue;
    }
    break;  // the host is gone or does not read: the rest is lost, as on a real line
  }
}

// The path is given up before the pty closes: whoever sees the line end finds it unbound.
void PtyLine::vanish(const std::string&, bool) {
  if (newPath_) newPath_({});
  close();
}

void PtyLine::reappear() {
  // The new pseudo-terminal may have another name, so the path is announced again afterwards.
  open();
  if (newPath_) newPath_(path_);
}

}  // namespace ctrlsim
