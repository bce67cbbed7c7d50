// The window's 10 ms poll and a real local job on their two threads, without Qt: the job
// started from the app library's start as the window starts it, against the simulated
// controller, while this thread does what the window's tick does with the job (snapshots of the
// status block, the poll's texts, the state set back to 0 at the end) or what its close does
// (the terminate request, no more ticks, the bounded join at exit). The program runs under
// ThreadSanitizer as well: a race between the two sides shows there.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/JobPoll.h"
#include "app/LocalJobStart.h"
#include "catalogue/Catalogue.h"
#include "ctrlJet/local/LocalJob.h"
#include "ctrlJet/support/OnController.h"
#include "platform/Clock.h"
#include "support/SkippedSleeps.h"
#include "support/TempFolder.h"

namespace {

using Varnu::Str;
using Varnu::CTRLJET::dwlStatus;
using Varnu::CTRLJET::LocalJob;

constexpr auto pollInterval = std::chrono::milliseconds(10);
constexpr uint32_t exitJoinMs = 5000;
constexpr auto jobDeadline = std::chrono::seconds(300);

Str path(const std::filesystem::path& file) { return platform::utf8ToUtf16(file.string()); }

// First among the bases, so that every thread the test starts ends before the clock goes back.
struct WithSkippedSleeps {
  testsupport::SkippedSleeps clock;
};

class PollAndJob : public WithSkippedSleeps, public ctrljettest::OnController {
 protected:
  // The mode-1 product of the shipped catalogue downloading its shipped program into the
  // controller, its kernel read from the install tree beside bin/.
  std::unique_ptr<LocalJob> startDownload() {
    start(ctrlsim::loadProfile(KESTRA_SOURCE_DIR "/tools/ctrlsim/profiles/orvo320.ini"));
    std::filesystem::create_directory(install.path() / "bin");
    std::filesystem::copy(KESTRA_SOURCE_DIR "/data/Kernels", install.path() / "Kernels");
    ProductList products;
    EXPECT_TRUE(openHwConfig(path(KESTRA_SOURCE_DIR "/data/Config/hwconfig.xml"), products, [] {}));
    products.comboIndex = static_cast<int>(
        std::find(products.comboItems.begin(), products.comboItems.end(), Str(u"ORVO-320")) - products.comboItems.begin());
    LocalStartRequest request;
    request.options.operation = 0;
    request.options.selectedPath = path(program);
    request.exeDir = path(install.path() / "bin") + "/";
    request.comPortText = ComName;
    const LocalStart started = startDwlOp(products, request, localStartServices([] {}));
    EXPECT_FALSE(started.refusal) << started.refusal->text.toUtf8();
    if (!started.job) return nullptr;
    const LocalJobRequest& job = *started.job;
    return LocalJob::start(std::make_unique<Varnu::CTRLJET::DwlJet>(job.comPort, job.secondImage, job.programImage, job.parameters,
                                                                    job.operation, job.reportRequested, job.showReport,
                                                                    job.uploadTarget, job.webFiles));
  }

  // One tick of the window's poll: whether it met the end, which it hands back by setting the
  // state to 0.
  bool tick() {
    const PollView view = pollLocalJob(dwlStatus().snapshot(), tracking, platform::clock().monotonicMs());
    if (!view.end) return false;
    dwlStatus().resetState();
    return true;
  }

  bool kernelRuns() {
    return (*sim)->inspect([](ctrlsim::Controller& c) { return c.transcript().contains("RAM kernel runs"); });
  }

  const std::filesystem::path program = KESTRA_SOURCE_DIR "/data/Products/Orvo320/V3.0.0/orvo320_app.bin";
  testsupport::TempFolder install;
  JobTracking tracking;
};

TEST_F(PollAndJob, TheTickFollowsADownloadToItsEnd) {
  std::unique_ptr<LocalJob> job = startDownload();
  ASSERT_NE(job, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + jobDeadline;
  Varnu::CTRLJET::DwlStatus end;
  for (bool ended = false; !ended && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(pollInterval)) {
    end = dwlStatus().snapshot();
    ended = tick();
  }
  EXPECT_EQ(end.dwlJobState, Varnu::CTRLJET::JobDone) << end.dwlPhaseText.toUtf8();
  EXPECT_EQ(dwlStatus().snapshot().dwlJobState, Varnu::CTRLJET::JobIdle);
  EXPECT_TRUE(job->join(exitJoinMs));
  // The controller's two flash regions take the image in turn.
  const std::string image = testsupport::TempFolder::read(program);
  EXPECT_EQ(flash(0x4000, 0x1000), bVect(image.begin(), image.begin() + 0x1000));
  EXPECT_EQ(flash(0x8000, image.size() - 0x1000), bVect(image.begin() + 0x1000, image.end()));
}

TEST_F(PollAndJob, AClosedWindowStopsTickingAndJoinsTheAbortedJob) {
  std::unique_ptr<LocalJob> job = startDownload();
  ASSERT_NE(job, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + jobDeadline;
  while (!kernelRuns() && std::chrono::steady_clock::now() < deadline) {
    tick();
    std::this_thread::sleep_for(pollInterval);
  }
  ASSERT_TRUE(kernelRuns());
  job->abort();
  EXPECT_TRUE(job->join(exitJoinMs));
  EXPECT_FALSE(Varnu::CTRLJET::localJobExists());
  EXPECT_EQ(dwlStatus().snapshot().dwlJobState, Varnu::CTRLJET::JobAborted);
  EXPECT_TRUE((*sim)->inspect([](ctrlsim::Controller& c) { return c.transcript().contains("run mode"); }));
  dwlStatus().resetState();
}

}  // namespace
