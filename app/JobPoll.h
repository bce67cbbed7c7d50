#pragma once
// The 10 ms status poll without the window: one tick turns a job's status snapshot, the window's
// job-tracking members and the clock's now into the texts the labels show, the progress, and at
// the job's end the actions the window takes, in this order: timer off, inputs and the download
// button on, the job's state back to 0, the progress bar to 0 after an error or abort, then the
// box, the unattended result (word, message, colour) and the dialog or file, and the close.
// A snapshot that is not in an end state gives no end actions, so a tick after the end has been
// handled (state back to 0) does nothing more.
#include <cstdint>
#include <optional>

#include "app/LocalJobSnapshot.h"
#include "ctrlJet/remote/RemoteStatus.h"
#include "framework/Str.h"

// The window's members the poll reads.
struct JobTracking {
  int jobConnection = 0;     // 0 local, 2 Modbus RTU, 3 Modbus TCP
  int localOperation = 0;
  int remoteOperation = 0;
  uint64_t jobStartMs = 0;   // on the program's clock (platform/Clock.h)
  int jobEstimateSeconds = 0;
  bool unattendedRun = false;
  bool showWindow = false;
  bool resultDialog = false;
  bool resultFile = false;
  bool rebootHoldArmed = false;
};

struct Rgb {
  int red = 0, green = 0, blue = 0;
  bool operator==(const Rgb&) const = default;
};
inline constexpr Rgb kTeal{0, 128, 128};
inline constexpr Rgb kRed{255, 0, 0};
inline constexpr Rgb kBlack{0, 0, 0};

// What an unattended run with a display switch reports.
struct UnattendedResult {
  Varnu::Str word;     // "OK", "ERROR" or "NO UPDATE"
  Varnu::Str message;
  Rgb colour;          // of the word; the message is black
};

enum class InfoKind { information, warning };
struct InfoBox {
  InfoKind kind = InfoKind::information;
  Varnu::Str text;
};

enum class RunFinish {
  stayOpen,         // interactive, or "-v"
  close,            // unattended without a display switch
  dialogThenClose,  // "-vm": the result dialog "Programming Result", then close
  fileThenClose,    // "-prod": the result file, then close; a failed write leaves the window open
};

struct JobEnd {
  bool progressToZero = false;           // error or abort
  std::optional<Varnu::Str> infoBoxText; // the "Info" box of an interactive local job
  std::optional<UnattendedResult> result;
  RunFinish finish = RunFinish::stayOpen;
};

struct PollView {
  Varnu::Str connectedController;
  Varnu::Str retryCount;
  int progress = 0;                       // clamped to 0..1000
  Varnu::Str elapsedTime;                 // lblElapsedTime
  std::optional<Varnu::Str> timeToEnd;    // lblTimeToEnd, local jobs only
  Varnu::Str phaseMessage;
  std::optional<JobEnd> end;
  std::optional<InfoBox> infoBox;         // device information, shown at the end
  // Remote jobs only.
  std::optional<Varnu::Str> deviceStatus; // lblDeviceStatus_RemDwl
  std::optional<Varnu::Str> projectInfo;  // lblDeviceData_RemDwl
  std::optional<Varnu::Str> selectedFile; // lblSelectedFile
  bool unlockEnabled = false;             // bitBtnManualUnlock_RemDwl
  bool rebootEnabled = false;             // bitBtnReboot_RemDwl
  bool startRebootHold = false;           // rebootHoldStart = now, rebootHoldArmed = false, TimerShowReboot on
};

PollView pollLocalJob(const LocalJobSnapshot& status, const JobTracking& tracking, uint64_t nowMs);
PollView pollRemoteJob(const Varnu::CTRLJET::RemoteStatus& status, const JobTracking& tracking, uint64_t nowMs);

// The unattended word from the end state and the job's outcome: error or abort, or a failure
// outcome, "ERROR"; the no-update outcome "NO UPDATE" with the report ("-vm": "ERROR" with
// "NO UPDATE"); else "OK" with the result text.
UnattendedResult unattendedResult(const LocalJobSnapshot& status, bool resultDialog);

// What a "-prod" run ended by a termination signal files before its job's end is filed: at the
// signal, at once, and again when the run cannot wait for the job any longer. A job that has ended
// gives its own result; one under way the abort's text, as the job ends an abort, with the file
// the controller may hold cut short at that moment; before any job, the window's abort text.
UnattendedResult signalledResult(const LocalJobSnapshot& status);
// What a "-prod" run files when its job's end was never filed: "ERROR", why, and the file the
// controller may hold cut short at that moment.
UnattendedResult unfiledResult(const LocalJobSnapshot& status, const Varnu::Str& why);

// A service manager or a container runtime kills what is left some 10 s after its signal: a run
// a signal ends stops waiting for its job this long after the signal (after the process's start
// for one that waited while the run started), and the rest is left for the exit itself.
inline constexpr int kSignalledRunMs = 9000;

// An unattended start refused before its job has no job: the poll ends the run from this
// snapshot instead, so the refusal is reported as an error with its text, never as a success,
// and the window shows it as the end of a job that ran for no time.
LocalJobSnapshot refusedRunSnapshot(const Varnu::Str& refusal);

// Seconds as "hh:mm:ss" (hours not wrapped at a day); a negative count shows 00:00:00.
Varnu::Str clockText(int64_t seconds);
