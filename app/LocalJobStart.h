#pragma once
// The start of a local job, without the window: the checks of what the operation needs in their
// order, the images read whole, and everything the job's constructor is given. The window runs
// the prologue first (an unattended run forces the Download action, the Local page and clears
// the three download options) and applies the outcome: a refusal is returned as data for the
// window to show, a job request puts the window into its job-running state and constructs the
// job. Only the overwrite question of an upload and the warning about a missing pages file are
// shown from inside, through the installed UserDialogs.
#include <functional>
#include <optional>

#include "app/LocalJobParameters.h"
#include "app/OperationLevel.h"
#include "app/StartOutcome.h"
#include "catalogue/Catalogue.h"
#include "framework/Str.h"
#include "framework/bVect.h"

// The window's choices at the moment of the start.
struct LocalStartRequest {
  LocalJobOptions options;         // operation, erase-only, selected path and the map's options
  bool reportRequested = false;    // an unattended run with "-vm" or "-prod"
  bool showReportAfterDwl = false; // chbShowReportAfterDwl
  Varnu::Str exeDir;               // getExeDir, ending with a separator
  Varnu::Str comPortText;          // cmbSelectComPort
  Varnu::Str webSiteDir;           // edtWebSiteDir
  Varnu::Str webSiteFile;          // edtWebSiteFile
  UploadTargetChoice uploadTarget;
  int level = 0;                   // operation level
};

// What the start reaches outside the window; tests put in their own.
struct LocalStartServices {
  std::function<void()> saveSettings;                                   // may throw
  std::function<std::optional<bVect>(const Varnu::Str&)> readFile;      // nothing when it cannot be opened
  std::function<int()> countConnectedDevices;
};
// Real files, the machine's USB controllers, and the given settings save.
LocalStartServices localStartServices(std::function<void()> saveSettings);

// The arguments of the local job's constructor, and the estimate the status poll counts down.
struct LocalJobRequest {
  Varnu::Str comPort;  // upper case
  bVect secondImage;   // kernel (modes 0 and 1) or pages (mode 2)
  bVect programImage;  // the program, or for a web-site download the path, one low byte a unit
  JobParameters parameters;
  int operation = 0;
  bool reportRequested = false;
  bool showReport = false;
  int uploadTarget = 0;
  int estimateSeconds = 0;
};

// The job request, a refusal, or neither when the user cancelled the overwrite question.
using LocalStart = StartOutcome<LocalJobRequest>;

// Errors are refusals (guardedStart).
LocalStart startDwlOp(const ProductList& products, const LocalStartRequest& request, const LocalStartServices& services);

// A whole file as bytes; nothing when it cannot be opened or read.
std::optional<bVect> readWholeFile(const Varnu::Str& path);
