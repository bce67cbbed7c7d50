#pragma once
// What a download mode adds to the thread body: the core runs the same road for every mode and
// asks the mode's steps at the three places where the modes differ. A mode's protocol files
// provide one DownloadModeSteps and DownloadModes.cpp lists it under its number.
#include <cstddef>
#include <functional>

#include "ctrlJet/local/DwlJet.h"

namespace Varnu::CTRLJET {

class DownloadModeSteps {
 public:
  virtual ~DownloadModeSteps() = default;
  // Before the controller is identified: a mode whose controller re-enumerates finds its port
  // again here and may replace job.comName.
  virtual void recoverPort(DwlJet& job, JobRun& run) const;
  // Before anything else: why the mode cannot give the controller what the job asks (an image
  // with nothing in it, one larger than the flash), or an empty text when it can.
  virtual Str refusal(DwlJet& job) const;
  // The operation itself (download, upload, web area), with the port open and the download
  // lines driven; a mode without it does nothing.
  virtual void runOperation(DwlJet& job, JobRun& run) const;
  // After the run lines and the close: publishes the end of a job that raised nothing. The
  // core's texts are the end texts of the operation with the elapsed time; a mode whose
  // transfers can fail without raising, or that reports, publishes its own end instead.
  virtual void finish(DwlJet& job, JobRun& run, const DwlEndTexts& coreTexts) const;
};

// Whether the job writes its program image (a download, or a pages download in the modes
// without pages, which write the program).
bool writesProgram(const DwlJet& job);
// The refusal of a program download with an empty image, or an empty text.
Str emptyProgramRefusal(const DwlJet& job);
// The refusal of a program too large for the flash, naming its file (prgPath) as a refusal of a
// file at the start does: Maximum file size exceeded! "path": reason.
Str oversizeRefusal(DwlJet& job, const Str& reason);
// The refusal of a program download into a flash of capacity bytes: nowhere to write it, nothing
// to write, or more than fits; an empty text when it fits.
Str flashRefusal(DwlJet& job, size_t capacity);

// The terminal modes' port recovery: their controller re-enumerates on USB, so its port is
// looked up again and the job's COM name replaced by what the look-up gives, an empty text
// included (the body's port-number conversion then ends the job). A drive that stayed because
// the system refused this user its release (EACCES) ends the job with a text that names the udev
// rule instead.
void recoverUsbPort(DwlJet& job);

// The look-up: from the port the job was given to the controller's port name ("COM7"), or an
// empty text when no controller is attached. The USB finder (which releases a drive the
// controller shows and waits for its port) unless a test whose controller sits on no USB device
// installs its own; nullptr brings the finder back. Not while a job runs.
using ControllerPortFinder = std::function<Str(const Str& givenPort)>;
void setControllerPortFinder(ControllerPortFinder find);

// The port the controller came back on after its restart, found as at the job's start (its USB
// identity) from the name it had: it may be back late or under another name. One search of the USB
// finder (which, with releaseDrive, releases a drive the controller shows), or the test's finder;
// the name found becomes the job's and the port is opened. None found, or one that does not open
// yet, leaves the port closed: one more failed try for the caller. Nothing is flushed once it is
// open: the controller may have begun to write.
void openControllerPortAgain(DwlJet& job, bool releaseDrive);

// The steps of a download mode; a mode without protocol files gets the core's defaults.
const DownloadModeSteps& downloadModeSteps(int32_t downloadMode);

}  // namespace Varnu::CTRLJET
