#pragma once
// The controller's serial line as a pseudo-terminal: the host opens the slave path like any
// serial port, the simulator owns the master. The slave's open and close show up as the master's
// hang-up flag clearing and rising. A pty carries no modem lines and no break: those come
// through the serial layer's side channel, when host and simulator share a process.
#include <functional>
#include <string>

#include "tools/ctrlsim/sim/Controller.h"
#include "tools/ctrlsim/sim/Pacer.h"

namespace ctrlsim {

class PtyLine : public Wire {
 public:
  PtyLine();
  // Serves a pty that exists already: its master (taken over) and the path of its slave, such as
  // the device node of a USB tty that a test bed mocks.
  PtyLine(int master, std::string path);
  ~PtyLine() override;
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  const std::string& path() const { return path_; }
  int fd() const { return master_; }
  // Called with the new path whenever the pty is replaced (after a vanished port came back), and
  // with an empty one as the port vanishes: its old path may be another program's pty by then.
  void onNewPath(std::function<void(const std::string&)> listener) { newPath_ = std::move(listener); }
  void pace(uint32_t baud, unsigned bitsPerChar);

  // True while the host has the slave open.
  bool hostHasItOpen() const;
  // Hands take() what the host wrote that may be handed on by now. What is written while take()
  // runs, the controller's answer at once, goes on the line from when the last of those bytes had
  // crossed it, not from when the loop got round to them: a controller hears a byte as its stop
  // bit ends, and the loop's lateness in waking is no part of the line. Only bytes due by untilUs
  // are handed on: what comes after a line event between them waits for it.
  void deliver(const std::function<void(const bVect&)>& take, uint64_t untilUs = UINT64_MAX);
  // Writes what is due of the paced output.
  void flush();
  bool pending() const { return !rxPacer_.empty() || !txPacer_.empty(); }
  // Whether bytes the host wrote are still held back, and when the next and the last of them are
  // due; the times only while it holds some.
  bool holdsReceived() const { return !rxPacer_.empty(); }
  uint64_t nextReceivedDueUs() const { return rxPacer_.nextDueUs(); }
  uint64_t lastReceivedDueUs() const { return rxPacer_.lastDueUs(); }
  size_t heldReceived() const { return rxPacer_.size(); }
  // When the next held byte is due in either direction; only while pending().
  uint64_t nextDueUs() const;
  // When the last byte held for the host is due; only while sending().
  uint64_t lastSendDueUs() const { return txPacer_.lastDueUs(); }

  void write(const bVect& bytes) override;
  bool sending() const override { return !txPacer_.empty(); }
  void vanish(const std::string& report, bool readable) override;
  void reappear() override;
  // Serves another existing pty from now on (the port came back as a new device).
  void adopt(int master, std::string path);

  // Holds the slave open while a port of another process has it. That port marks the slave
  // exclusive; a pty keeps the mark after the port's close for as long as the master is open, and
  // only a descriptor of the slave takes it off, which a user without root rights can no longer
  // open once the mark is set. Call it before the port sets the mark. While the slave is held, the
  // master shows no hang-up when the host closes: the port's side channel tells of the close.
  void holdSlave();
  // Takes the exclusive mark off and lets the slave go, so that the next program can open it,
  // whatever became of the one before; false when the slave was not held.
  bool releaseSlave();

 private:
  void open();
  void serve(int master, std::string path);
  // What the host wrote that may be handed on by now, and no later than untilUs.
  bVect receive(uint64_t untilUs);
  void close();
  void writeNow(const bVect& bytes);

  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::function<void(const std::string&)> newPath_;
  Pacer rxPacer_;
  Pacer txPacer_;
  // While deliver() hands bytes on: when the last of them had crossed the line.
  uint64_t answerFromUs_ = 0;
};

}  // namespace ctrlsim
