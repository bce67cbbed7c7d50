#include "platform/serial/LinuxSerialDevice.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/serial/PtyDevice.h"
#include "platform/serial/SerialErrors.h"
#include "platform/serial/Termios2.h"

namespace platform::serial {
namespace {

// Modem inputs and line error counters are polled: the kernel's own wait for them cannot be
// cut short when the port closes.
constexpr uint32_t kEventPollMs = 10;

struct LineBit {
  int tiocm;
  uint8_t status;
};
constexpr LineBit kInputs[] = {{TIOCM_CTS, kCtsOn}, {TIOCM_DSR, kDsrOn}, {TIOCM_RNG, kRingOn}, {TIOCM_CD, kRlsdOn}};

bool isPtySlave(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 && isPtySlaveDevice(info.st_rdev);
}

// A pseudo-terminal, or a node that takes termios but refuses the modem-line ioctls (the mocked
// device node of a test bed), carries no lines: its line requests go to the side channel.
bool carriesNoLines(int fd) {
  if (isPtySlave(fd)) return true;
  int lines = 0;
  return ioctl(fd, TIOCMGET, &lines) != 0 && errno == ENOTTY;
}

tcflag_t sizeFlag(uint8_t byteSize) {
  switch (byteSize) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

uint8_t byteSizeOf(tcflag_t cflag) {
  switch (cflag & CSIZE) {
    case CS5:
      return 5;
    case CS6:
      return 6;
    case CS7:
      return 7;
    default:
      return 8;
  }
}

tcflag_t parityFlags(uint8_t parity) {
  switch (parity) {
    case kOddParity:
      return PARENB | PARODD;
    case kEvenParity:
      return PARENB;
    case kMarkParity:
      return PARENB | CMSPAR | PARODD;
    case kSpaceParity:
      return PARENB | CMSPAR;
    default:
      return 0;
  }
}

uint8_t parityOf(tcflag_t cflag) {
  if (!(cflag & PARENB)) return kNoParity;
  if (cflag & CMSPAR) return (cflag & PARODD) ? kMarkParity : kSpaceParity;
  return (cflag & PARODD) ? kOddParity : kEvenParity;
}

int errorOf(int errnoValue) { return -errorFromErrno(errnoValue); }

void drainWaker(int waker) {
  uint64_t drained;
  while (::read(waker, &drained, sizeof drained) > 0) {
  }
}

}  // namespace

std::unique_ptr<LinuxSerialDevice> LinuxSerialDevice::open(const std::string& path, const OpenLevels& levels,
                                                           int& error, const std::optional<std::string>& simulatorSocket) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = errno == EISDIR ? kErrorNotSerialDevice : errorFromErrno(errno);
    return nullptr;
  }
  // Our own second open fails here; another program that holds the port has set TIOCEXCL and
  // failed the open() above with EBUSY. Either way the holder's lines stay untouched.
  const bool terminal = isatty(fd);
  if (!terminal || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error = terminal ? errorFromErrno(errno) : kErrorNotSerialDevice;
    ::close(fd);
    return nullptr;
  }
  // The simulator hears of the port before the port is marked exclusive below.
  std::unique_ptr<LinuxSerialDevice> device(new LinuxSerialDevice(fd, path, carriesNoLines(fd), simulatorSocket));
  // open() raised DTR and RTS: bring them to the requested levels before anything else, so the
  // controller's programming-mode lines see the shortest possible pulse.
  if (levels.dtr) device->setLine(LineSignal::Dtr, *levels.dtr);
  if (levels.rts) device->setLine(LineSignal::Rts, *levels.rts);
  ioctl(fd, TIOCEXCL);
  struct termios settings;
  if (tcgetattr(fd, &settings) != 0) {
    error = errorFromErrno(errno);
    return nullptr;
  }
  cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  // With O_NONBLOCK and VMIN 1, "nothing yet" is EAGAIN and a read of 0 bytes means hung up
  // (VMIN 0 would return 0 for both).
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &settings) != 0) {
    error = errorFromErrno(errno);
    return nullptr;
  }
  device->dcb_ = device->readState();
  device->readCounts(device->errorCounts_);
  device->eventCounts_ = device->errorCounts_;
  device->eventLines_ = device->modemStatus();
  error = 0;
  return device;
}

LinuxSerialDevice::LinuxSerialDevice(int fd, std::string path, bool pseudoTerminal,
                                     const std::optional<std::string>& simulatorSocket)
    : fd_(fd), path_(std::move(path)), pseudoTerminal_(pseudoTerminal), peer_(findLinePeer(path_)) {
  for (int& waker : wakers_) waker = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (peer_ || !pseudoTerminal_ || !simulatorSocket) return;
  simulator_ = SimulatorLink::connect(*simulatorSocket);
  if (simulator_) peer_ = simulator_->peer();
}

