// The mode-3 road of the thread body: up to three attempts, each after the first on a port
// opened again (the failed attempt closed it), and the end that tells a failed transfer.
#include "ctrlJet/local/terminal/DownloadMode3.h"
#include "ctrlJet/local/terminal/DownloadReport.h"
#include "ctrlJet/local/terminal/TerminalEnds.h"
#include "framework/Log.h"
#include "framework/MessageTexts.h"

namespace Varnu::CTRLJET {
namespace {

void reopenForRetry(DwlJet& job) {
  job.status().setPhase(STR_MSG_OPENING + " " + job.comName);
  logMessage(__FILE_NAME__, "DwlJet::Execute", __LINE__, Str(u"Open COM - #Retry: ") + Str(retryCount(job)));
  reopenJobPort(job, false);
  job.status().setPhase(job.comName + " " + STR_MSG_OPENED);
}

class Mode3Steps : public DownloadModeSteps {
 public:
  void recoverPort(DwlJet& job, JobRun&) const override { recoverUsbPort(job); }

  // Before the port recovery, which releases the controller's drive and wakes its terminal.
  Str refusal(DwlJet& job) const override { return emptyProgramRefusal(job); }

  void runOperation(DwlJet& job, JobRun& run) const override {
    if (job.jobOperation != OpDownload && job.jobOperation != OpPagesDownload) return;
    if (retryCount(job) > MaxAttempt) return;
    logMessage(__FILE_NAME__, "DwlJet::Execute", __LINE__, u"Try Download Program... ");
    do {
      job.status().setProgress(0);
      run.savedPhaseText.clear();
      run.savedResultText.clear();
      if (retryCount(job) > 1) reopenForRetry(job);
      run.imageFlag = dwlProgMode3(job, run.savedPhaseText, run.savedResultText);
    } while (!run.imageFlag && retryCount(job) <= MaxAttempt);
  }

  void finish(DwlJet& job, JobRun& run, const DwlEndTexts& coreTexts) const override {
    const bool transfers = job.jobOperation == OpDownload || job.jobOperation == OpPagesDownload;
    if (job.jobOperation == OpDownload && run.imageFlag) {
      job.status().update(coreTexts);
      return makeReportMode3(job);
    }
    if (!transfers || run.imageFlag) return job.status().end(JobDone, DwlOutcome::Success, coreTexts);
    if (job.jobOperation == OpPagesDownload) return job.status().end(JobDone, DwlOutcome::Failure, coreTexts);
    job.status().end(JobDone, DwlOutcome::Failure, [&job, &run](DwlStatus& s) {
      transferFailureTexts(s, run, Str());
      addHeldIncomplete(s, job);
    });
  }
};

}  // namespace

const DownloadModeSteps& downloadMode3Steps() {
  static const Mode3Steps steps;
  return steps;
}

}  // namespace Varnu::CTRLJET
