#pragma once
// A download-mode job on a virtual-clock line whose far end is the simulated controller's
// terminal: the mode's road of the thread body, from its transfers to its end state.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ctrlJet/support/JobSupport.h"
#include "ctrlJet/support/TerminalOnLine.h"
#include "ctrlJet/local/DownloadModes.h"
#include "support/GivenControllerPort.h"
#include "support/ScopedRegistry.h"
#include "support/TempProgramLog.h"

namespace ctrljettest {

using Varnu::CTRLJET::DwlOutcome;
using Varnu::CTRLJET::DwlStatus;
using Varnu::CTRLJET::dwlStatus;

inline bVect pattern(size_t size, uint8_t seed) {
  bVect bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + seed);
  return bytes;
}

// A job of a terminal mode, run on the test's thread against the simulated terminal.
class TerminalJob : public ::testing::Test {
 protected:
  explicit TerminalJob(int32_t downloadMode) : downloadMode_(downloadMode) {}

  // The job with its port open.
  void start(int32_t operation, const std::vector<std::string>& faults = {}, JobParameters params = {}) {
    prepare(operation, faults, std::move(params));
    job->open(JobPort);
  }
  // The whole thread body on this thread: identification finds no controller on the job's name
  // (five open attempts), then the mode's road to its end state.
  Varnu::CTRLJET::DwlStatus runWholeJob(int32_t operation, const std::vector<std::string>& faults = {},
                                        JobParameters params = {}) {
    return runWholeJobWith(faults, nullptr, operation, std::move(params));
  }
  // The same, with the job and the terminal given to ready() before the body runs.
  Varnu::CTRLJET::DwlStatus runWholeJobWith(const std::vector<std::string>& faults, const std::function<void()>& ready,
                                            int32_t operation = 0, JobParameters params = {}) {
    prepare(operation, faults, std::move(params));
    if (ready) ready();
    job->Execute();
    return Varnu::CTRLJET::dwlStatus().snapshot();
  }
  // The thread body's road for the mode, from the transfers to the end state.
  Varnu::CTRLJET::DwlStatus runOperation() {
    const auto& steps = Varnu::CTRLJET::downloadModeSteps(downloadMode_);
    steps.runOperation(*job, run);
    job->close();
    steps.finish(*job, run, [](Varnu::CTRLJET::DwlStatus& s) { s.dwlResultText << "(core)"; });
    return Varnu::CTRLJET::dwlStatus().snapshot();
  }
  size_t commandsSent(const std::string& command) const {
    size_t count = 0;
    for (const ScriptedLine::Sent& s : line.sent) count += s.bytes == bVect(command.begin(), command.end());
    return count;
  }

  // Above the automatic port names, so that the identification reader finds no real device.
  static constexpr const char16_t* JobPort = u"COM90";

  testsupport::ScopedRegistry registry{""};
  testsupport::TempProgramLog programLog;
  testsupport::GivenControllerPort givenPort;
  bool resultModeReport = false;
  bool showReport = false;
  bVect program = pattern(5000, 7);
  bVect pages = pattern(3000, 11);
  // The simulated controller's product; its download mode is the job's.
  ctrlsim::Profile terminalProfile;
  ScriptedLine line;
  std::unique_ptr<DwlJet> job;
  std::unique_ptr<TerminalOnLine> terminal;
  Varnu::CTRLJET::JobRun run;

 private:
  void prepare(int32_t operation, const std::vector<std::string>& faults, JobParameters params) {
    params[u"DownloadMode"] = Str(downloadMode_);
    job = std::make_unique<DwlJet>(JobPort, pages, program, params, operation, resultModeReport, showReport, 0);
    line.attach(*job, Str(JobPort).toUtf8());
    terminalProfile.downloadMode = downloadMode_;
    terminal = std::make_unique<TerminalOnLine>(line, terminalProfile, faults);
    Varnu::CTRLJET::dwlStatus().resetForJob();
  }

  int32_t downloadMode_;
};

}  // namespace ctrljettest
