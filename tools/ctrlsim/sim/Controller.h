#pragma once
// One simulated controller: the personalities it shows on its serial line (run mode with its
// Modbus slave and, in download modes 2 and 3, its firmware terminal; the boot ROM and the RAM
// kernel in modes 0 and 1), switched by the modem lines, break requests and restarts, and its
// Modbus TCP side. Not thread-safe: one driver thread feeds it.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/ctrlsim/sim/Context.h"
#include "tools/ctrlsim/sim/ModbusSlave.h"
#include "tools/ctrlsim/sim/RegisterBank.h"
#include "tools/ctrlsim/sim/RtuFramer.h"
#include "tools/ctrlsim/sim/Terminal.h"

namespace ctrlsim {

// The outgoing side of whatever carries the serial line: a pty, a test's recorder, the device
// layer's fake port.
class Wire {
 public:
  virtual ~Wire() = default;
  virtual void write(const bVect& bytes) = 0;
  // A restart re-enumerates the controller's USB port: it disappears, and later comes back. In
  // between the controller may show its drive, which holds its report on a file system, or, not
  // readable, holds none.
  virtual void vanish(const std::string& report, bool readable) {
    (void)report;
    (void)readable;
  }
  virtual void reappear() {}
  // A restart takes the controller's USB port off the bus without showing its drive; it comes
  // back under another node when the restart ends.
  virtual void renumber() {}
  // Whether bytes the controller wrote are still on their way out (a paced line holds them).
  virtual bool sending() const { return false; }
};

class Controller : public Context {
 public:
  enum class State { Run, Reset, BootRom, Kernel, Restarting };

  Controller(Profile profile, Faults faults, Wire& wire);

  // What the host does on the serial line.
  void receive(const bVect& bytes);
  void setModemLines(bool dtr, bool rts);
  void breakRequested();
  // The host's line settings as "RATE 8E1"; bytes sent under settings the current state does not
  // listen at are dropped, as a UART garbles them.
  void lineSettings(const std::string& description);
  void portOpened();
  void portClosed();
  // Lets time act: silences end frames and files, delayed replies and actions fall due.
  void tick();
  // For a line without modem signals: the processor waits in its boot ROM from the start, and
  // again whenever the host closes the port after a session with the boot ROM or the kernel, so
  // that downloads can follow each other.
  void startInBootRom();

  // One Modbus TCP request (MBAP header and PDU); the reply may be empty (no answer).
  struct TcpAnswer {
    bVect bytes;
    uint32_t delayMs = 0;
  };
  TcpAnswer answerTcp(const bVect& request);

  // The replies held back by the hold-reply switch, and what waits behind them, go out.
  void letHeldRepliesGo();

  // A strict run reports every duplicate frame in the transcript as an error.
  void setStrict(bool strict) { strict_ = strict; }
  size_t duplicates() const { return duplicates_; }
  State state() const { return state_; }
  bool restarting() const { return state_ == State::Restarting; }

  // Context.
  const Profile& profile() const override { return profile_; }
  Faults& faults() override { return faults_; }
  Transcript& transcript() override { return transcript_; }
  Flash& flash() override { return flash_; }
  Storage& storage() override { return storage_; }
  uint64_t nowMs() const override;
  using Context::reply;
  void reply(bVect bytes, Channel channel, std::optional<FaultKind> unless) override;
  void after(uint32_t ms, std::function<void()> action) override;
  void typeAgain(bVect bytes, uint32_t laterMs) override;
  void startKernel() override { kernelDue_ = true; }
  void restart(uint32_t ms, std::function<void()> then) override;
  void duplicate(const std::string& what) override;

 private:
  // The due time of a held reply, and of everything queued behind it.
  static constexpr uint64_t kHeld = UINT64_MAX;
  struct Outgoing {
    uint64_t dueMs;
    bVect bytes;
  };
  // A reply after the fault switches: nothing when dropped.
  struct Shaped {
    bool dropped = false;
    bVect before;  // what goes out first: a line of the terminal's own, noise
    bVect bytes;
    uint32_t delayMs = 0;
  };

  Shaped shape(bVect bytes, Channel channel, std::optional<FaultKind> unless = std::nullopt);
  void send(const bVect& bytes, uint32_t delayMs, bool held = false);
  void transmit(const bVect& bytes);
  uint64_t lineQuietMs() const;
  uint64_t terminalQuietMs();
  bool hears() const;
  std::vector<std::string> listensAt() const;
  bool startsModbusFrame(uint8_t byte) const;
  void runByte(uint8_t byte);
  void handleRtu(const bVect& frame);
  bool withheld(const bVect& frame);
  // The slave's answer after the switches aimed at the request's register; empty when lost.
  bVect answerModbus(const bVect& request, ModbusSlave::Framing framing);
  void enterBootRom();
  void enterRun();
  void enterReset();
  void enterKernel();
  void cancelActions();
  void finishRestart();
  void whenPortOpen(std::function<void()> action);
  void runDueActions();
  void flushOutbox();

  Profile profile_;
  Faults faults_;
  Transcript transcript_;
  Wire& wire_;
  Flash flash_;
  Storage storage_;
  RegisterBank registers_;
  ModbusSlave slave_;
  RtuFramer rtu_;
  std::unique_ptr<Terminal> terminal_;
  std::unique_ptr<Protocol> active_;
  State state_ = State::Run;
  bool kernelDue_ = false;
  bool dtr_ = false;
  bool rts_ = false;
  bool portOpen_ = true;
  bool bootRomWithoutLines_ = false;
  std::string hostLine_;  // empty until the host's side channel tells
  bool vanished_ = false;
  uint64_t lastRxMs_ = 0;
  uint64_t lastLateReplyMs_ = 0;
  uint64_t lastSendingMs_ = 0;
  std::deque<Outgoing> outbox_;
  std::multimap<std::pair<uint64_t, uint64_t>, std::function<void()>> actions_;
  uint64_t actionSequence_ = 0;
  std::function<void()> afterRestart_;
  std::function<void()> onPortOpen_;
  bool strict_ = false;
  size_t duplicates_ = 0;
};

}  // namespace ctrlsim
