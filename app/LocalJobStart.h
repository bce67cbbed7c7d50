#pragma once
// The start of a local job, without the window: the checks of what the operation needs in their
// order, the images and the web site read whole, and everything the job's constructor is given.
// Whatever the job will send is in hand and checked here, before its port is opened or a USB
// drive released: the job sends these bytes and opens no file of its own. The window runs
// the prologue first (an unattended run forces the Download action, the Local page and clears
// the three download options) and applies the outcome: a refusal is returned as data for the
// window to show, a job request puts the window into its job-running state and constructs the
// job. Only the overwrite question of an upload and the warning about a missing pages file are
// shown from inside, through the installed UserDialogs.
#include <functional>
#include <optional>

#include "app/LocalJobParameters.h"
#include "app/OperationLevel.h"
#include "app/SentFiles.h"
#include "app/StartOutcome.h"
#include "catalogue/Catalogue.h"
#include "ctrlJet/local/WebFiles.h"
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
  std::function<void()> saveSettings;  // may throw
  FileReader readFile;
  std::function<int()> countConnectedDevices;
};
// Real files, the machine's USB controllers, and the given settings save.
LocalStartServices localStartServices(std::function<void()> saveSettings);

// The arguments of the local job's constructor, and the estimate the status poll counts down.
struct LocalJobRequest {
  Varnu::Str comPort;  // upper case
  bVect secondImage;   // kernel (modes 0 and 1) or pages (mode 2)
  bVect programImage;  // the program
  Varnu::CTRLJET::WebFiles webFiles;  // what a web-site download sends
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
