#pragma once
// The foot buttons of the main window without the window: which start the download button
// runs, and what stopping a followed job does (abort: the poll reports the end; close: stop
// following at once).
#include <optional>

#include "catalogue/ProductChoice.h"
#include "framework/Str.h"

// The start a button runs: a local job (operation, erase-only) or a remote one (operation,
// connection kind 0 Modbus RTU, 1 Modbus TCP), or none on the old remote page.
struct JobStartChoice {
  enum class Kind { none, local, remote };
  Kind kind = Kind::none;
  int operation = 0;
  bool eraseOnly = false;
  int connectionKind = 0;
};
JobStartChoice bitBtnDownloadClick(int activePage, const std::optional<Action>& action);
// bitBtnGetInfo: device information, local (operation 4) or remote (operation 5).
JobStartChoice bitBtnGetInfoClick(int activePage);
// A remote command button (operations 1 to 4): remote on the two remote pages, else none.
JobStartChoice remoteCommandClick(int activePage, int operation);

// What stopDwlOp reads.
struct StopContext {
  bool timerEnabled = false;  // a job is being followed
  int activePage = 0;
  int jobConnection = 0;
  int localOperation = 0;
  bool unattendedRun = false;
  bool localJobExists = false;   // currentDwlJet
  bool remoteJobExists = false;  // currentRemoteJet
};

// What stopDwlOp does, in this order: ask the job to terminate and disable bitBtnAbort, show
// the warning, turn the poll timer off (close mode), show the phase line, enable the inputs
// and bitBtnDownload. Nothing at all when no job is followed or the job is gone.
struct StopActions {
  enum class Job { none, local, remote };
  Job terminate = Job::none;
  std::optional<Varnu::Str> warning;
  bool timerOff = false;
  Varnu::Str phaseMessage;
};
StopActions stopDwlOp(bool abortMode, const StopContext& context);

// What an abort shows while the job finishes, and what refuses a start until it has.
Varnu::Str waitingForAbortText();