LinuxSerialDevice::~LinuxSerialDevice() {
  close();
  for (int waker : wakers_)
    if (waker >= 0) ::close(waker);
}

// ---- Line settings ----

DeviceControlBlock LinuxSerialDevice::readState() {
  DeviceControlBlock dcb;
  struct termios settings;
  if (tcgetattr(fd_, &settings) != 0) return dcb;
  dcb.BaudRate = readRate(fd_);
  dcb.ByteSize = byteSizeOf(settings.c_cflag);
  dcb.Parity = parityOf(settings.c_cflag);
  dcb.StopBits = !(settings.c_cflag & CSTOPB) ? kOneStopBit : dcb.ByteSize == 5 ? kOne5StopBits : kTwoStopBits;
  dcb.fOutxCtsFlow = (settings.c_cflag & CRTSCTS) != 0;
  dcb.fRtsControl = dcb.fOutxCtsFlow ? kRtsControlHandshake : kRtsControlEnable;
  dcb.fOutX = (settings.c_iflag & IXON) != 0;
  dcb.fInX = (settings.c_iflag & IXOFF) != 0;
  dcb.XonChar = settings.c_cc[VSTART];
  dcb.XoffChar = settings.c_cc[VSTOP];
  return dcb;
}

int LinuxSerialDevice::getState(DeviceControlBlock& dcb) {
  std::shared_lock<std::shared_mutex> open(fdLock_);
  if (fd_ < 0) return -1;
  std::lock_guard<std::mutex> guard(stateLock_);
  dcb = dcb_;
  return 0;
}

// Linux has no DTR/DSR flow control and no settable XON/XOFF limits; those fields are kept in
// the block but change nothing on the line. A pseudo-terminal carries bytes, not frames (recent
// kernels refuse parity on one): its framing goes to the side channel only.
int LinuxSerialDevice::applyTermios(const DeviceControlBlock& dcb) {
  struct termios settings;
  if (tcgetattr(fd_, &settings) != 0) return errorOf(errno);
  settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  if (pseudoTerminal_) {
    settings.c_cflag |= CS8;
  } else {
    settings.c_cflag |= sizeFlag(dcb.ByteSize) | parityFlags(dcb.Parity);
    if (dcb.StopBits != kOneStopBit) settings.c_cflag |= CSTOPB;
  }
  if (dcb.fOutxCtsFlow || dcb.fRtsControl == kRtsControlHandshake) settings.c_cflag |= CRTSCTS;
  settings.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (dcb.fOutX) settings.c_iflag |= IXON;
  if (dcb.fInX) settings.c_iflag |= IXOFF;
  settings.c_cc[VSTART] = dcb.XonChar;
  settings.c_cc[VSTOP] = dcb.XoffChar;
  if (tcsetattr(fd_, TCSANOW, &settings) != 0) return errorOf(errno);
  // A mocked tty node takes only the classic termios requests; a line without a wire has no rate
  // to set, and the side channel hears the settings all the same.
  const int failure = setAnyRate(fd_, dcb.BaudRate);
  if (failure != 0 && !(pseudoTerminal_ && failure == ENOTTY)) return errorOf(failure);
  return 0;
}

// RS-485 direction control where the driver offers it; a driver without it keeps the line as
// it is.
void LinuxSerialDevice::applyRs485(bool on) {
  if (on == rs485_) return;
  struct serial_rs485 settings {};
  if (on) settings.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
  ioctl(fd_, TIOCSRS485, &settings);
  rs485_ = on;
}

int LinuxSerialDevice::setState(const DeviceControlBlock& dcb) {
  std::shared_lock<std::shared_mutex> open(fdLock_);
  if (fd_ < 0) return -kErrorInvalidHandle;
  if (dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity > kSpaceParity || dcb.BaudRate == 0)
    return -kErrorInvalidParameter;
  std::lock_guard<std::mutex> guard(stateLock_);
  if (int result = applyTermios(dcb)) return result;
  if (!pseudoTerminal_) applyRs485(dcb.fRtsControl == kRtsControlToggle);
  dcb_ = dcb;
  // The rate the driver really took, as the port's settings report it.
  if (uint32_t rate = readRate(fd_)) dcb_.BaudRate = rate;
  if (peer_) peer_->recordSettings(dcb);
  return 0;
}

