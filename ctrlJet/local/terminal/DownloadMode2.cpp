// The mode-2 road of the thread body: the pages (unless the controller holds the same ones),
// then the program, both sharing the job's three attempts, and the end that says which failed.
#include "ctrlJet/local/terminal/DownloadMode2.h"

#include "ctrlJet/local/LocalTexts.h"
#include "ctrlJet/local/terminal/DownloadReport.h"
#include "ctrlJet/local/terminal/TerminalEnds.h"
#include "framework/Log.h"
#include "framework/MessageTexts.h"

namespace Varnu::CTRLJET {
namespace {

void logMode2Step(const char16_t* text) { logMessage(__FILE_NAME__, "DwlJet::Execute", __LINE__, Str(text)); }

bool attemptsLeft(DwlJet& job) { return job.status().snapshot().dwlRetryCount <= MaxAttempt; }

Str pagesTail() { return Str(u" (") + STR_ORMA_PAGES + ")"; }

// The CRC the pages image carries in its last four bytes, little-endian.
uint32_t pagesImageCrc(const bVect& pages) {
  const size_t n = pages.size();
  return static_cast<uint32_t>(pages[n - 4]) | static_cast<uint32_t>(pages[n - 3]) << 8 |
         static_cast<uint32_t>(pages[n - 2]) << 16 | static_cast<uint32_t>(pages[n - 1]) << 24;
}

// Only an equal CRC, not 0 on either side, leaves the pages out; an image of four bytes or fewer
// carries none.
bool pagesNeeded(DwlJet& job) {
  if (job.secondImage.size() <= 4 || job.intParam(u"CheckCRC_TVXE") != 1 || job.programMode != 1) return true;
  logMode2Step(u"Check CRC Orma...");
  const uint32_t controllerCrc = job.checkPagesCrc();
  const uint32_t imageCrc = pagesImageCrc(job.secondImage);
  return controllerCrc == 0 || imageCrc == 0 || controllerCrc != imageCrc;
}

void transferWithAttempts(DwlJet& job, JobRun& run, bool pages) {
  run.transferFlag = false;
  while (!run.transferFlag && attemptsLeft(job)) {
    job.status().setProgress(0);
    run.savedPhaseText.clear();
    run.savedResultText.clear();
    run.transferFlag = dwlProgMode2(job, pages, run.savedPhaseText, run.savedResultText);
  }
}

void downloadPages(DwlJet& job, JobRun& run) {
  logMode2Step(u"Try Download Orma...");
  if (job.secondImage.empty()) return;
  run.pagesFlag = true;
  transferWithAttempts(job, run, true);
  if (run.transferFlag && attemptsLeft(job)) {
    job.status().update([](DwlStatus& s) {
      s.dwlProgress = 1000;
      s.dwlResultText = STR_MSG_DOWNLOAD_OK + pagesTail();
      s.dwlPhaseText = STR_MSG_FINISHED + ": " + STR_MSG_DOWNLOAD_OK + pagesTail();
    });
  } else {
    job.status().update([&run](DwlStatus& s) { transferFailureTexts(s, run, pagesTail()); });
  }
}

class Mode2Steps : public DownloadModeSteps {
 public:
  void recoverPort(DwlJet& job, JobRun&) const override { recoverUsbPort(job); }

  // The window hands the job no pages when their file could not be read.
  Str refusal(DwlJet& job) const override {
    if (job.jobOperation == OpDownload) return emptyProgramRefusal(job);
    if (job.jobOperation == OpPagesDownload && job.secondImage.empty())
      return localText(LocalText::STR_MSG_PAGES_FILE_MISSING_OR_EMPTY);
    return {};
  }

  void runOperation(DwlJet& job, JobRun& run) const override {
    if (job.jobOperation != OpDownload && job.jobOperation != OpPagesDownload) return;
    if (pagesNeeded(job)) downloadPages(job, run);
    if (job.jobOperation != OpDownload || !attemptsLeft(job)) return;
    logMode2Step(u"Try Download Program... ");
    run.pagesFlag = false;
    transferWithAttempts(job, run, false);
  }

  // A transfer that failed without raising still ends done, with its failure texts.
  void finish(DwlJet& job, JobRun& run, const DwlEndTexts& coreTexts) const override {
    const bool failed = job.jobOperation == OpDownload ? !run.transferFlag
                        : job.jobOperation == OpPagesDownload && run.pagesFlag && !run.transferFlag;
    if (job.jobOperation == OpDownload && !failed) {
      job.status().update(coreTexts);
      return makeReportMode2(job);
    }
    if (!failed) return job.status().end(JobDone, DwlOutcome::Success, coreTexts);
    const Str tail = run.pagesFlag ? pagesTail() : Str();
    job.status().end(JobDone, DwlOutcome::Failure, [&job, &run, &coreTexts, tail](DwlStatus& s) {
      if (job.jobOperation == OpDownload) transferFailureTexts(s, run, tail);
      else coreTexts(s);
      addHeldIncomplete(s, job);
    });
  }
};

}  // namespace

const DownloadModeSteps& downloadMode2Steps() {
  static const Mode2Steps steps;
  return steps;
}

}  // namespace Varnu::CTRLJET
