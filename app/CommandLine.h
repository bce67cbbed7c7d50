#pragma once
// The automation interface of the program: what a command line asks for, which controls it
// sets, how the unattended run shows or files its result, and the program file check it shares
// with the single-argument start. Arguments are counted after the program's own name.
#include <optional>
#include <vector>

#include "catalogue/Catalogue.h"
#include "catalogue/ProductChoice.h"
#include "framework/Str.h"

using Arguments = std::vector<Varnu::Str>;

// What reading the command line did to the window's controls. The window applies every field
// that is set, accepted or not: a refused line leaves the controls as far as it got.
struct CommandLineChoice {
  bool read = false;                // four arguments or more: the fields below apply
  Action action = Action::download; // the action radio button to check (the others unchecked)
  bool webAllFiles = false;         // "-dw": rbDownloadAll_WEB checked as well
  std::optional<int> productIndex;  // item of cmbProductType to select
  std::optional<int> portIndex;     // item of cmbSelectComPort to select (download modes 0 and 1)
  std::optional<Varnu::Str> webSiteDir;  // "-dw": the text of edtWebSiteDir, found or not
  std::optional<Varnu::Str> programFile; // accepted: chkUseExistingFile cleared, edtBinaryFile set
  bool accepted = false;            // the line starts an unattended run
  Varnu::Str refusal;               // read but refused: why, for the log, stderr and status line
};

// Reads the arguments against the product combo and the local COM-port list; shows nothing.
// chbShowReportAfterDwl is to be cleared whenever `read` is set. A fifth argument other than
// "-v", "-vm" and "-prod" is refused, and so is any word after it but the "-s<suffix>" of
// "-prod", and a suffix that names no file beside the executable. A port argument that begins
// with "/dev/" names the device: the port map's name for it is looked up in the list; any other
// must be "COMn" or "n".
CommandLineChoice parseCommandLine(const Arguments& arguments, const ProductList& productList,
                                   const std::vector<Varnu::Str>& comPortItems);

// The window state of an accepted command line, and the job it starts.
struct UnattendedStart {
  bool hideWindow = false;      // fewer than five arguments: the window is not shown at start
  bool showWindow = false;
  bool resultDialog = false;
  bool resultFile = false;
  bool compactLayout = false;
  Varnu::Str resultFileSuffix;
  int operation = 0;            // local operation: 0 program, 2 pages, 3 web area
};
UnattendedStart unattendedStart(const Arguments& arguments, Action action);

// The form of a command line, for "--help" and under the reason of a refused one.
Varnu::Str commandLineUsage();
// "--help" or "-h" as the one argument.
bool asksForHelp(const Arguments& arguments);
// Why a line of two or three arguments names no job: it lacks the rest.
Varnu::Str tooFewArgumentsRefusal();
// Why a start without a display and without a job ends: nobody would see the window.
Varnu::Str noJobWithoutDisplayRefusal();
// Why an accepted line whose display switch shows a window ("-v", "-vm") cannot run without a
// display, and what to use instead; an empty text for any other line.
Varnu::Str shownWindowWithoutDisplayRefusal(const Arguments& arguments);

// app/ResultFileForm.h's rules over the program's arguments.
std::optional<Varnu::Str> prodResultSuffix(const Arguments& arguments);
std::vector<Varnu::Str> staleResultFileNames(const Arguments& arguments);

// The program file check of the command line (showError false) and of the single-argument
// start (showError true): double quotes removed, something must be at the path (what it is, the
// job's start reads and says) and its name end in ".bin", ".tvxb" or ".shr" exactly. The accepted path, or nothing; a refused extension shows
// "Unknown format file!" in an error box when asked to.
std::optional<Varnu::Str> setBinaryFileFromPath(bool showError, const Varnu::Str& path);

// Deletes the staleResultFileNames before the command line is read.
void deleteStaleResultFiles(const Varnu::Str& exeDir, const Arguments& arguments);
