#pragma once
// What a download mode adds to the thread body: the core runs the same road for every mode and
// asks the mode's steps at the three places where the modes differ. A mode's protocol files
// provide one DownloadModeSteps and DownloadModes.cpp lists it under its number.
#include "ctrlJet/DwlJet.h"

namespace Varnu::CTRLJET {

class DownloadModeSteps {
 public:
  virtual ~DownloadModeSteps() = default;
  // Before the controller is identified: a mode whose controller re-enumerates finds its port
  // again here and may replace job.comName.
  virtual void recoverPort(DwlJet& job, JobRun& run) const;
  // The operation itself (download, upload, web area), with the port open and the download
  // lines driven; a mode without it does nothing.
  virtual void runOperation(DwlJet& job, JobRun& run) const;
  // After the run lines and the close: publishes the end of a job that raised nothing. The
  // core's texts are the end texts of the operation with the elapsed time; a mode whose
  // transfers can fail without raising, or that reports, publishes its own end instead.
  virtual void finish(DwlJet& job, JobRun& run, const DwlEndTexts& coreTexts) const;
};

// The steps of a download mode; a mode without protocol files gets the core's defaults.
const DownloadModeSteps& downloadModeSteps(int32_t downloadMode);

}  // namespace Varnu::CTRLJET
