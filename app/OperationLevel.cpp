/*
 * Applies the operation level to the upload-target choice, and turns the unattended run or the
 * ticked skip box into the job's "0".
 */
#include "app/OperationLevel.h"

#include "catalogue/ProductChoice.h"

bool hasOperationLevel1() { return operationLevel() >= 1; }

bool hasOperationLevel2() { return operationLevel() >= 2; }

bool skipHwCompVisible(int level) { return level >= 2; }

// The program wins when both buttons are set.
int uploadTarget(const UploadTargetChoice& choice, int downloadMode, int level) {
  if (!choice.panelVisible || downloadMode != 2 || level < 2) return 0;
  if (choice.readOnlyProgram) return 1;
  return choice.readOnlyPages ? 2 : 0;
}

Varnu::Str checkHwCompatibility(bool unattendedRun, bool skipHwCompChecked) {
  return Varnu::Str(!(unattendedRun || skipHwCompChecked));
}
