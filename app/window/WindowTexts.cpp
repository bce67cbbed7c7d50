/*
 * Puts the translated texts on the window's controls. Three tables pair names with texts, and
 * applyLanguage walks them: first it fills the window's own message texts, then it builds the
 * program-file filter, then it sets the captions. Captions fall into three sets: those composed
 * from several pieces, those that are the bare text of a key, and those taken from message texts
 * shared with other code. Nearly all of them go through one helper, which finds a control by name
 * and picks the setter by its Qt type. The message texts must come first, because some composed
 * captions read them.
 */
#include "app/window/WindowTexts.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QTreeWidget>

#include "app/window/ControlSet.h"
#include "app/window/QtText.h"
#include "catalogue/ProductChoice.h"
#include "framework/MessageTexts.h"
#include "texts/LanguageDB.h"

namespace kestra::window {

const Varnu::Str programTitle{u"Kestra"};
const Varnu::Str catalogueFileName{u"hwconfig.xml"};
const Varnu::Str settingsFileName{u"Kestra.ini"};
Varnu::Str applicationTitle;

namespace {

using Varnu::Str;
using Varnu::translateKey;

// Pairs a translation key with the address of the global text it fills. The pointer owns nothing;
// applyLanguage writes through it.
struct WindowText {
  const char* key;
  Str* text;
};

// In the order they are translated.
const WindowText windowTexts[] = {
    {"STR_MSG_SELECT_A_PRODUCT", &STR_MSG_SELECT_A_PRODUCT},
    {"STR_MSG_PRODUCT_NOT_FOUND", &STR_MSG_PRODUCT_NOT_FOUND},
    {"STR_MSG_TIME_TO_END", &STR_MSG_TIME_TO_END},
    {"STR_MSG_UNKNOWN_FORMAT_FILE", &STR_MSG_UNKNOWN_FORMAT_FILE},
    {"STR_MSG_SELECT_AN_EXISTING_FILE", &STR_MSG_SELECT_AN_EXISTING_FILE},
    {"STR_MSG_FILE_EXTENSION_NOT_COMPATIBLE", &STR_MSG_FILE_EXTENSION_NOT_COMPATIBLE},
    {"STR_MSG_USE_ONLY_BIN_TVXB_FILE", &STR_MSG_USE_ONLY_BIN_TVXB_FILE},
    {"STR_MSG_USE_ONLY_SHR_FILE", &STR_MSG_USE_ONLY_SHR_FILE},
    {"STR_MSG_CANNOT_READ_KERNEL", &STR_MSG_CANNOT_READ_KERNEL},
    {"STR_MSG_CANT_READ_ORMA", &STR_MSG_CANT_READ_ORMA},
    {"STR_MSG_CANNOT_READ_PROGRAM", &STR_MSG_CANNOT_READ_PROGRAM},
    {"STR_WEB_SITE_FOLDER", &STR_WEB_SITE_FOLDER},
    {"STR_SELECT_WEB_SITE_FOLDER", &STR_SELECT_WEB_SITE_FOLDER},
    {"STR_SELECT_WEB_SITE_FILE", &STR_SELECT_WEB_SITE_FILE},
    {"STR_MSG_ORMA_FILE_TOO_LARGE", &STR_MSG_ORMA_FILE_TOO_LARGE},
    {"STR_AUTOMATIC_UNLOCK", &STR_AUTOMATIC_UNLOCK},
};

// Keeps no result, so a key used in two places is looked up twice, as STR_COM_PORT is for two
// labels.
Str key(const char* name) { return translateKey(Str(name)); }
// One space on each side sets a group title or tab text off from the lines around it: "Action"
// becomes " Action ".
Str framed(const Str& text) { return Str(u" ") + text + Str(u" "); }

// The name must belong to a label, a group box, a button or a page of a tab widget. A control of
// another kind needs its own branch before the last one, which treats whatever is left as a tab
// page.
void setCaption(ControlSet& controls, const char* name, const Str& text) {
  QObject* control = controls.find(name);
  const QString value = qt(text);
  // qobject_cast gives null for a control of another class, so the chain falls through to the next
  // kind. QAbstractButton covers push buttons, radio buttons and check boxes alike.
  if (auto* label = qobject_cast<QLabel*>(control))
    label->setText(value);
  else if (auto* group = qobject_cast<QGroupBox*>(control))
    group->setTitle(value);
  else if (auto* button = qobject_cast<QAbstractButton*>(control))
    button->setText(value);
  else {
    // A tab's text belongs to the QTabWidget, not to the page. The page's spec names its parent,
    // and indexOf finds where the page stands now, so moving tabs about needs no change here.
    auto* sheet = qobject_cast<QWidget*>(control);
    auto* pages = controls.get<QTabWidget>(controls.spec(name).parent);
    pages->setTabText(pages->indexOf(sheet), value);
  }
}

// Both members are plain C strings, so the compiler accepts them swapped: the control's name goes
// first, the translation key second.
struct PlainCaption {
  const char* control;
  const char* key;
};

// Captions that are the text of their key and nothing more.
const PlainCaption plainCaptions[] = {
    {"Label1", "STR_SELECT_PRODUCT_TYPE"}, {"optActionUpload", "STR_UPLOAD"},
    {"optActionDownload_WEB", "STR_DOWNLOAD_WEBSITE"}, {"bitBtnGetInfo", "STR_DEVICE_INFO"},
    {"tbsLocalConnection", "STR_LOCAL"}, {"Label3", "STR_COM_PORT"},
    {"chkFullDownload", "STR_FULL_DOWNLOAD"}, {"chkCheckFlashAfterDownload", "STR_CHECK_FLASH_AFTER_DOWNLOAD"},
    {"chbShowReportAfterDwl", "STR_SHOW_REPORT_AFTER_DOWNLOAD"}, {"optPrgModeDTR", "STR_MSG_BASED_DTR"},
    {"optPrgModeDTR_RTS", "STR_MSG_BASED_DTR_RTS"}, {"optPrgModeManual", "STR_MSG_MANUAL"},
    {"optPrgModeAuto", "STR_MSG_AUTO"}, {"lblUsername", "STR_USERNAME"}, {"lblPassword", "STR_PASSWORD"},
    {"lblNumRegister_RemDwl", "STR_REGISTERS"}, {"lblNumRetry_RemDwl", "STR_RETRIES"},
    {"lblCOM_RemDwl", "STR_COM_PORT"}, {"lblParity_RemDwl", "STR_PARITY"}, {"lblStopBit_RemDwl", "STR_STOP_BITS"},
    {"chkUseExistingFile", "STR_USE_EXISTING_FILE"}, {"lblSelectBinary", "STR_SELECT_BINARY"},
    {"rbDownloadAll_WEB", "STR_DOWNLOAD_ALL_FILES"}, {"rbDownloadSingle_WEB", "STR_DOWNLOAD_SINGLE_FILE"},
    {"bitBtnFormat_WEB", "STR_ERASE_WEBSITE"}, {"cbSaveLog_RemDwl", "STR_SAVE_LOG_FILE"},
    {"bitBtnReboot_RemDwl", "STR_REBOOT"}, {"lblCaptionSelectedFile", "STR_SELECTED_FILE"},
    {"lblInfoController", "STR_CONTROLLER_CONNECTED"},
};

// Pairs a control with a text that other code translates; applyLanguage only reads it.
struct SharedCaption {
  const char* control;
  // A reference, not a copy: the table is built before main runs, and a copy would keep whatever
  // the text held then. Through the reference applyLanguage sees the text as it is when the
  // captions are set.
  const Str& text;
};

// Captions taken from the shared message texts, already translated at start-up.
const SharedCaption sharedCaptions[] = {
    {"optActionDownload", STR_DOWNLOAD}, {"lblIPAddress", STR_IP_ADDRESS}, {"lblPort", STR_PORT},
    {"lblAddress_RemDwl", STR_ADDRESS}, {"lblBaud_RemDwl", STR_BAUD_RATE},
    {"lblIPAddr_RemDwlTCP", STR_IP_ADDRESS}, {"lblIPAddrPost_RemDwlTCP", STR_IP_ADDRESS},
    {"lblPortNum_RemDwlTCP", STR_PORT}, {"lblPortNumPost_RemDwlTCP", STR_PORT},
    {"lblBinaryFile_RemDwl", STR_BINARY_FILE}, {"lblDownload_RemDwl", STR_TYPE},
    {"bitBtnDeviceStatus_RemDwl", STR_DEVICE_STATUS}, {"bitBtnManualUnlock_RemDwl", STR_MANUAL_UNLOCK},
    {"lblCaptionDeviceData_RemDwl", STR_PRJ_INFO}, {"bitBtnClose", STR_CLOSE}, {"bitBtnAbort", STR_ABORT},
    {"bitBtnDownload", STR_DOWNLOAD},
};

// Handles the captions that need spaces, brackets, a suffix or a fixed word, and those read from
// the window's own message texts. STR_SELECT_WEB_SITE_FOLDER and STR_AUTOMATIC_UNLOCK are filled
// by the first loop of applyLanguage, so this must run after it.
void composedCaptions(ControlSet& controls) {
  setCaption(controls, "grpSelectProduct", framed(key("STR_SELECT_PRODUCT")));
  setCaption(controls, "grpAction", framed(STR_ACTION));
  setCaption(controls, "lblActionDownloadHint", Str(u"(") + key("STR_WRITE_APPLICATION_INTO_CONTROLLER") + Str(u")"));
  setCaption(controls, "lblActionUploadHint", Str(u"(") + key("STR_GET_APPLICATION_FROM_CONTROLLER") + Str(u")"));
  setCaption(controls, "grpConnection", framed(key("STR_CONNECTION")));
  // A tooltip is no caption, so this bypasses setCaption and goes to the widget directly.
  controls.get<QWidget>("btnRefreshCOMlist")->setToolTip(qt(key("STR_MSG_REFRESH_LIST_OF_COM_PORT")));
  setCaption(controls, "grpProgramMode", framed(key("STR_PROGRAM_MODE")));
  setCaption(controls, "tbsRemoteConnection_OLD", framed(key("STR_REMOTE")));
  // Both remote download tabs use the same key; only the suffix, RTU here and TCP below, tells
  // them apart. The closing space is part of the suffix, which is why framed is not used.
  setCaption(controls, "tbsRemoteDownloadConnection", Str(u" ") + key("STR_REMOTE_DOWNLOAD") + Str(u" - RTU "));
  // Fixed words that do not go through translation, so they read the same in every language.
  setCaption(controls, "lblPreDownload_RemDwl", Str(u"Modbus"));
  setCaption(controls, "lblPostDownload_RemDwl", Str(u"Post Download"));
  setCaption(controls, "tbsRemoteDownloadConnection_TCP", Str(u" ") + key("STR_REMOTE_DOWNLOAD") + Str(u" - TCP "));
  setCaption(controls, "lblPostDwl_RemDwlTCP", Str(u"Post Download"));
  setCaption(controls, "grpSelectFile", framed(STR_BINARY_FILE));
  setCaption(controls, "lblWebSiteDir", STR_SELECT_WEB_SITE_FOLDER);
  // Column titles sit on the tree's header item, which the tree owns; the numbers are column
  // indexes.
  auto* header = controls.get<QTreeWidget>("lstExistingBinaryFile")->headerItem();
  header->setText(0, qt(key("STR_CONTROLLER")));
  header->setText(1, qt(key("STR_VERSION")));
  header->setText(2, qt(key("STR_FILE_NAME")));
  setCaption(controls, "grpRemoteDownloadOptions", framed(key("STR_REMOTE_DOWNLOAD_OPTIONS")));
  setCaption(controls, "cbAutoUnlock_RemDwl", STR_AUTOMATIC_UNLOCK);
  // The dashes hold the place of a time in both lines until there is one to show.
  setCaption(controls, "lblElapsedTime", key("STR_MSG_ELAPSED_TIME") + Str(u": --:--:--"));
  setCaption(controls, "lblTimeToEnd", key("STR_MSG_TIME_TO_END") + Str(u": --:--:--"));
}

}  // namespace

void applyLanguage(ControlSet& controls) {
  // Comes before everything else here, since composedCaptions reads two of these texts.
  for (const WindowText& text : windowTexts) *text.text = key(text.key);
  const Str& binary = STR_BINARY_FILE;
  // Labels and patterns alternate, parted by "|", so the number of fields must stay even: four
  // file kinds make eight fields. This is not Qt's own ";;" form. The extension in the label is
  // for the user, the one after the bar is the pattern.
  controls.filter("openDlg") = qt(Str(u"Tavrix ") + binary + Str(u" (*.tvxb)|*.tvxb|Tavrix SHR ") + binary +
                                  Str(u" (*.shr)|*.shr|") + binary + Str(u" (*.bin)|*.bin|") + STR_ALL_FILES +
                                  Str(u" (*.*)|*.*"));
  // No control appears in more than one of the three sets, so their order among themselves does
  // not matter.
  composedCaptions(controls);
  for (const PlainCaption& caption : plainCaptions) setCaption(controls, caption.control, key(caption.key));
  for (const SharedCaption& caption : sharedCaptions) setCaption(controls, caption.control, caption.text);
}

}  // namespace kestra::window
