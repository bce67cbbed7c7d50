#pragma once
// A simulated controller on a pseudo-terminal bound to a COM name in the test's registry file:
// the jobs and their identification readers open it as they would open a real port, in real
// time; the side channel records the lines and settings the ports asked for.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ctrlJet/support/JobSupport.h"
#include "ctrlJet/local/DwlStatus.h"
#include "ctrlJet/local/LocalJob.h"
#include "platform/serial/LinePeer.h"
#include "support/GivenControllerPort.h"
#include "support/ScopedRegistry.h"
#include "support/TempProgramLog.h"
#include "tools/ctrlsim/sim/ComBinding.h"
#include "tools/ctrlsim/sim/Simulator.h"

namespace ctrljettest {

class OnController : public ::testing::Test {
 protected:
  static constexpr const char16_t* ComName = u"COM61";
  static constexpr uint16_t ComNumber = 61;

  void start(ctrlsim::Profile profile, const std::vector<std::string>& faultSpecs = {}) {
    ctrlsim::Faults faults;
    for (const std::string& spec : faultSpecs) faults.add(ctrlsim::Faults::parse(spec));
    ctrlsim::SimulatorOptions options;
    options.pty = true;
    sim = std::make_unique<ctrlsim::RunningSimulator>(std::move(profile), std::move(faults), options);
    binding.bind((*sim)->ptyPath());
  }
  // Runs a job on its own thread to its end.
  Varnu::CTRLJET::DwlStatus runJob(const JobParameters& params, int32_t operation, const Str& comName = ComName,
                                   const bVect& programImage = {}, const bVect& secondImage = {},
                                   int32_t uploadTarget = 0, const Varnu::CTRLJET::WebFiles& webFiles = {}) {
    std::unique_ptr<Varnu::CTRLJET::LocalJob> handle = Varnu::CTRLJET::LocalJob::start(
        makeJob(params, operation, comName, programImage, secondImage, uploadTarget, webFiles));
    EXPECT_NE(handle, nullptr);
    if (handle) {
      EXPECT_TRUE(handle->join(60000));
    }
    return Varnu::CTRLJET::dwlStatus().snapshot();
  }
  std::shared_ptr<platform::serial::LinePeer> sideChannel() const { return platform::serial::findLinePeer((*sim)->ptyPath()); }
  // Whether only the identification reader's settings (even parity) reached the line: the job's
  // own port (no parity) never opened.
  bool onlyTheReaderOpened() const {
    for (const platform::serial::DeviceControlBlock& dcb : sideChannel()->settingsLog())
      if (dcb.Parity != platform::serial::kEvenParity) return false;
    return true;
  }
  size_t breaks() const {
    size_t count = 0;
    for (const platform::serial::LineEvent& e : sideChannel()->events()) count += e.signal == platform::serial::LineSignal::Break && e.on;
    return count;
  }
  bool logged(const std::string& text) const { return ctrljettest::logged(programLog, text); }
  bVect flash(uint32_t address, size_t length) {
    return (*sim)->inspect([&](ctrlsim::Controller& c) { return c.flash().read(address, length); });
  }
  // The blocks the controller was sent more than once.
  size_t duplicates() const {
    return (*sim)->inspect([](ctrlsim::Controller& c) { return c.duplicates(); });
  }
  // Bytes that tell their positions apart.
  static bVect image(size_t size) {
    bVect bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 29 + 3);
    return bytes;
  }

  testsupport::GivenControllerPort givenPort;
  testsupport::ScopedRegistry registry{""};
  testsupport::TempProgramLog programLog;
  ctrlsim::ComBinding binding{registry.path().string(), "COM61"};
  std::unique_ptr<ctrlsim::RunningSimulator> sim;
};

}  // namespace ctrljettest
