// The thread body: the road of every local job from identification to its end state, and the
// three handlers that turn every failure into an end state.
#include <exception>

#include "ctrlJet/local/DownloadModes.h"
#include "ctrlJet/local/DwlJet.h"
#include "ctrlJet/local/LocalTexts.h"
#include "ctrlJet/local/terminal/TerminalEnds.h"
#include "ctrlJet/local/terminal/Upload.h"
#include "ctrlJet/local/terminal/WebArea.h"
#include "framework/Log.h"
#include "framework/MessageTexts.h"
#include "framework/ConvertError.h"
#include "links/serial/SioErrors.h"
#include "platform/Clock.h"

namespace Varnu::CTRLJET {
namespace {

constexpr uint32_t BeforeDeviceInfoMs = 200;
constexpr uint32_t QuestionPollMs = 100;
constexpr uint64_t MsPerSecond = 1000;
constexpr uint64_t SecondsPerMinute = 60;

void logStep(const char* text) { logMessage(__FILE_NAME__, "DwlJet::Execute", __LINE__, Str(text)); }

// "Finished: " before a text.
Str finished(const Str& text) { return STR_MSG_FINISHED + ": " + text; }

bool drivesLines(int32_t downloadMode) { return downloadMode != 2 && downloadMode != 3; }

uint16_t lineCountFor(DwlJet& job) {
  int32_t count = job.intParam(u"PrgModeNumLine");
  switch (job.intParam(u"UserProgramMode")) {
    case 1: count = 1; break;
    case 2: count = 2; break;
    case 3: count = 0; break;
    default: break;
  }
  return job.downloadMode == 1 ? static_cast<uint16_t>(count) : 0;
}

// The port number in the job's name, by the strict conversion: a name without one raises.
uint16_t comNumberOf(const Str& comName) {
  const size_t at = comName.find(u"COM");
  return static_cast<uint16_t>(strToIntStrict(at == Str::npos ? comName : Str(comName.substr(3))));
}

bool knownMode(int32_t downloadMode) { return downloadMode >= 0 && downloadMode <= 3; }

// What no download mode can do, whatever the controller.
Str operationRefusal(DwlJet& job) {
  if (!knownMode(job.downloadMode) && job.jobOperation != OpDeviceInfo)
    return localText(LocalText::STR_MSG_DOWNLOAD_MODE_NOT_SUPPORTED, job.downloadMode);
  if (job.jobOperation == OpWebArea && !hasWebArea(job.downloadMode, job.flagParam(u"Ethernet")))
    return localText(LocalText::STR_MSG_CONTROLLER_HAS_NO_WEB_AREA);
  if (job.jobOperation == OpUpload && (job.uploadTarget < 0 || job.uploadTarget > 2))
    return localText(LocalText::STR_MSG_NOTHING_TO_UPLOAD);
  return {};
}

DwlEndTexts deviceInfoEnd(int32_t result, const Str& text) {
  return [result, text](DwlStatus& s) {
    if (result == 0) s.dwlPhaseText = STR_ERROR + ": " + STR_MSG_CONNECTION_FAILED + "!";
    else if (result == 1) s.dwlPhaseText = finished(STR_MSG_DEVICE_INFO_OK + "!");
    else s.dwlPhaseText = STR_ERROR + ": " + STR_MSG_DEVICE_INFO_ERROR + "!";
    s.dwlProgress = result == 1 ? 1000 : 0;
    s.dwlInfoText = result == 0 ? Str() : text;
  };
}

}  // namespace

// Hours are counted in the minutes, so a job of 70 minutes does not show 10.
Str elapsedTimeText(uint64_t elapsedMs) {
  const uint64_t seconds = elapsedMs / MsPerSecond;
  Str text(u"\n");
  text << STR_MSG_ELAPSED_TIME << ": " << Str(static_cast<unsigned>(seconds / SecondsPerMinute)) << " min "
       << STR_AND.toLower() << " " << Str(static_cast<unsigned>(seconds % SecondsPerMinute)) << " sec!";
  return text;
}

void DwlJet::Execute() {
  JobRun run;
  run.lineCount = lineCountFor(*this);
  status().update([](DwlStatus& s) { s.dwlHwChecked = false; });
  try {
    const uint64_t startMs = platform::clock().monotonicMs();
    status().update([](DwlStatus& s) { s.dwlJobState = JobRunning; });
    // A job aborted before its thread ran still ends as aborted: the window follows it until
    // it publishes an end.
    checkAbort();
    if (runBody(run)) finishJob(run, startMs);
  } catch (const Abort&) {
    endByHandler(run, JobAborted, [this](DwlStatus& s) {
      s.dwlResultText = STR_MSG_ABORTED + " ";
      if (jobOperation == OpUpload) s.dwlPhaseText = finished(STR_MSG_UPLOAD_ABORTED + "!");
      else if (jobOperation != OpDeviceInfo) s.dwlPhaseText = finished(STR_MSG_DOWNLOAD_ABORTED + "!");
    });
  } catch (const ESioException&) {
    endUnexpectedly(run);
  } catch (const EInOutError&) {
    endUnexpectedly(run);
  } catch (const std::exception& e) {
    Str message;
    message.fromUtf8(e.what(), -1);
    endByHandler(run, JobError, [message](DwlStatus& s) {
      s.dwlResultText = message;
      s.dwlPhaseText = finished(message);
    });
  } catch (...) {
    endUnexpectedly(run);
  }
}

// False when the job has already published its end.
bool DwlJet::runBody(JobRun& run) {
  const DownloadModeSteps& mode = downloadModeSteps(downloadMode);
  if (refused(mode)) return false;
  mode.recoverPort(*this, run);
  run.comNumber = comNumberOf(comName);
  // The search for the port and the identification may take seconds, and each step after them
  // touches the controller (a reader's breaks, the open's reset): a stop that came meanwhile ends
  // the job before the next one, and with the job's port never opened.
  checkAbort();
  if (!identifyAndCheck(run)) return false;
  checkAbort();
  openAndEnter(run);
  if (jobOperation == OpUpload) runUpload(*this);
  else if (jobOperation == OpWebArea) runWebArea(*this, run);
  else mode.runOperation(*this, run);
  if (drivesLines(downloadMode)) {
    logStep("Set Run!");
    setRunLines(run.lineCount);
  }
  close();
  return true;
}

// The open resets nothing, but the entry sequence after it does (the standby's pulse, the download
// lines): a stop that came while the open was logged leaves the port unopened, and one seen once
// it is open ends the job before the next line moves, its pauses included.
void DwlJet::openAndEnter(const JobRun& run) {
  status().setPhase(STR_MSG_OPENING + " " + comName);
  logStep("Open COM");
  checkAbort();
  open(comName);
  stopEndsWaits = drivesLines(downloadMode);
  status().setPhase(comName + " " + STR_MSG_OPENED);
  checkAbort();
  if (downloadMode == 1) {
    status().setPhase(STR_MSG_INITIALIZATION);
    logStep("Put ZIZAZ in Standby");
    putZizazInStandby();
  }
  logStep("Set Download");
  if (drivesLines(downloadMode)) setDownloadLines(run.lineCount);
}

// A job that cannot give the controller what was asked ends before the port is touched: an
// "OK" for a download that never happened would send the unit out unprogrammed.
bool DwlJet::refused(const DownloadModeSteps& mode) {
  Str reason = operationRefusal(*this);
  if (reason.empty()) reason = mode.refusal(*this);
  if (reason.empty()) return false;
  logMessage(__FILE_NAME__, "DwlJet::Execute", __LINE__, Str(u"Job refused: ") + reason);
  status().end(JobError, DwlOutcome::Failure, [reason](DwlStatus& s) {
    s.dwlResultText = reason;
    s.dwlPhaseText = finished(reason);
  });
  return true;
}

// Identification for every operation; then either the device information, which ends the
// job, or the password check, which may end it. False when the job has ended.
bool DwlJet::identifyAndCheck(JobRun& run) {
  status().update([](DwlStatus& s) {
    s.dwlHwQuestion = 0;
    s.dwlHwContinue = true;
  });
  checkHwCompatibility(run.comNumber);
  while (status().snapshot().dwlHwQuestion > 0) pause(QuestionPollMs);
  if (jobOperation == OpDeviceInfo) {
    status().setPhase(STR_MSG_READING_DEVICE_INFO);
    pause(BeforeDeviceInfoMs);
    Str text;
    const int32_t result = readDeviceInfo(run.comNumber, text);
    status().end(result == 1 ? JobDone : JobError, result == 1 ? DwlOutcome::Success : DwlOutcome::Failure,
                 deviceInfoEnd(result, text));
    return false;
  }
  return protectionMode != 1 || checkHwPassword(run.comNumber);
}

void DwlJet::finishJob(JobRun& run, uint64_t startMs) {
  const uint64_t elapsedMs = platform::clock().monotonicMs() - startMs;
  const Str elapsed = elapsedTimeText(elapsedMs);
  const int32_t operation = jobOperation;
  const DwlEndTexts texts = [operation, elapsed, elapsedMs](DwlStatus& s) {
    if (operation == OpDownload) {
      s.dwlPhaseText = finished(STR_MSG_DOWNLOAD_OK);
      s.dwlResultText = STR_MSG_DOWNLOAD_OK + " ";
    } else if (operation == OpUpload) {
      s.dwlPhaseText = finished(STR_MSG_UPLOAD_OK);
      s.dwlResultText = STR_MSG_UPLOAD_OK + " ";
    }
    s.dwlResultText << elapsed;
    s.dwlElapsedMs = elapsedMs;
    s.dwlInfoText.clear();
  };
  // Upload and web area are the same in every mode; their failures raise, or end the web area
  // with its failure texts.
  if (operation == OpUpload || operation == OpWebArea) {
    const bool failed = operation == OpWebArea && downloadMode == 2 && !run.transferFlag;
    status().end(JobDone, failed ? DwlOutcome::Failure : DwlOutcome::Success, texts);
  } else {
    downloadModeSteps(downloadMode).finish(*this, run, texts);
  }
}

void DwlJet::endUnexpectedly(const JobRun& run) {
  endByHandler(run, JobError, [](DwlStatus& s) {
    s.dwlResultText = STR_MSG_UNKNOWN_ERROR + ".\n" + STR_MSG_CHECK_COMMUNICATION_CABLE_AND_PRESS_DOWNLOAD_AGAIN;
    s.dwlPhaseText = finished(STR_MSG_UNKNOWN_ERROR);
    s.dwlHintText = STR_MSG_CHECK_COMMUNICATION_CABLE_AND_PRESS_DOWNLOAD_AGAIN;
  });
}

// The run lines go only to a controller the entry holds: one whose lines never moved, or moved
// back to rest (the standby's pulse ends in run mode, and every run sequence leaves both lines
// released), is where the job found it. A port that failed the job may fail the run lines too:
// the handler still closes it and the thread ends normally.
void DwlJet::endByHandler(const JobRun& run, int32_t state, const DwlEndTexts& texts) {
  status().end(state, DwlOutcome::Failure, [this, &texts](DwlStatus& s) {
    texts(s);
    addHeldIncomplete(s, *this);
  });
  try {
    if (drivesLines(downloadMode) && controllerHeld()) setRunLines(run.lineCount);
  } catch (...) {
    // Nothing more can be done for the lines of a failed port.
  }
  close();
}

}  // namespace Varnu::CTRLJET