// ---- Line functions and modem inputs ----

int LinuxSerialDevice::setLine(LineSignal signal, bool on) {
  if (peer_) peer_->record(signal, on);
  if (pseudoTerminal_) return 0;
  int result;
  if (signal == LineSignal::Break) {
    result = ioctl(fd_, on ? TIOCSBRK : TIOCCBRK);
  } else {
    int bits = signal == LineSignal::Dtr ? TIOCM_DTR : TIOCM_RTS;
    result = ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits);
  }
  return result == 0 ? 0 : errorOf(errno);
}

int LinuxSerialDevice::escape(int function) {
  std::shared_lock<std::shared_mutex> open(fdLock_);
  if (fd_ < 0) return -kErrorInvalidHandle;
  const std::optional<LineRequest> request = lineRequest(function);
  if (!request) return -kErrorInvalidParameter;
  return setLine(request->signal, request->on);
}

uint8_t LinuxSerialDevice::modemStatus() {
  std::shared_lock<std::shared_mutex> open(fdLock_);
  return readModemStatus();
}

uint8_t LinuxSerialDevice::readModemStatus() {
  if (pseudoTerminal_) return peer_ ? peer_->inputs() : 0;
  int lines = 0;
  if (fd_ < 0 || ioctl(fd_, TIOCMGET, &lines) != 0) return 0;
  uint8_t status = 0;
  for (const LineBit& input : kInputs)
    if (lines & input.tiocm) status |= input.status;
  return status;
}

uint32_t LinuxSerialDevice::Counts::errorsSince(const Counts& before) const {
  return (frame != before.frame ? kCeFrame : 0) | (overrun != before.overrun ? kCeOverrun : 0) |
         (parity != before.parity ? kCeRxParity : 0) | (brk != before.brk ? kCeBreak : 0) |
         (bufOverrun != before.bufOverrun ? kCeRxOver : 0);
}

bool LinuxSerialDevice::readCounts(Counts& counts) {
  struct serial_icounter_struct icount {};
  if (pseudoTerminal_ || ioctl(fd_, TIOCGICOUNT, &icount) != 0) return false;
  counts = {icount.frame, icount.overrun, icount.parity, icount.brk, icount.buf_overrun};
  return true;
}

uint32_t LinuxSerialDevice::takeErrors(CommStatus& status) {
  status = CommStatus();
  std::shared_lock<std::shared_mutex> open(fdLock_);
  if (fd_ < 0) return 0;
  int queued = 0;
  if (ioctl(fd_, TIOCINQ, &queued) == 0) status.inQue = static_cast<uint32_t>(queued);
  if (ioctl(fd_, TIOCOUTQ, &queued) == 0) status.outQue = static_cast<uint32_t>(queued);
  std::lock_guard<std::mutex> guard(stateLock_);
  status.ctsHold = dcb_.fOutxCtsFlow && status.outQue > 0 && !(readModemStatus() & kCtsOn);
  Counts now;
  if (!readCounts(now)) return 0;
  uint32_t errors = now.errorsSince(errorCounts_);
  errorCounts_ = now;
  return errors;
}

int64_t LinuxSerialDevice::takeEvents() {
  std::shared_lock<std::shared_mutex> open(fdLock_);
  if (fd_ < 0) return -kErrorInvalidHandle;
  uint8_t lines = readModemStatus();
  uint32_t events = inputChangeEvents(eventLines_, lines);
  eventLines_ = lines;
  Counts now;
  if (readCounts(now)) {
    events |= errorEvents(now.errorsSince(eventCounts_));
    eventCounts_ = now;
  }
  return events;
}

int64_t LinuxSerialDevice::waitEvent(uint32_t timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (int64_t events = takeEvents()) return events;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    uint32_t slice = std::min<uint32_t>(kEventPollMs, static_cast<uint32_t>(left.count()));
    struct pollfd waker = {wakers_[kEventWaker], POLLIN, 0};
    if (poll(&waker, 1, static_cast<int>(slice)) > 0) {
      drainWaker(wakers_[kEventWaker]);
      return 0;
    }
  }
}

// ---- Bytes ----

int LinuxSerialDevice::read(uint8_t* buffer, size_t size) {
  std::shared_lock<std::shared_mutex> open(fdLock_);
  if (fd_ < 0) return -kErrorInvalidHandle;
  ssize_t count = ::read(fd_, buffer, size);
  if (count > 0) return static_cast<int>(count);
  if (count == 0) return -kErrorGenFailure;  // hung up
  if (errno == EAGAIN || errno == EINTR) return 0;
  return -kErrorGenFailure;
}

