/*
 * Supplies the default steps of a download mode and picks the steps object by the mode's number.
 * With the defaults a job runs no operation and ends with the core's texts.
 */
#include "ctrlJet/DownloadModes.h"

#include "ctrlJet/DownloadMode0.h"
#include "ctrlJet/DownloadMode1.h"
#include "ctrlJet/DownloadMode2.h"
#include "ctrlJet/DownloadMode3.h"

namespace Varnu::CTRLJET {

void DownloadModeSteps::recoverPort(DwlJet&, JobRun&) const {}

void DownloadModeSteps::runOperation(DwlJet&, JobRun&) const {}

void DownloadModeSteps::finish(DwlJet& job, JobRun&, const DwlEndTexts& coreTexts) const {
  job.status().end(JobDone, DwlOutcome::Success, coreTexts);
}

const DownloadModeSteps& downloadModeSteps(int32_t downloadMode) {
  // One object without data, shared by all callers; being static, it outlives the returned
  // reference.
  static const DownloadModeSteps none;
  switch (downloadMode) {
    case 0: return downloadMode0Steps();
    case 1: return downloadMode1Steps();
    case 2: return downloadMode2Steps();
    case 3: return downloadMode3Steps();
    default: return none;
  }
}

}  // namespace Varnu::CTRLJET
