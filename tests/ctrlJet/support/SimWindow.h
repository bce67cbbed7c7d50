#pragma once
// The simulator as the controller whose register window a remote job writes: Modbus TCP on a
// free loopback port, or Modbus RTU on a pty bound to a COM name (COM7 unless the test names
// another) in a registry file of the test's own.
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ctrlJet/support/RemoteJob.h"
#include "support/DeviceHolders.h"
#include "support/ScopedRegistry.h"
#include "tools/ctrlsim/sim/Simulator.h"

namespace remotetest {

enum class Link { Tcp, Rtu };

inline void PrintTo(Link link, std::ostream* out) { *out << (link == Link::Tcp ? "Tcp" : "Rtu"); }

inline std::string linkName(const ::testing::TestParamInfo<Link>& info) {
  return info.param == Link::Tcp ? "Tcp" : "RtuOnPty";
}

// The device information text of the simulator's controller as it starts.
inline constexpr const char* FullInfo =
    "Application Project:  12 BB 3.7\nFirmware Library:  500 2.4(1234)\nHardware Version:  80 1.0\n"
    "Serial Number:  4711\nTest Result:  OK\n\nTavrix Version:  1.2.0.15\nVendor ID:  1";

class SimWindow {
 public:
  static constexpr int32_t Address = 7;

  explicit SimWindow(Link link, std::vector<std::string> faults = {},
                     const std::function<void(ctrlsim::Profile&)>& shape = nullptr, const std::string& comName = "COM7")
      : link_(link) {
    ctrlsim::Profile profile;
    profile.modbusAddress = Address;
    profile.resultDelayMs = 0;
    profile.program = bVect{0xDE, 0xAD};
    profile.pages = bVect{0xBE, 0xEF};
    if (shape) shape(profile);
    ctrlsim::Faults armed;
    for (const std::string& fault : faults) armed.add(ctrlsim::Faults::parse(fault));
    ctrlsim::SimulatorOptions options;
    options.pty = link == Link::Rtu;
    options.tcpPort = link == Link::Tcp ? 0 : -1;
    sim_ = std::make_unique<ctrlsim::RunningSimulator>(profile, armed, options);
    if (link == Link::Rtu)
      registry_.emplace("[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n" + comName + " = \"" +
                        (*sim_)->ptyPath() + "\"\n");
  }

  // A failed test names who else had the pty: a port refused as in use says only that.
  ~SimWindow() {
    if (link_ == Link::Rtu && ::testing::Test::HasFailure())
      std::cout << "Holders of the simulator's pty:\n" << testsupport::deviceHolders(ptyPath()) << std::flush;
  }
  SimWindow(const SimWindow&) = delete;
  SimWindow& operator=(const SimWindow&) = delete;

  // A job's settings for this link: 19200 8E1 over RTU.
  JobSettings settings() const {
    JobSettings settings;
    settings.connectionType = link_ == Link::Tcp ? MODBUS::ConnectionTcp : MODBUS::ConnectionSerial;
    settings.address = Address;
    settings.tcpPort = (*sim_)->tcpPort();
    return settings;
  }

  // The pty the RTU link is served on.
  std::string ptyPath() const { return (*sim_)->ptyPath(); }

  bVect program() { return (*sim_)->inspect([](ctrlsim::Controller& c) { return c.storage().program; }); }
  bVect pages() { return (*sim_)->inspect([](ctrlsim::Controller& c) { return c.storage().pages; }); }

  // How many transcript lines hold the text.
  std::size_t count(const std::string& text) {
    return (*sim_)->inspect([&text](ctrlsim::Controller& c) { return c.transcript().count(text); });
  }

  // The requests the controller saw, as "id fn addr value" ("-" for the id over RTU).
  std::vector<std::string> requests() {
    return (*sim_)->inspect([](ctrlsim::Controller& c) {
      std::vector<std::string> rows;
      const std::string tag = "Modbus request id=";
      for (const std::string& line : c.transcript().lines()) {
        const std::size_t at = line.find(tag);
        if (at != std::string::npos) rows.push_back(line.substr(at + tag.size()));
      }
      return rows;
    });
  }

 private:
  Link link_;
  std::unique_ptr<ctrlsim::RunningSimulator> sim_;
  std::optional<testsupport::ScopedRegistry> registry_;
};

// Connects as the thread body does, for the link the settings name.
inline void connect(TestJob& job, const JobSettings& settings) {
  if (settings.connectionType == MODBUS::ConnectionTcp) job.connectIP();
  else job.openCOM(Str(settings.comPort.c_str()));
}

}  // namespace remotetest
