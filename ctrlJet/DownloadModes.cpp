#include "ctrlJet/DownloadModes.h"

namespace Varnu::CTRLJET {

void DownloadModeSteps::recoverPort(DwlJet&, JobRun&) const {}

void DownloadModeSteps::runOperation(DwlJet&, JobRun&) const {}

void DownloadModeSteps::finish(DwlJet& job, JobRun&, const DwlEndTexts& coreTexts) const {
  job.status().end(JobDone, DwlOutcome::Success, coreTexts);
}

const DownloadModeSteps& downloadModeSteps(int32_t) {
  static const DownloadModeSteps none;
  return none;
}

}  // namespace Varnu::CTRLJET
