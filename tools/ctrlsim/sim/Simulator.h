#pragma once
// A controller with its lines: a pseudo-terminal for the serial side, a Modbus TCP listener, or
// both, served by one event loop. run() blocks until stop(); RunningSimulator runs it on a thread.
// Every access to the controller goes through one lock, so other threads (a test, the serial
// layer's side channel) can look at it or report line events while the loop runs.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tools/ctrlsim/sim/Controller.h"
#include "tools/ctrlsim/sim/PtyLine.h"
#include "tools/ctrlsim/sim/TcpServer.h"

namespace ctrlsim {

struct SimulatorOptions {
  bool pty = false;
  int tcpPort = -1;  // -1: no TCP; 0: a free port
  uint32_t paceBaud = 0;
  unsigned paceBitsPerChar = 0;
  bool startInBootRom = false;
  bool strict = false;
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

  std::string ptyPath() const;
  uint16_t tcpPort() const { return tcp_ ? tcp_->port() : 0; }
  // Called on the loop's thread when a vanished pty comes back under a new path.
  void onNewPtyPath(std::function<void(const std::string&)> listener);

  template <typename F>
  auto inspect(F&& look) {
    std::lock_guard<std::mutex> guard(lock_);
    return look(controller_);
  }

 private:
  // The controller's wire: the pty when there is one, nothing otherwise.
  class Line : public Wire {
   public:
    std::unique_ptr<PtyLine> pty;
    void write(const bVect& bytes) override {
      if (pty) pty->write(bytes);
    }
    void vanish() override {
      if (pty) pty->vanish();
    }
    void reappear() override {
      if (pty) pty->reappear();
    }
  };

  void servePty();

  mutable std::mutex lock_;
  Line line_;
  Controller controller_;
  std::unique_ptr<TcpServer> tcp_;
  bool hostOpen_ = false;
  int wake_[2] = {-1, -1};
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
