#include "tools/ctrlsim/sim/Controller.h"

#include <algorithm>

#include "platform/Clock.h"
#include "tools/ctrlsim/sim/BootRom0.h"
#include "tools/ctrlsim/sim/BootRom1.h"
#include "tools/ctrlsim/sim/Kernel0.h"
#include "tools/ctrlsim/sim/Kernel1.h"

namespace ctrlsim {
namespace {

// Silence that ends a Modbus RTU request of unknown length, or drops a partial one.
constexpr uint64_t kModbusGapMs = 20;
const bVect kNoise{0x00, 0xF0, 0x0F};
constexpr uint32_t kVanishAfterMs = 500;

}  // namespace

Controller::Controller(Profile profile, Faults faults, Wire& wire)
    : profile_(std::move(profile)),
      faults_(std::move(faults)),
      wire_(wire),
      flash_(profile_.flash, profile_.flashFill),
      registers_(*this),
      slave_(registers_),
      lastRxMs_(nowMs()) {
  storage_.program = profile_.program;
  storage_.pages = profile_.pages;
  if (profile_.downloadMode >= 2) terminal_ = std::make_unique<Terminal>(*this);
  transcript_.note("controller " + profile_.name + " in download mode " + std::to_string(profile_.downloadMode));
}

uint64_t Controller::nowMs() const { return platform::clock().monotonicMs(); }

void Controller::receive(const bVect& bytes) {
  if (bytes.empty()) return;
  transcript_.received(bytes);
  lastRxMs_ = nowMs();
  if (state_ == State::Restarting || state_ == State::Reset) {
    transcript_.note("ignored: the processor is not running");
    return;
  }
  size_t garbled = 0;
  for (uint8_t byte : bytes) {
    if (!hears()) {
      ++garbled;
      continue;
    }
    if (state_ == State::Run) {
      runByte(byte);
      continue;
    }
    active_->receive(byte);
    if (kernelDue_) enterKernel();
  }
  if (garbled > 0) {
    std::string expected;
    for (const std::string& line : listensAt()) expected += (expected.empty() ? "" : " or ") + line;
    transcript_.note("dropped " + std::to_string(garbled) + " bytes sent at " + hostLine_ + ": the controller listens at " + expected);
  }
}

std::vector<std::string> Controller::listensAt() const {
  const LineSettings& line = profile_.line;
  if (state_ == State::BootRom) return {line.bootRom};
  if (state_ == State::Kernel) return {line.kernel};
  std::vector<std::string> run{line.identification, line.remote};
  if (terminal_) run.push_back(line.terminal);
  return run;
}

bool Controller::hears() const {
  if (hostLine_.empty()) return true;
  std::vector<std::string> lines = listensAt();
  return std::find(lines.begin(), lines.end(), hostLine_) != lines.end();
}

// Without the host's line settings: a Modbus request starts with the slave's address, and an
// address that is no terminal text (the broadcast, a control character) starts one for another
// slave.
bool Controller::startsModbusFrame(uint8_t byte) const {
  if (!terminal_->atLineStart()) return false;
  bool text = byte >= 0x20 || byte == '\r' || byte == '\n';
  return byte == profile_.modbusAddress || !text;
}

void Controller::runByte(uint8_t byte) {
  bool modbus = rtu_.active() || !terminal_ ||
                (hostLine_.empty() ? startsModbusFrame(byte) : hostLine_ != profile_.line.terminal);
  if (!modbus) return terminal_->receive(byte);
  if (rtu_.push(byte)) handleRtu(rtu_.take());
}

void Controller::handleRtu(const bVect& frame) {
  if (!RtuFramer::crcValid(frame)) {
    transcript_.note("Modbus: frame with a bad CRC dropped");
    return;
  }
  uint8_t slave = frame[0];
  // A controller with a terminal on its line takes no broadcast: it would be a command's text.
  bool broadcastTaken = slave == 0 && !terminal_;
  if (slave != profile_.modbusAddress && !broadcastTaken) {
    transcript_.note("Modbus: request for slave " + std::to_string(slave) + " dropped whole");
    return;
  }
  if (withheld(frame)) return;
  bVect answer = answerModbus(frame, ModbusSlave::Framing::Rtu);
  if (slave == 0 || answer.empty()) return;
  if (faults_.take(FaultKind::BadChecksum, Channel::Modbus)) answer.back() ^= 0xFF;
  reply(answer, Channel::Modbus);
}

bVect Controller::answerModbus(const bVect& request, ModbusSlave::Framing framing) {
  std::optional<ModbusRequest> fields = ModbusSlave::fields(request, framing);
  if (!fields) return slave_.answer(request, framing);
  transcript_.note(fields->describe());
  if (faults_.takeAimed(FaultKind::MuteRegister, fields->address)) {
    transcript_.note("fault: request lost");
    return {};
  }
  if (faults_.takeAimed(FaultKind::RefuseRegister, fields->address)) {
    transcript_.note("fault: request refused");
    return slave_.refuse(request, framing);
  }
  if (fields->function == 0x03 && fields->value > 1 && faults_.takeAimed(FaultKind::ShortRead, fields->address)) {
    transcript_.note("fault: one register fewer");
    return slave_.answer(ModbusSlave::withCount(request, framing, static_cast<uint16_t>(fields->value - 1)), framing);
  }
  return slave_.answer(request, framing);
}

Controller::TcpAnswer Controller::answerTcp(const bVect& request) {
  transcript_.note("Modbus TCP request");
  transcript_.received(request);
  if (state_ == State::Restarting) {
    transcript_.note("no answer: restarting");
    return {};
  }
  Shaped shaped = shape(answerModbus(request, ModbusSlave::Framing::Tcp), Channel::Modbus);
  if (shaped.dropped) return {};
  TcpAnswer answer{shaped.before << shaped.bytes, shaped.delayMs};
  transcript_.sent(answer.bytes);
  return answer;
}

void Controller::setModemLines(bool dtr, bool rts) {
  if (dtr == dtr_ && rts == rts_) return;
  transcript_.note(std::string("DTR ") + (dtr ? "on" : "off") + ", RTS " + (rts ? "on" : "off"));
  bool dtrRose = dtr && !dtr_;
  bool dtrFell = !dtr && dtr_;
  dtr_ = dtr;
  rts_ = rts;
  if (profile_.downloadMode > 1) return;
  if (profile_.programLines == ProgramLines::Dtr) {
    if (dtrRose) enterBootRom();
    if (dtrFell) enterRun();
    return;
  }
  if (dtrRose) enterReset();
  if (dtrFell) rts ? enterBootRom() : enterRun();
}

void Controller::breakRequested() {
  transcript_.note("break");
  if (state_ == State::Run && terminal_ && !terminal_->wake()) lastRxMs_ = nowMs();
}

void Controller::lineSettings(const std::string& description) {
  // A request under way cannot go on under other settings.
  if (rtu_.active()) handleRtu(rtu_.take());
  hostLine_ = description;
  transcript_.note("line settings " + description);
}

void Controller::portOpened() {
  if (portOpen_) return;
  portOpen_ = true;
  transcript_.note("port opened by the host");
  if (onPortOpen_) {
    std::function<void()> action = std::move(onPortOpen_);
    onPortOpen_ = nullptr;
    action();
  }
}

void Controller::portClosed() {
  if (!portOpen_) return;
  portOpen_ = false;
  rtu_.take();
  hostLine_.clear();
  transcript_.note("port closed by the host");
  if (bootRomWithoutLines_ && (state_ == State::Kernel || state_ == State::BootRom)) {
    transcript_.note("the session is over: back to the boot ROM");
    enterBootRom();
  }
  if (state_ == State::Run && terminal_) terminal_->hostLeft();
}

void Controller::startInBootRom() {
  bootRomWithoutLines_ = true;
  enterBootRom();
}

void Controller::enterBootRom() {
  if (profile_.downloadMode > 1) return;
  cancelActions();
  storage_.ramBytesLoaded = 0;
  rtu_.take();
  if (profile_.downloadMode == 0) active_ = std::make_unique<BootRom0>(*this);
  else active_ = std::make_unique<BootRom1>(*this);
  state_ = State::BootRom;
  transcript_.note("boot ROM");
}

void Controller::enterKernel() {
  kernelDue_ = false;
  if (profile_.downloadMode == 0) active_ = std::make_unique<Kernel0>(*this);
  else active_ = std::make_unique<Kernel1>(*this);
  state_ = State::Kernel;
  transcript_.note("RAM kernel runs");
}

void Controller::enterRun() {
  cancelActions();
  active_.reset();
  state_ = State::Run;
  transcript_.note("run mode");
}

void Controller::enterReset() {
  cancelActions();
  active_.reset();
  state_ = State::Reset;
  transcript_.note("held in reset");
}

void Controller::cancelActions() {
  actions_.clear();
  onPortOpen_ = nullptr;
}

void Controller::restart(uint32_t ms, std::function<void()> then) {
  transcript_.note("restart");
  cancelActions();
  active_.reset();
  rtu_.take();
  registers_.reset();
  if (terminal_) terminal_->reset();
  state_ = State::Restarting;
  afterRestart_ = std::move(then);
  if (faults_.take(FaultKind::Vanish)) {
    // What the controller said last reaches the host before its USB port goes away.
    after(std::min<uint32_t>(kVanishAfterMs, ms / 2), [this] {
      transcript_.note("the port vanishes");
      vanished_ = true;
      portOpen_ = false;
      wire_.vanish(storage_.report, !faults_.take(FaultKind::UnreadableDrive));
    });
  } else if (faults_.take(FaultKind::Renumber)) {
    after(std::min<uint32_t>(kVanishAfterMs, ms / 2), [this] {
      transcript_.note("the port leaves the bus, to come back under another node");
      vanished_ = true;
      portOpen_ = false;
      wire_.renumber();
    });
  }
  after(ms, [this] { finishRestart(); });
}

void Controller::finishRestart() {
  state_ = State::Run;
  transcript_.note("running again");
  if (vanished_) {
    vanished_ = false;
    transcript_.note("the port is back");
    wire_.reappear();
  }
  if (afterRestart_) whenPortOpen(std::move(afterRestart_));
  afterRestart_ = nullptr;
}

void Controller::whenPortOpen(std::function<void()> action) {
  if (portOpen_) action();
  else onPortOpen_ = std::move(action);
}

void Controller::duplicate(const std::string& what) {
  ++duplicates_;
  transcript_.note(std::string(strict_ ? "ERROR duplicate: " : "duplicate: ") + what);
}

// A read of holding registers (slave, 0x03, first, count) that covers a withheld register.
bool Controller::withheld(const bVect& frame) {
  if (frame.size() < 6 || frame[1] != 0x03) return false;
  const int first = (frame[2] << 8) | frame[3];
  const int count = (frame[4] << 8) | frame[5];
  for (int reg : faults_.armed(FaultKind::Withhold)) {
    if (reg >= first && reg < first + count) {
      transcript_.note("fault: register " + std::to_string(reg) + " withheld");
      return true;
    }
  }
  return false;
}

Controller::Shaped Controller::shape(bVect bytes, Channel channel, std::optional<FaultKind> unless) {
  Shaped shaped;
  if (bytes.empty()) {
    shaped.dropped = true;
    return shaped;
  }
  if (unless && faults_.take(*unless, channel)) {
    transcript_.note("fault: " + describe(bytes) + " kept back");
    shaped.dropped = true;
    return shaped;
  }
  if (faults_.take(FaultKind::DropReply, channel)) {
    transcript_.note("fault: reply dropped");
    shaped.dropped = true;
    return shaped;
  }
  if (faults_.take(FaultKind::CorruptReply, channel)) {
    transcript_.note("fault: reply corrupted");
    bytes[0] ^= 0x5A;
  }
  if (faults_.take(FaultKind::ShortReply, channel)) {
    transcript_.note("fault: reply cut to its first byte");
    bytes.resize(1);
  }
  if (auto late = faults_.take(FaultKind::LateReply, channel)) {
    transcript_.note("fault: reply " + std::to_string(*late) + " ms late");
    shaped.delayMs = static_cast<uint32_t>(*late);
  }
  if (auto line = faults_.takeText(FaultKind::Say, channel)) {
    transcript_.note("fault: line \"" + *line + "\" typed before the reply");
    shaped.before << bVect(line->begin(), line->end()) << bVect{'\r', '\n'};
  }
  if (faults_.take(FaultKind::Noise, channel)) {
    transcript_.note("fault: noise before the reply");
    shaped.before << kNoise;
  }
  shaped.bytes = std::move(bytes);
  return shaped;
}

void Controller::reply(bVect bytes, Channel channel, std::optional<FaultKind> unless) {
  Shaped shaped = shape(std::move(bytes), channel, unless);
  if (shaped.dropped) return;
  // Held where late replies wait: what the controller says after it waits behind it.
  const bool held = faults_.take(FaultKind::HoldReply, channel).has_value();
  if (held) transcript_.note("fault: reply held until let go");
  if (!shaped.before.empty()) send(shaped.before, shaped.delayMs, held);
  send(shaped.bytes, shaped.delayMs, held);
  if (auto againMs = faults_.take(FaultKind::Twice, channel)) {
    transcript_.note("fault: reply sent again " + std::to_string(*againMs) + " ms later");
    send(shaped.bytes, shaped.delayMs + static_cast<uint32_t>(*againMs), held);
  }
  if (auto laterMs = faults_.take(FaultKind::Again, channel)) {
    transcript_.note("fault: reply typed again " + std::to_string(*laterMs) + " ms later, after what comes meanwhile");
    typeAgain(shaped.bytes, static_cast<uint32_t>(*laterMs));
  }
}

// Unlike twice=, whose copy holds back everything queued after it, this copy waits aside: what the
// controller says meanwhile goes out first.
void Controller::typeAgain(bVect bytes, uint32_t laterMs) {
  after(laterMs, [this, bytes = std::move(bytes)] {
    transcript_.note("fault: typed again: " + describe(bytes));
    send(bytes, 0);
  });
}

void Controller::letHeldRepliesGo() {
  bool any = false;
  for (Outgoing& out : outbox_) {
    if (out.dueMs != kHeld) continue;
    out.dueMs = nowMs();
    any = true;
  }
  if (any) transcript_.note("held replies let go");
}

void Controller::send(const bVect& bytes, uint32_t delayMs, bool held) {
  if (outbox_.empty() && delayMs == 0 && !held) return transmit(bytes);
  uint64_t due = held ? kHeld : nowMs() + delayMs;
  if (!outbox_.empty() && outbox_.back().dueMs > due) due = outbox_.back().dueMs;
  outbox_.push_back({due, bytes});
}

void Controller::transmit(const bVect& bytes) {
  if (!portOpen_) {
    transcript_.note("port closed: " + std::to_string(bytes.size()) + " bytes lost");
    return;
  }
  transcript_.sent(bytes);
  wire_.write(bytes);
}

uint64_t Controller::lineQuietMs() const {
  if (!outbox_.empty()) return 0;
  return nowMs() - std::max(lastRxMs_, lastLateReplyMs_);
}

// The terminal writes its text before it listens on: on a paced line it hears silence only from
// its own last byte out. A file it invites starts when the invitation has reached the host.
uint64_t Controller::terminalQuietMs() {
  if (wire_.sending()) lastSendingMs_ = nowMs();
  return nowMs() - lastSendingMs_;
}

void Controller::after(uint32_t ms, std::function<void()> action) {
  actions_.emplace(std::make_pair(nowMs() + ms, actionSequence_++), std::move(action));
}

void Controller::runDueActions() {
  while (!actions_.empty() && actions_.begin()->first.first <= nowMs()) {
    std::function<void()> action = std::move(actions_.begin()->second);
    actions_.erase(actions_.begin());
    action();
  }
}

void Controller::flushOutbox() {
  while (!outbox_.empty() && outbox_.front().dueMs <= nowMs()) {
    bVect bytes = std::move(outbox_.front().bytes);
    outbox_.pop_front();
    transmit(bytes);
    lastLateReplyMs_ = nowMs();
  }
}

void Controller::tick() {
  // A Modbus request ends with the host's own gap, whatever the controller still has to say.
  if (state_ == State::Run && rtu_.active() && nowMs() - lastRxMs_ >= kModbusGapMs) handleRtu(rtu_.take());
  const uint64_t quiet = lineQuietMs();
  if (state_ == State::Run && terminal_) terminal_->silence(std::min(quiet, terminalQuietMs()));
  if ((state_ == State::BootRom || state_ == State::Kernel) && active_) active_->silence(quiet);
  runDueActions();
  flushOutbox();
}

}  // namespace ctrlsim
