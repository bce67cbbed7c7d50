#include "ctrlJet/local/DownloadModes.h"

#include <cerrno>

#include "ctrlJet/local/LocalTexts.h"
#include "ctrlJet/local/bootrom/DownloadMode0.h"
#include "ctrlJet/local/bootrom/DownloadMode1.h"
#include "ctrlJet/local/terminal/DownloadMode2.h"
#include "ctrlJet/local/terminal/DownloadMode3.h"
#include "framework/Excpt.h"
#include "framework/MessageTexts.h"
#include "links/usb/UsbDeviceFinder.h"
#include "platform/ShownName.h"

namespace Varnu::CTRLJET {
namespace {

// The new port settles before the identification reader opens it.
constexpr uint32_t AfterPortRecoveryMs = 2000;
// The finder's attempts count 0 to 3; its last makes one search (41 listings 50 ms apart).
constexpr int SingleSearch = 3;

ControllerPortFinder& installedFinder() {
  static ControllerPortFinder finder;
  return finder;
}

// A user whom the system does not let release the drive needs the project's udev rule; any other
// search that finds no port ends as the search's empty port name makes it end.
Str controllerPort(const Str& givenPort) {
  if (installedFinder()) return installedFinder()(givenPort);
  const ControllerSearch search = searchControllerPort();
  if (search.port.empty() && search.releaseError == EACCES)
    throw RunTimeError("DownloadModes", "recoverUsbPort", __LINE__, localText(LocalText::STR_MSG_USB_DRIVE_NOT_RELEASED));
  return search.port;
}

Str controllerPortAgain(const Str& lastPort, bool releaseDrive) {
  if (installedFinder()) return installedFinder()(lastPort);
  Str port;
  findDeviceComPort(releaseDrive, SingleSearch, port);
  return port;
}

}  // namespace

void setControllerPortFinder(ControllerPortFinder find) { installedFinder() = std::move(find); }

void openControllerPortAgain(DwlJet& job, bool releaseDrive) {
  const Str port = controllerPortAgain(job.comName, releaseDrive);
  if (port.empty()) return;
  job.comName = port;
  try {
    job.open(port);
  } catch (...) {
    // A port that is listed but does not open yet is one more failed try.
  }
}

void recoverUsbPort(DwlJet& job) {
  job.status().setPhase(STR_MSG_RECOVERING_COM_PORT);
  job.comName = controllerPort(job.comName);
  job.pause(AfterPortRecoveryMs);
}

void DownloadModeSteps::recoverPort(DwlJet&, JobRun&) const {}

Str DownloadModeSteps::refusal(DwlJet&) const { return {}; }

bool writesProgram(const DwlJet& job) { return job.jobOperation == OpDownload || job.jobOperation == OpPagesDownload; }

// Erasing the controller for nothing would leave it without a program.
Str emptyProgramRefusal(const DwlJet& job) {
  return writesProgram(job) && job.programImage.empty() ? localText(LocalText::STR_MSG_PROGRAM_FILE_EMPTY) : Str();
}

Str oversizeRefusal(DwlJet& job, const Str& reason) {
  return STR_MSG_MAX_FILE_SIZE_EXCEEDED + " \"" + Str(platform::shownPath(job.param(u"prgPath"))) + "\"" +
         (reason.empty() ? Str() : ": " + reason);
}

// The walk stops where the flash ends: what lies beyond would silently stay unwritten, after the
// old program was erased. The user learns by how much the program is too large.
Str flashRefusal(DwlJet& job, size_t capacity) {
  if (!writesProgram(job)) return {};
  if (capacity == 0) return localText(LocalText::STR_MSG_PRODUCT_HAS_NO_FLASH_BLOCKS);
  const Str empty = emptyProgramRefusal(job);
  if (!empty.empty()) return empty;
  const size_t size = job.programImage.size();
  if (size <= capacity) return {};
  return oversizeRefusal(job, localText(LocalText::STR_MSG_PROGRAM_LARGER_THAN_FLASH, size, capacity));
}

void DownloadModeSteps::runOperation(DwlJet&, JobRun&) const {}

void DownloadModeSteps::finish(DwlJet& job, JobRun&, const DwlEndTexts& coreTexts) const {
  job.status().end(JobDone, DwlOutcome::Success, coreTexts);
}

const DownloadModeSteps& downloadModeSteps(int32_t downloadMode) {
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
