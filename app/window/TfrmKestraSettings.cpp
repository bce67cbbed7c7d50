// The settings record and the command line meet the window's controls here: the load applies
// the keys in the file's load order, running the handlers the control rule does not run.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include "app/window/Controls.h"
#include "app/window/QtText.h"
#include "app/window/TfrmKestra.h"
#include "app/ComboItems.h"
#include "framework/Excpt.h"

namespace kestra::window {
namespace {

using Varnu::Str;

// The two tables run in parallel: the button at an index stands for the action at the same index,
// so an entry must be added to both and to the loop bound in applySettings. The pages action has
// no row, so a stored downloadPages asks for all three buttons to be off.
const char* const actionButtons[] = {"optActionDownload", "optActionUpload", "optActionDownload_WEB"};
const Action buttonActions[] = {Action::download, Action::upload, Action::downloadWeb};
// The position is the stored UserProgramMode: 0 for optPrgModeAuto up to 3 for optPrgModeManual.
// Reordering the names would change the meaning of saved settings.
const char* const programModes[] = {"optPrgModeAuto", "optPrgModeDTR", "optPrgModeDTR_RTS", "optPrgModeManual"};

// Unlike the tables above, this also maps the pages action. Any action without a case of its own
// falls back to the plain download button, so the result is never null.
const char* buttonOf(Action action) {
  switch (action) {
    case Action::upload: return "optActionUpload";
    case Action::downloadPages: return "optActionDownloadORMA";
    case Action::downloadWeb: return "optActionDownload_WEB";
    default: return "optActionDownload";
  }
}

}  // namespace

// Texts keep the combo's order, so a position in the result is also a valid combo index. The port
// lookup in applySettings relies on this.
std::vector<Str> TfrmKestra::items(const char* combo) const {
  auto* box = get<QComboBox>(combo);
  std::vector<Str> texts;
  for (int i = 0; i < box->count(); ++i) texts.push_back(str(box->itemText(i)));
  return texts;
}

// An index outside the list, such as the -1 stored for no selection, makes topLevelItem return
// null, and setting a null current item leaves no row current.
void TfrmKestra::selectRow(int index) {
  auto* list = get<QTreeWidget>("lstExistingBinaryFile");
  list->setCurrentItem(list->topLevelItem(index));
}

// Counterpart of applySettings: a field added here must be applied there too, or it is saved and
// never restored. Ports are kept as text rather than as an index, because the list of ports can
// differ at the next start.
WindowSettings TfrmKestra::settingsFromControls() const {
  WindowSettings s;
  const auto index = [this](const char* combo) { return get<QComboBox>(combo)->currentIndex(); };
  const auto ticked = [this](const char* box) { return checked(box); };
  s.ProductType = index("cmbProductType");
  s.Action = choiceState().action;
  const int page = activePage();
  s.Connection = page;
  s.COMnum = str(get<QComboBox>("cmbSelectComPort")->currentText());
  // Stays -1 when none of the four buttons is ticked; applySettings then matches no mode and
  // unticks them all.
  s.UserProgramMode = -1;
  for (int mode = 0; mode < 4; ++mode)
    if (ticked(programModes[mode])) s.UserProgramMode = mode;
  s.FullDownload = ticked("chkFullDownload");
  s.CheckFlashAfterDownload = ticked("chkCheckFlashAfterDownload");
  s.RemDwl_COMnum = str(get<QComboBox>("cmbCOM_RemDwl")->currentText());
  s.RemDwl_NumReg = text("edtNumRegister_RemDwl");
  s.RemDwl_NumRetry = text("edtNumRetry_RemDwl");
  s.RemDwl_PreAddr = text("edtPreAddress_RemDwl");
  s.RemDwl_PreBaud = index("cbPreBaud_RemDwl");
  s.RemDwl_PreParity = index("cbPreParity_RemDwl");
  s.RemDwl_PreStopBit = index("cbPreStopBit_RemDwl");
  s.RemDwl_PostAddr = text("edtPostAddress_RemDwl");
  s.RemDwl_PostBaud = index("cbPostBaud_RemDwl");
  s.RemDwl_PostParity = index("cbPostParity_RemDwl");
  s.RemDwl_PostStopBit = index("cbPostStopBit_RemDwl");
  s.RemDwlTCP_IP1 = text("edtIPField1_RemDwlTCP");
  s.RemDwlTCP_IP2 = text("edtIPField2_RemDwlTCP");
  s.RemDwlTCP_IP3 = text("edtIPField3_RemDwlTCP");
  s.RemDwlTCP_IP4 = text("edtIPField4_RemDwlTCP");
  s.RemDwlTCP_Port = text("edtPortNum_RemDwlTCP");
  s.RemDwlTCP_UID = text("edtUID_RemDwlTCP");
  s.RemDwlTCP_PostIP1 = text("edtIPField1Post_RemDwlTCP");
  s.RemDwlTCP_PostIP2 = text("edtIPField2Post_RemDwlTCP");
  s.RemDwlTCP_PostIP3 = text("edtIPField3Post_RemDwlTCP");
  s.RemDwlTCP_PostIP4 = text("edtIPField4Post_RemDwlTCP");
  s.RemDwlTCP_PostPort = text("edtPortNumPost_RemDwlTCP");
  s.RemDwlTCP_PostUID = text("edtUIDPost_RemDwlTCP");
  s.RemDwl_AutoUnlock = ticked("cbAutoUnlock_RemDwl");
  s.RemDwl_SaveLog = ticked("cbSaveLog_RemDwl");
  s.RemDwl_BinaryFileName = text("edtBinaryFile_RemDwl");
  s.RemDwl_DwlFileType = index("cbDownload_RemDwl");
  s.IPAddress = text("edtIPAddress");
  s.RemotePort = text("edtRemotePort");
  s.Username = text("edtUsername");
  s.Password = text("edtPassword");
  s.ShowDownloadReport = ticked("chbShowReportAfterDwl");
  s.UseExistingFile = ticked("chkUseExistingFile");
  s.BinaryFileName = text("edtBinaryFile");
  auto* list = get<QTreeWidget>("lstExistingBinaryFile");
  // The row is stored by position, with -1 for no current row, which selectRow turns back into no
  // selection.
  s.BinaryFileIdx = list->currentItem() ? list->indexOfTopLevelItem(list->currentItem()) : -1;
  s.WebSiteDir = text("edtWebSiteDir");
  s.WebSiteFile = text("edtWebSiteFile");
  // Everything but a ticked "all" button is stored as 1, even when neither button is ticked.
  s.WebSiteAll_Single = ticked("rbDownloadAll_WEB") ? 0 : 1;
  return s;
}

// Applies the record from top to bottom and returns false if a standard exception is thrown on the
// way. There is no rollback: controls set before the exception keep their new values.
bool TfrmKestra::applySettings(const WindowSettings& s) {
  const auto index = [this](const char* combo, int value) { get<QComboBox>(combo)->setCurrentIndex(value); };
  const auto tick = [this](const char* box, bool on) { setChecked(box, on); };
  const auto edit = [this](const char* name, const Str& value) { get<QLineEdit>(name)->setText(qt(value)); };
  // These numbers go in through the up-down control, while settingsFromControls reads them back
  // from the edit fields.
  const auto position = [this](const char* upDown, const Str& value) {
    get<UpDown>(upDown)->setPosition(value.toInt());
  };
  // The stored port name is looked up among the items the combo holds now, so the list must be
  // filled before the settings are applied.
  const auto port = [this](const char* combo, const Str& value) {
    get<QComboBox>(combo)->setCurrentIndex(portItemToSelect(items(combo), value));
  };
  try {
    // An index past the end of the product list becomes -1, no selection: with 5 products a stored
    // 4 is kept and a stored 7 gives -1.
    index("cmbProductType", s.ProductType < get<QComboBox>("cmbProductType")->count() ? s.ProductType : -1);
    cmbProductTypeChange();
    // One comparison per button, so a stored upload gives off, on, off. The handler after the loop
    // must see the final state of all three.
    for (int i = 0; i < 3; ++i) tick(actionButtons[i], s.Action == buttonActions[i]);
    optActionClick();
    controls_->setActivePage("pgControlConnection", s.Connection);
    pgControlConnectionChange();
    port("cmbSelectComPort", s.COMnum);
    for (int mode = 0; mode < 4; ++mode) tick(programModes[mode], s.UserProgramMode == mode);
    tick("chkFullDownload", s.FullDownload);
    tick("chkCheckFlashAfterDownload", s.CheckFlashAfterDownload);
    port("cmbCOM_RemDwl", s.RemDwl_COMnum);
    position("udRegNum_DwlRem", s.RemDwl_NumReg);
    position("udRetryNum_DwlRem", s.RemDwl_NumRetry);
    edit("edtPreAddress_RemDwl", s.RemDwl_PreAddr);
    index("cbPreBaud_RemDwl", s.RemDwl_PreBaud);
    index("cbPreParity_RemDwl", s.RemDwl_PreParity);
    index("cbPreStopBit_RemDwl", s.RemDwl_PreStopBit);
    edit("edtPostAddress_RemDwl", s.RemDwl_PostAddr);
    index("cbPostBaud_RemDwl", s.RemDwl_PostBaud);
    index("cbPostParity_RemDwl", s.RemDwl_PostParity);
    index("cbPostStopBit_RemDwl", s.RemDwl_PostStopBit);
    edit("edtIPField1_RemDwlTCP", s.RemDwlTCP_IP1);
    edit("edtIPField2_RemDwlTCP", s.RemDwlTCP_IP2);
    edit("edtIPField3_RemDwlTCP", s.RemDwlTCP_IP3);
    edit("edtIPField4_RemDwlTCP", s.RemDwlTCP_IP4);
    edit("edtPortNum_RemDwlTCP", s.RemDwlTCP_Port);
    position("udUID_RemDwlTCP", s.RemDwlTCP_UID);
    edit("edtIPField1Post_RemDwlTCP", s.RemDwlTCP_PostIP1);
    edit("edtIPField2Post_RemDwlTCP", s.RemDwlTCP_PostIP2);
    edit("edtIPField3Post_RemDwlTCP", s.RemDwlTCP_PostIP3);
    edit("edtIPField4Post_RemDwlTCP", s.RemDwlTCP_PostIP4);
    edit("edtPortNumPost_RemDwlTCP", s.RemDwlTCP_PostPort);
    position("udUIDPost_RemDwlTCP", s.RemDwlTCP_PostUID);
    tick("cbAutoUnlock_RemDwl", s.RemDwl_AutoUnlock);
    tick("cbSaveLog_RemDwl", s.RemDwl_SaveLog);
    edit("edtBinaryFile_RemDwl", s.RemDwl_BinaryFileName);
    index("cbDownload_RemDwl", s.RemDwl_DwlFileType);
    // Called after the index is set, so that it works on the loaded file type.
    cbDownload_RemDwlChange();
    edit("edtIPAddress", s.IPAddress);
    edit("edtRemotePort", s.RemotePort);
    edit("edtUsername", s.Username);
    edit("edtPassword", s.Password);
    tick("chbShowReportAfterDwl", s.ShowDownloadReport);
    tick("chkUseExistingFile", s.UseExistingFile);
    edit("edtBinaryFile", s.BinaryFileName);
    selectRow(s.BinaryFileIdx);
    edit("edtWebSiteDir", s.WebSiteDir);
    edit("edtWebSiteFile", s.WebSiteFile);
    // The web choice is restored only if the web action is ticked by now, which is why this
    // follows the action buttons. A stored value other than 0 or 1 ticks neither.
    if (checked("optActionDownload_WEB")) {
      tick("rbDownloadAll_WEB", s.WebSiteAll_Single == 0);
      tick("rbDownloadSingle_WEB", s.WebSiteAll_Single == 1);
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Without a readable record the && stops before applySettings, and the controls stay as they were.
bool TfrmKestra::loadSettings() {
  const std::optional<WindowSettings> settings = loadIniFile(settingsPath(exeDir_));
  return settings && applySettings(*settings);
}

// Puts the choices of a command line into the controls. False means either that nothing was read,
// with the controls untouched, or that the line was read but not accepted, with its choices
// already applied.
bool TfrmKestra::parseCommandLine(const Arguments& arguments) {
  // The leading :: picks the free function; without it the name would find this method. The port
  // list is passed so that the returned port index fits the combo.
  const CommandLineChoice choice = ::parseCommandLine(arguments, productList_, items("cmbSelectComPort"));
  // Stored before the early return, so the refusal is available in that case too.
  commandLineRefusal_ = choice.refusal;
  if (!choice.read) return false;
  // Covers the button changes, which happen before the product is selected further down.
  quietWithoutProduct_ = true;
  for (const char* button : {"optActionDownload", "optActionUpload", "optActionDownloadORMA"}) setChecked(button, false);
  setChecked(buttonOf(choice.action), true);
  if (choice.webAllFiles) setChecked("rbDownloadAll_WEB", true);
  quietWithoutProduct_ = false;
  setChecked("chbShowReportAfterDwl", false);
  // This tests whether an index is present, not its value, so product 0 is selected too. The same
  // holds for the port below.
  if (choice.productIndex) {
    // The combo's handler does not run here, but the run's job must be the named product's.
    get<QComboBox>("cmbProductType")->setCurrentIndex(*choice.productIndex);
    productList_.comboIndex = *choice.productIndex;
  }
  if (choice.portIndex) get<QComboBox>("cmbSelectComPort")->setCurrentIndex(*choice.portIndex);
  if (choice.webSiteDir) get<QLineEdit>("edtWebSiteDir")->setText(qt(*choice.webSiteDir));
  // A named file goes into the edit field, so the choice from the existing files is switched off
  // first; the label is refreshed last to pick up the new path.
  if (choice.programFile) {
    setChecked("chkUseExistingFile", false);
    get<QLineEdit>("edtBinaryFile")->setText(qt(*choice.programFile));
    refreshSelectedFileLabel();
  }
  return choice.accepted;
}

}  // namespace kestra::window
