// A stop in a boot-ROM download's first waits, through the thread body against the simulated
// controller on a pty: the kernel's answer to its greeting, to the first or the second blank check
// of mode 1, or to mode 0's first command is 3 s late, and the stop comes during that wait, as the
// window's Abort gives it (the terminate request) or as a termination signal sent to the process
// from another thread than the job's. Nothing erases or writes the flash after it: the flash holds
// what it held, the job ends aborted, and its result does not say the program may be cut.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "ctrlJet/support/OnController.h"
#include "support/BlockedSigterm.h"

namespace ctrljettest {
namespace {

using Varnu::CTRLJET::DwlStatus;

constexpr const char* LateAnswer = "fault: reply 3000 ms late";

// Whether every thread of the process blocks SIGTERM (bit 15 of each task's SigBlk): a kill() to
// the process would otherwise end the test run.
bool everyThreadBlocksSigterm() {
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return false;
  bool blocked = true;
  while (const dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    std::ifstream status(std::string("/proc/self/task/") + task->d_name + "/status");
    std::string key;
    std::string mask;
    while (status >> key && key != "SigBlk:") std::getline(status, mask);
    status >> mask;
    blocked = blocked && ((std::stoull(mask, nullptr, 16) >> (SIGTERM - 1)) & 1) != 0;
  }
  closedir(tasks);
  return blocked;
}

enum class Stop { Request, Signal };

struct StopCase {
  const char* name;
  int32_t downloadMode;
  uint8_t flashFill;
  const char* fault;
  Stop stop;
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class StopsEndToEnd : public OnController, public ::testing::WithParamInterface<StopCase> {
 protected:
  void startController() {
    ctrlsim::Profile profile;
    profile.downloadMode = GetParam().downloadMode;
    profile.flashFill = GetParam().flashFill;
    if (GetParam().downloadMode == 1) {
      profile.flash = {{0x4000, 0x5000}, {0x8000, 0xA000}};
      profile.programLines = ctrlsim::ProgramLines::DtrRts;
    }
    start(profile, {GetParam().fault});
  }
  JobParameters params() const {
    if (GetParam().downloadMode == 0)
      return {{u"DownloadMode", u"0"}, {u"BIROMRate", u"9600"}, {u"KernelRate", u"57600"}, {u"InitRam", u"0x8000"},
              {u"TimeActiveReset", u"100"}, {u"FlashBaseAddr", u"0x10000"}, {u"FlashBlocks", u"2"}, {u"From0", u"0"},
              {u"Length0", u"300"}, {u"From1", u"0x1000"}, {u"Length1", u"300"}, {u"UseEraseChip", u"1"},
              {u"EraseChipTimeout", u"3000"}};
    return {{u"DownloadMode", u"1"}, {u"PrgModeNumLine", u"2"}, {u"BIROMRate", u"9600"}, {u"KernelRate", u"57600"},
            {u"InitRam", u"0x0300"}, {u"FlashBaseAddr", u"0x4000"}, {u"MinFLASH", u"0x4000"}, {u"MaxFLASH", u"0x5000"},
            {u"MinFLASH1", u"0x8000"}, {u"MaxFLASH1", u"0xA000"}};
  }
  // The flash where the job would write, as the controller holds it.
  bool flashAsItWas() {
    const bVect filled(0x1000, GetParam().flashFill);
    if (GetParam().downloadMode == 0) return flash(0x10000, 0x1000) == filled && flash(0x11000, 0x1000) == filled;
    return flash(0x4000, 0x1000) == filled && flash(0x8000, 0x1000) == filled && flash(0x9000, 0x1000) == filled;
  }
  size_t noted(const std::string& text) const {
    return (*sim)->inspect([&](ctrlsim::Controller& c) { return c.transcript().count(text); });
  }
  // Until the controller holds back its late answer (bounded), then a while into that wait.
  void awaitTheLateAnswer() const {
    for (int polls = 0; polls < 3000 && noted(LateAnswer) == 0; ++polls) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
};

TEST_P(StopsEndToEnd, LeaveTheFlashAsItWas) {
  const testsupport::BlockedSigterm blocked;
  startController();
  std::unique_ptr<Varnu::CTRLJET::LocalJob> handle =
      Varnu::CTRLJET::LocalJob::start(makeJob(params(), 0, ComName, image(600), image(300)));
  ASSERT_NE(handle, nullptr);
  awaitTheLateAnswer();
  ASSERT_EQ(noted(LateAnswer), 1u) << "the wait for the late answer never came";
  if (GetParam().stop == Stop::Request) {
    handle->abort();
  } else {
    ASSERT_TRUE(everyThreadBlocksSigterm());
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  }
  ASSERT_TRUE(handle->join(60000));
  const DwlStatus end = Varnu::CTRLJET::dwlStatus().snapshot();
  EXPECT_EQ(end.dwlJobState, 4);
  EXPECT_EQ(end.dwlPhaseText, Str(u"Finished: Download aborted!"));
  EXPECT_EQ(end.dwlResultText, Str(u"Aborted! ")) << "nothing may be cut";
  EXPECT_EQ(noted("erases"), 0u);
  EXPECT_TRUE(flashAsItWas());
}

INSTANTIATE_TEST_SUITE_P(
    Table, StopsEndToEnd,
    ::testing::Values(StopCase{"AbortInTheGreeting", 1, 0x00, "late-reply=3000,on=kernel,skip=0", Stop::Request},
                      StopCase{"AbortInTheFirstBlankCheck", 1, 0x00, "late-reply=3000,on=kernel,skip=1", Stop::Request},
                      StopCase{"AbortInTheSecondBlankCheck", 1, 0xFF, "late-reply=3000,on=kernel,skip=2", Stop::Request},
                      StopCase{"AbortBeforeMode0sErase", 0, 0x00, "late-reply=3000,on=kernel,skip=0", Stop::Request},
                      StopCase{"SignalInTheFirstBlankCheck", 1, 0x00, "late-reply=3000,on=kernel,skip=1", Stop::Signal}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ctrljettest
