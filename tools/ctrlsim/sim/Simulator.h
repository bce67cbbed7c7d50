#pragma once
// A controller with its lines: a pseudo-terminal for the serial side, a Modbus TCP listener, or
// both, served by one event loop. run() blocks until stop(); RunningSimulator runs it on a thread.
// Every access to the controller goes through one lock, so other threads (a test, the serial
// layer's side channel) can look at it or report line events while the loop runs.
// The pty's path carries a line peer: a port of this process that opens the path reports its
// DTR, RTS and break requests and its line settings there, and the controller follows them; a
// fake device brings its own peer. With a line peer socket, ports of other processes reach the
// same peer through it.
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/serial/FakeDevice.h"
#include "platform/serial/LinePeer.h"
#include "tools/ctrlsim/sim/Controller.h"
#include "tools/ctrlsim/sim/HostSignal.h"
#include "tools/ctrlsim/sim/LinePeerServer.h"
#include "tools/ctrlsim/sim/PtyLine.h"
#include "tools/ctrlsim/sim/TcpServer.h"
#include "tools/ctrlsim/sim/UsbPresence.h"

namespace ctrlsim {

struct SimulatorOptions {
  bool pty = false;
  // A pty that exists already instead of a new one: its master, which the simulator takes over,
  // and the path the host opens (a mocked USB tty's device node).
  int ptyMaster = -1;
  std::string ptyNode;
  // For such a node: how the port leaves and comes back when the controller restarts (the fault
  // switch vanish); the object must outlive the simulator.
  UsbPresence* usb = nullptr;
  // In-process instead of a pty: the controller is the far end of this device, which a port of
  // the same process opens; the device must outlive the simulator.
  platform::serial::FakeDevice* device = nullptr;
  int tcpPort = -1;  // -1: no TCP; 0: a free port
  uint32_t paceBaud = 0;
  unsigned paceBitsPerChar = 0;
  bool startInBootRom = false;
  bool strict = false;
  // Where ports of other processes find the side channel; empty for none.
  std::string linePeerSocket;
  // A signal for the host program at a moment of the line.
  std::optional<HostSignal> hostSignal;
};

class Simulator {
 public:
  Simulator(Profile profile, Faults faults, const SimulatorOptions& options);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  void run();
  // Safe from any thread and from a signal handler.
  void stop();
  // Lets the replies held by the hold-reply switch go at the next turn of the loop; safe from any
  // thread and from a signal handler.
  void letHeldRepliesGo() { letGo_ = true; }

  std::string ptyPath() const;
  uint16_t tcpPort() const { return tcp_ ? tcp_->port() : 0; }
  // Called on the loop's thread when a vanished pty comes back under a new path, and with an empty
  // path as it vanishes.
  void onNewPtyPath(std::function<void(const std::string&)> listener);

  template <typename F>
  auto inspect(F&& look) {
    std::lock_guard<std::mutex> guard(lock_);
    return look(controller_);
  }

 private:
  // The controller's wire: the pty or the fake device when there is one, nothing otherwise.
  class Line : public Wire {
   public:
    std::unique_ptr<PtyLine> pty;
    platform::serial::FakeDevice* device = nullptr;
    UsbPresence* usb = nullptr;
    bool usbAway = false;  // the USB port has left and is not back yet
    bool renumbered = false;  // the USB port has left, to come back when the restart ends
    void write(const bVect& bytes) override {
      if (pty) pty->write(bytes);
      if (device) device->feed(bytes);
    }
    void vanish(const std::string& report, bool readable) override {
      if (pty) pty->vanish(report, readable);
      if (device) device->vanish();
      if (usb) usb->leave(report, readable);
      usbAway = usb != nullptr;
    }
    void reappear() override {
      if (pty && !usb) pty->reappear();
      if (device) device->reappear();
      usbAway = usbAway || renumbered;
      renumbered = false;
    }
    void renumber() override {
      if (!usb) return vanish({}, false);
      pty->vanish({}, false);
      usb->leaveWithoutDrive();
      renumbered = true;
    }
    bool sending() const override { return pty && pty->sending(); }
    // A USB port comes back when its presence lets it, which may be later than the restart.
    void tryComeBack() {
      if (!usbAway) return;
      std::optional<UsbPresence::Port> port = usb->comeBack();
      if (!port) return;
      usbAway = false;
      pty->adopt(port->master, port->node);
    }
  };

  void servePty();
  void breakInTurn();
  void deliverAroundHeldBreaks();
  // How long the loop may wait: up to a tick, less when a paced byte falls due sooner.
  uint64_t untilNextEventUs() const;
  void serveDevice();
  bool hostHasItOpen() const;
  void followPortOpen(bool open);
  void listenTo(std::shared_ptr<platform::serial::LinePeer> peer);
  void attachLinePeer(const std::string& path);
  void onLineEvent(const platform::serial::LineEvent& event);
  void onLineSettings(const platform::serial::DeviceControlBlock& dcb);
  void onPortComing();
  void onPortClosed();
  void noticeOpening();
  // The bytes of the host that the paced line has not yet handed to the controller.
  uint32_t heldFromHost();
  void watchForHostSignal();
  bool hostSignalDue() const;
  void signalHost();

  mutable std::mutex lock_;
  Line line_;
  Controller controller_;
  std::unique_ptr<TcpServer> tcp_;
  std::unique_ptr<LinePeerServer> linePeerServer_;
  bool hostOpen_ = false;
  std::function<void(const std::string&)> newPathListener_;
  std::shared_ptr<platform::serial::LinePeer> peer_;
  std::string peerPath_;
  bool dtr_ = false;
  bool rts_ = false;
  // Breaks waiting for the paced bytes the host wrote before them: when the last of those is due.
  std::deque<uint64_t> heldBreaks_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> letGo_{false};
  std::optional<HostSignal> hostSignal_;
  size_t hostSignalLinesSeen_ = 0;
  std::optional<uint64_t> hostSignalDueUs_;
};

// A simulator running on a thread of its own for as long as the object lives.
class RunningSimulator {
 public:
  RunningSimulator(Profile profile, Faults faults, const SimulatorOptions& options);
  ~RunningSimulator();
  Simulator& operator*() { return *simulator_; }
  Simulator* operator->() { return simulator_.get(); }

 private:
  std::unique_ptr<Simulator> simulator_;
  std::thread thread_;
};

}  // namespace ctrlsim
