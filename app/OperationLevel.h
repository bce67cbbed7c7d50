#pragma once
// The operation level shows advanced controls: level 1 the programming-mode choice and the
// retry counter, level 2 also the skip-compatibility box and the upload-target choice. It is the
// DWORD "operation" under HKEY_CURRENT_USER\Software\Tavrix\Kestra of the registry file, read
// anew at every query (operationLevel in catalogue/ProductChoice.h); a string, a missing value
// or a DWORD with its top bit set is level 0. What the product choice shows by level is
// productControls; the rest is here.
#include "framework/Str.h"

bool hasOperationLevel1();
bool hasOperationLevel2();

// chkSkipHwComp, unchecked by the window's constructor, is shown at level 2 only.
bool skipHwCompVisible(int level);

// The upload-target radio buttons as the local job start reads them.
struct UploadTargetChoice {
  bool panelVisible = false;
  bool readOnlyProgram = false;  // rbReadOnlyTVXB
  bool readOnlyPages = false;    // rbReadOnlyTVXE
};
// 0 program and pages; 1 program only, 2 pages only when the panel is shown for a product of
// download mode 2 at level 2 at the moment the job starts.
int uploadTarget(const UploadTargetChoice& choice, int downloadMode, int level);

// The local job parameter "CheckHwCompatibility": "0" for an unattended run or a ticked
// chkSkipHwComp, else "1".
Varnu::Str checkHwCompatibility(bool unattendedRun, bool skipHwCompChecked);
