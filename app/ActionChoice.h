#pragma once
// The rules behind the action, file and web-site choice of the main window: which controls each
// handler shows, the captions and connection tabs of an action click, the file the chosen action
// works on, the connection page's groups, and where the file dialogs start. The window runs the
// handlers' other steps itself: an action click first selects rbReadALL and takes the selected
// product (which throws when none is), and each handler ends by refreshing lblSelectedFile.
#include <optional>

#include "catalogue/ProductChoice.h"
#include "framework/Str.h"

// The selections the handlers read.
struct ChoiceState {
  std::optional<Action> action;  // nothing while no action button is selected
  bool useExistingFile = true;   // E: chkUseExistingFile
  bool webAll = true;            // A: rbDownloadAll_WEB
  bool webSingle = false;        // S: rbDownloadSingle_WEB
  int downloadMode = 0;          // of the selected product's processor
  bool ethernet = false;         // of the selected product
  int level = 0;                 // operation level
};

// The controls optActionClick shows (true) or hides, by name; generated from the window's table.
struct ActionVisibility {
#define ACTION_VISIBILITY(control, shownWhen) bool control = false;
#include "app/ActionVisibility.inc"
};
ActionVisibility actionVisibility(const ChoiceState& state);

// Everything an action click sets after the visibility.
struct ActionClick {
  ActionVisibility visible;
  Varnu::Str downloadCaption;   // bitBtnDownload
  Varnu::Str fileGroupCaption;  // grpSelectFile
  bool remoteRtuTab = false;    // tab of tbsRemoteDownloadConnection
  bool remoteTcpTab = false;    // tab of tbsRemoteDownloadConnection_TCP; RemoteOLD's is always hidden
  // No remote tab shown: page 0 becomes active and pgControlConnectionChange runs, even when
  // page 0 was active already.
  bool activateLocalPage = false;
};
ActionClick optActionClick(const ChoiceState& state);

// chkUseExistingFileClick: the list and the free-file controls.
struct ExistingFileVisibility {
  bool list = false;      // lstExistingBinaryFile
  bool freeFile = false;  // lblSelectBinary, edtBinaryFile, btnOpenBinaryFile
};
ExistingFileVisibility chkUseExistingFileClick(const ChoiceState& state);

// rbDownloadWEBClick: which web-site edit is shown and the caption above it.
struct WebChoice {
  bool folderEdit = false;  // edtWebSiteDir
  bool fileEdit = false;    // edtWebSiteFile
  Varnu::Str caption;       // lblWebSiteDir
};
WebChoice rbDownloadWEBClick(const ChoiceState& state);

// The texts getSelectedFile chooses from.
struct FileChoice {
  int activePage = 0;                      // of pgControlConnection
  Varnu::Str binaryFile;                   // edtBinaryFile
  Varnu::Str webSiteDir;                   // edtWebSiteDir
  Varnu::Str webSiteFile;                  // edtWebSiteFile
  Varnu::Str remoteBinaryFile;             // edtBinaryFile_RemDwl
  std::optional<Varnu::Str> selectedRow;   // File Name column of lstExistingBinaryFile's selected row
};
// The path the chosen action works on, possibly empty: the upload's file, the web site's file or
// folder, the remote pages' file, the free file, or the selected row's file, in that order.
Varnu::Str getSelectedFile(const ChoiceState& state, const FileChoice& files);

// pgControlConnectionChange: the groups each page shows. The remote pages also move
// grpRemoteDownloadOptions to the place of grpSelectFile.
struct ConnectionPageLayout {
  bool remoteSettings = false;   // pnlRemoteDwlSettings
  bool controllerLabels = false; // lblInfoController, lblConnectedController
  bool fileGroup = false;        // grpSelectFile
  bool remoteOptions = false;    // grpRemoteDownloadOptions
};
ConnectionPageLayout pgControlConnectionChange(int activePage);

// Where a file-open dialog starts for the path its edit holds: that path's folder, proposing its
// name; for an empty edit exeDir + "..\Products\", keeping the name the dialog held before.
struct DialogStart {
  Varnu::Str folder;
  std::optional<Varnu::Str> fileName;
};
DialogStart dialogStart(const Varnu::Str& editText, const Varnu::Str& exeDir);

// The program dialog's confirmed path: without an extension it gets ".bin" for filter 3, ".shr"
// for filter 2 and ".tvxb" for any other (filters count from 1).
Varnu::Str withFilterExtension(const Varnu::Str& path, int filterIndex);