int LinuxSerialDevice::write(const uint8_t* bytes, size_t size) {
  std::shared_lock<std::shared_mutex> open(fdLock_);
  if (fd_ < 0) return -kErrorInvalidHandle;
  ssize_t count = ::write(fd_, bytes, size);
  // Counted once the bytes are in the queue, so a reading taken after the count includes them.
  if (count > 0) ++writes_;
  if (count >= 0) return static_cast<int>(count);
  if (errno == EAGAIN || errno == EINTR) return 0;
  return -kErrorGenFailure;
}

// The descriptor's number is polled without the lock, so that a close never waits for a poll: a
// close during the poll ends it (the closer wakes the waiters first), and the next call sees the
// device closed.
WaitResult LinuxSerialDevice::pollFor(short events, Waker waker, uint32_t timeoutMs) {
  int fd;
  {
    std::shared_lock<std::shared_mutex> open(fdLock_);
    fd = fd_;
  }
  if (fd < 0) return WaitResult::Failed;
  struct pollfd fds[2] = {{fd, events, 0}, {wakers_[waker], POLLIN, 0}};
  int ready = poll(fds, 2, static_cast<int>(timeoutMs));
  if (ready < 0) return errno == EINTR ? WaitResult::Timeout : WaitResult::Failed;
  if (fds[0].revents & events) return WaitResult::Ready;
  if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return WaitResult::Failed;
  if (fds[1].revents & POLLIN) drainWaker(wakers_[waker]);
  return WaitResult::Timeout;
}

WaitResult LinuxSerialDevice::waitReadable(uint32_t timeoutMs) { return pollFor(POLLIN, kReadWaker, timeoutMs); }

WaitResult LinuxSerialDevice::waitWritable(uint32_t timeoutMs) { return pollFor(POLLOUT, kWriteWaker, timeoutMs); }

int LinuxSerialDevice::inputDescriptor() {
  std::shared_lock<std::shared_mutex> open(fdLock_);
  return fd_;
}

void LinuxSerialDevice::wakeWaiters() {
  uint64_t one = 1;
  for (int waker : wakers_)
    if (waker >= 0 && ::write(waker, &one, sizeof one) < 0) continue;
}

// A pseudo-terminal holds no output of its own: what was written already waits at the far end,
// as bytes past a UART are on the wire, and its flush would reach across and discard them there
// unread.
void LinuxSerialDevice::purge(bool output, bool input) {
  std::shared_lock<std::shared_mutex> open(fdLock_);
  if (fd_ < 0) return;
  if (pseudoTerminal_) output = false;
  if (output && input)
    tcflush(fd_, TCIOFLUSH);
  else if (output)
    tcflush(fd_, TCOFLUSH);
  else if (input)
    tcflush(fd_, TCIFLUSH);
}

// A pseudo-terminal's queue is always empty (and a mocked node may not even tell): the simulator at
// its far end takes what was written at once, and what it still holds back from its controller (a
// device on USB that takes bytes slowly) is the queue a real port would have.
uint32_t LinuxSerialDevice::outputQueued() {
  const uint64_t writes = writes_.load();
  if (emptyAtWrites_.load() == writes) return 0;
  std::shared_lock<std::shared_mutex> open(fdLock_);
  if (fd_ < 0) return 0;
  int kernelQueued = 0;
  if (ioctl(fd_, TIOCOUTQ, &kernelQueued) != 0 && !pseudoTerminal_) return 0;
  const uint32_t queued = static_cast<uint32_t>(kernelQueued) + (pseudoTerminal_ && peer_ ? peer_->heldOutput() : 0);
  if (queued == 0) emptyAtWrites_ = writes;
  return queued;
}

// Unsent output is discarded first: close() would otherwise wait up to the port's closing time
// (30 s) for a line that does not drain. Closing drops DTR and RTS (HUPCL) and ends a break; a
// peer hears that. The exclusive mark is ours only while we hold the port; the flock guards our
// own opens.
int LinuxSerialDevice::close() {
  std::unique_lock<std::shared_mutex> closing(fdLock_);
  if (fd_ < 0) return 0;
  tcflush(fd_, TCIOFLUSH);
  // A pseudo-terminal keeps the exclusive mark after this close while its far end stays open,
  // and the next open by a user without root rights would fail as "in use".
  ioctl(fd_, TIOCNXCL);
  int result = ::close(fd_) == 0 ? 0 : errorOf(errno);
  fd_ = -1;
  if (peer_) peer_->recordClose();
  simulator_.reset();
  return result;
}

}  // namespace platform::serial
