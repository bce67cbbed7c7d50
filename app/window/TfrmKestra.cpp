/*
 * Runs the main window: widgets are created and looked up by name through a ControlSet, and
 * handlers keep them in step with the user's choices. In several handlers choiceState() takes a
 * snapshot of the buttons, a free function of the handler's own name decides, and the handler
 * shows, hides or captions widgets from the answer. The product combo leads, because its index is
 * copied into productList_ and its rules open or close actions, tabs and options. Construction has
 * a fixed order: controls, texts, layout and handlers first, then ports, catalogue and settings.
 * Closing stops the job, saves the settings and quits the event loop.
 */
#include "app/window/TfrmKestra.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTextDocument>
#include <QTreeWidget>
#include <filesystem>

#include "app/ActionChoice.h"
#include "app/ComPortList.h"
#include "app/CommandLine.h"
#include "app/FileChecks.h"
#include "app/OperationLevel.h"
#include "app/Settings.h"
#include "app/window/Picture.h"
#include "app/window/QtText.h"
#include "app/window/WindowLayout.h"
#include "app/window/WindowTexts.h"
#include "catalogue/ProductChoice.h"
#include "ctrlJet/local/LocalJob.h"
#include "framework/Excpt.h"
#include "framework/Log.h"
#include "framework/MessageTexts.h"
#include "framework/SysUtils.h"
#include "framework/UserDialogs.h"
#include "platform/Paths.h"

namespace kestra::window {
namespace {

using Varnu::Str;

// The two widths differ by the 15 pixels the vertical scroll bar takes. They are for a display
// factor of 1; formWidth() multiplies them.
constexpr int designWidth = 565;
constexpr int scrolledWidth = 580;
constexpr int designHeight = 700;
constexpr int designMinimumHeight = 150;
constexpr int designMaximumHeight = 705;


// The platform's change-file-extension rule: from the name's last dot on, or appended.
Str changeExtension(const Str& path, const Str& extension) {
  // Only the extension found is cut off, so "plant.tvxb" (10 characters less 5) becomes "plant"
  // and then "plant.tvxe".
  const Str current = extensionOf(path);
  return Str(path.substr(0, path.size() - current.size())) + extension;
}

// The progress area's picture: the product family's word on a navy gradient.
QPixmap decoration() {
  QPixmap picture(100, 60);
  QPainter painter(&picture);
  QLinearGradient gradient(0, 0, 100, 60);
  gradient.setColorAt(0, QColor(0, 0, 128));
  gradient.setColorAt(1, QColor(40, 110, 190));
  painter.fillRect(picture.rect(), gradient);
  painter.setPen(Qt::white);
  painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("Tavrix"));
  return picture;
}

}  // namespace

// The factor is a whole number and can arrive as 0 from a screen below 96 dots per inch; it is
// raised to 1 so that the window never gets a width of 0. With factor 2 the results are 1130 and,
// with the scroll bar, 1160.
int formWidth(int dpiFactor, bool scrollBarShown) {
  return std::max(1, dpiFactor) * (scrollBarShown ? scrolledWidth : designWidth);
}

// buildWindow() must come first, since the later steps use controls_, scroll_ or content_. The
// catalogue is loaded before the settings, because the fallback below needs products in the combo.
// The timer is a child of the window, so Qt deletes it with the window.
TfrmKestra::TfrmKestra(const Str& exeDir) : exeDir_(exeDir), timer_(new QTimer(this)) {
  buildWindow();
  applyLanguage(*controls_);
  layOutContent();
  wireHandlers();
  fillPortList("cmbSelectComPort", loadSystemCOMlist());
  fillPortList("cmbCOM_RemDwl", loadSystemCOMlist());
  loadCatalogue();
  if (!loadSettings()) {
    // A load that failed at the product leaves none selected; the defaults need one.
    auto* products = get<QComboBox>("cmbProductType");
    // An empty catalogue leaves the index at -1; setDefaultSettings() copes with that through its
    // quiet flag.
    if (products->currentIndex() < 0 && products->count() > 0) {
      products->setCurrentIndex(0);
      cmbProductTypeChange();
    }
    setDefaultSettings();
  }
  writeVersionLine();
  localOperation = 0;
  remoteOperation = 0;
  get<QLabel>("lblSelectedFile")->setText(qtShown(fileNamePart(getSelectedFile())));
  // Cleared after the settings are loaded, so this box starts unchecked whatever they held.
  setChecked("chkSkipHwComp", false);
  showControl("chkSkipHwComp", skipHwCompVisible(operationLevel()));
}

TfrmKestra::~TfrmKestra() = default;

void TfrmKestra::buildWindow() {
  setObjectName(QStringLiteral("frmKestra"));
  setWindowTitle(qt(programTitle));
  // The flags name no maximise button, which fits a window whose size is bounded in both
  // directions.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  scroll_ = new QScrollArea(this);
  // The window's width follows the content's, so sideways scrolling is not offered; only the
  // height can fall short.
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setFrameShape(QFrame::NoFrame);
  // Created without a parent: it belongs to nobody until layOutContent() hands it to the scroll
  // area, which then owns it.
  content_ = new QWidget;
  // The design's 8-point interface font at 96 pixels per inch.
  QFont font = content_->font();
  // 8 points at 96 pixels per inch are 8 * 96 / 72 = 10.67 pixels, rounded to 11. A pixel size
  // keeps the text fitting the fixed pixel layout on screens of another density.
  font.setPixelSize(11);
  content_->setFont(font);
  // Labels with text of unknown length are shortened with an ellipsis instead of spilling over.
  // The file name loses its middle, so that its beginning and its extension both stay readable.
  controls_ = std::make_unique<ControlSet>(content_, controlInventory(), ControlSet::ElidingLabels{
      {"lblConnectedController", Qt::ElideRight}, {"lblSelectedFile", Qt::ElideMiddle},
      {"lblPhaseMessage", Qt::ElideRight}, {"lblDeviceData_RemDwl", Qt::ElideRight},
      {"lblDeviceStatus_RemDwl", Qt::ElideRight}});
  setMinimumSize(designWidth, designMinimumHeight);
  setMaximumSize(scrolledWidth, designMaximumHeight);
  resize(designWidth, designHeight);
  get<QProgressBar>("progressBar")->setTextVisible(false);
  get<QLabel>("imgProgress")->setPixmap(decoration());
}

// The controls are placed before setWidget(), which makes the scroll area the owner of content_.
// As the widget is resizable, the content grows to fill the visible area when that is the larger
// one.
void TfrmKestra::layOutContent() {
  layOutWindow(*controls_, content_);
  scroll_->setWidgetResizable(true);
  scroll_->setWidget(content_);
}

// Links control names to methods, so a renamed control has to be changed here too. The lambdas
// hold a bare this, which ties them to the window's lifetime.
void TfrmKestra::wireHandlers() {
  ControlSet& c = *controls_;
  c.on("cmbProductType", [this] { cmbProductTypeChange(); });
  // The four action buttons share one handler, which reads the chosen action from the buttons
  // themselves. The wrapper matters only while setDefaultSettings() runs; at other times an
  // exception passes through it unchanged.
  for (const char* action : {"optActionDownload", "optActionUpload", "optActionDownloadORMA", "optActionDownload_WEB"})
    c.on(action, [this] { quietWithoutProduct([this] { optActionClick(); }); });
  c.on("chkUseExistingFile", [this] { chkUseExistingFileClick(); });
  c.on("lstExistingBinaryFile", [this] { lstExistingBinaryFileClick(); });
  c.on("btnOpenBinaryFile", [this] { btnOpenBinaryFileClick(); });
  c.on("rbDownloadAll_WEB", [this] { rbDownloadWEBClick(); });
  c.on("rbDownloadSingle_WEB", [this] { rbDownloadWEBClick(); });
  c.on("btnWebSiteDir", [this] { btnWebSiteDirClick(); });
  c.on("pgControlConnection", [this] { pgControlConnectionChange(); });
  c.on("edtNumRegister_RemDwl", [this] { edtNumRegister_RemDwlExit(); });
  c.on("edtNumRetry_RemDwl", [this] { edtNumRegister_RemDwlExit(); });
  c.on("sb_CopyPreToPost", [this] { sb_CopyPreToPostClick(); });
  c.on("sb_CopyPostToPre", [this] { sb_CopyPostToPreClick(); });
  c.on("cbDownload_RemDwl", [this] { cbDownload_RemDwlChange(); });
  c.on("btnBinaryFile_RemDwl", [this] { btnBinaryFile_RemDwlClick(); });
  c.on("btnRefreshCOMlist", [this] { refreshPortList("cmbSelectComPort"); });
  c.on("spCOM_RemDwl", [this] { refreshPortList("cmbCOM_RemDwl"); });
  c.on("bitBtnDownload", [this] { bitBtnDownloadClick(); });
  c.on("bitBtnFormat_WEB", [this] { bitBtnFormat_WEBClick(); });
  c.on("bitBtnGetInfo", [this] { bitBtnGetInfoClick(); });
  c.on("bitBtnAbort", [this] { bitBtnAbortClick(); });
  c.on("bitBtnClose", [this] { bitBtnCloseClick(); });
  // The numbers 1 to 4 tell the shared remoteCommandClick() which of the four buttons was pressed.
  c.on("spGetDeviceData_RemDwl", [this] { remoteCommandClick(1); });
  c.on("bitBtnDeviceStatus_RemDwl", [this] { remoteCommandClick(2); });
  c.on("bitBtnManualUnlock_RemDwl", [this] { remoteCommandClick(3); });
  c.on("bitBtnReboot_RemDwl", [this] { remoteCommandClick(4); });
  c.on("TimerShowReboot", [this] { TimerShowRebootTimer(); });
  connect(timer_, &QTimer::timeout, this, [this] { timerTimer(); });
}

void TfrmKestra::loadCatalogue() {
  auto* combo = get<QComboBox>("cmbProductType");
  // Copies productList_ into the combo, items first and index last, since an index can only be set
  // on items that exist. The callback below takes its own copy of this lambda.
  auto syncCombo = [this, combo] {
    combo->clear();
    for (const Str& item : productList_.comboItems) combo->addItem(qt(item));
    combo->setCurrentIndex(productList_.comboIndex);
  };
  openHwConfig(Str(platform::readablePath(exeDir_ + "../Config/" + catalogueFileName)), productList_, [this, syncCombo] {
    // The combo must be filled first: cmbProductTypeChange() reads both the index and the
    // product's name back from it.
    syncCombo();
    cmbProductTypeChange();
  });
  syncCombo();
}

// The version goes only to the log, under the constructor's name; the phase label is emptied,
// ready for the first message.
void TfrmKestra::writeVersionLine() {
  const Str line = STR_VERSION + Str(u": ") + Str(Varnu::getProductVersion());
  get<QLabel>("lblPhaseMessage")->clear();
  Varnu::logMessage("wndKestra", "TfrmKestra::TfrmKestra", __LINE__, line);
}

Product TfrmKestra::getSelectedProduct() const {
  // Looked up by the text the combo shows, not by its index, so the name displayed has to match
  // the one in the catalogue.
  return findProduct(productList_.products, str(get<QComboBox>("cmbProductType")->currentText()));
}

void TfrmKestra::cmbProductTypeChange() {
  // The job starts take the product from the list's own choice, so it follows the combo.
  productList_.comboIndex = get<QComboBox>("cmbProductType")->currentIndex();
  const Product product = getSelectedProduct();
  auto* memo = get<QPlainTextEdit>("memoDescription");
  QStringList lines;
  for (const Str& line : descriptionLines(product.description)) lines << qt(line);
  memo->setPlainText(lines.join(u'\n'));
  // Puts the cursor back at the top, so that a long description is shown from its first line.
  memo->moveCursor(QTextCursor::Start);
  memo->ensureCursorVisible();
  showPicture(product);
  // With no action button checked, the rules are asked as if the page download were selected.
  const Action selected = choiceState().action.value_or(Action::downloadPages);
  const ProductControls rules = productControls(product, selected, operationLevel());
  // An answer that differs from the selected action means the product does not go with it; the
  // selection then falls back to the plain download.
  if (rules.action != selected) setChecked("optActionDownload", true);
  showControl("optActionDownload_WEB", rules.webActionVisible);
  controls_->setTabShown("tbsRemoteDownloadConnection", rules.remoteTabVisible);
  controls_->setTabShown("tbsRemoteDownloadConnection_TCP", rules.remoteTcpTabVisible);
  controls_->setTabShown("tbsRemoteConnection_OLD", rules.remoteOldTabVisible);
  showControl("pnUploadTarget", rules.uploadTargetVisible);
  for (const char* name : {"cmbSelectComPort", "btnRefreshCOMlist", "chkFullDownload"})
    enableControl(name, rules.localPortEnabled);
  enableControl("chbShowReportAfterDwl", rules.showReportEnabled);
  showControl("lblRetryCnt", rules.retryCountVisible);
  enableControl("chkCheckFlashAfterDownload", rules.checkFlashEnabled);
  showControl("grpProgramMode", rules.programModeVisible);
  // A hidden group could otherwise keep a manual choice the user no longer sees, so the mode
  // returns to automatic.
  if (!rules.programModeVisible) setChecked("optPrgModeAuto", true);
  // The list is refilled before the label is refreshed, because the selected file may come from
  // the list's current row, which belonged to the previous product.
  fillExistingFiles(product);
  refreshSelectedFileLabel();
}

void TfrmKestra::showPicture(const Product& product) {
  auto* preview = get<QLabel>("imgPreview");
  const Str path = picturePath(exeDir_, product);
  QImage picture;
  if (fileExists(path)) {
    picture = loadPicture(path);
    // Scaled to fit inside previewSize with its proportions kept, so one side may stay shorter
    // than the preview.
    preview->setPixmap(QPixmap::fromImage(picture.scaled(previewSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  } else {
    // Without a picture file, a plain image in the window's background colour replaces the last
    // product's picture and makes the area look empty.
    picture = QImage(previewSize, QImage::Format_RGB32);
    picture.fill(preview->palette().color(QPalette::Window));
    preview->setPixmap(QPixmap::fromImage(picture));
  }
  auto* frame = get<QWidget>("bvlImage");
  frame->resize(picture.width() + 2, picture.height() + 2);
}

void TfrmKestra::fillExistingFiles(const Product& product) {
  auto* list = get<QTreeWidget>("lstExistingBinaryFile");
  // The tree owns its items, so this deletes the old rows and drops the current row with them.
  list->clear();
  for (const ProgramFileRow& row : listExistingBinaryFiles(productFolder(exeDir_, product), product.displayName)) {
    // Shown by the one rule for names; the path the row stands for is kept beside what it shows.
    auto* item = new QTreeWidgetItem({qt(row.controller), qtShown(row.version), qtShown(row.path)});
    // getSelectedFile() reads this stored path and not the column's text, which may have been
    // altered for display.
    item->setData(2, Qt::UserRole, qt(row.path));
    // Qt shows a tooltip that looks like markup as rich text. Converting it first keeps a file
    // name containing "<b>" literal, and the white-space mode keeps its runs of blanks.
    item->setToolTip(2, Qt::convertFromPlainText(qtShown(row.path), Qt::WhiteSpacePre));
    list->addTopLevelItem(item);
  }
}

void TfrmKestra::optActionClick() {
  setChecked("rbReadALL", true);
  const Product product = getSelectedProduct();
  // The leading :: picks the free function; without it the name would mean this method.
  const ActionClick click = ::optActionClick(choiceState(product));
// The included list is expanded with this macro, which uses each control's name twice: as text to
// find the widget and as the field of click.visible. The second argument is ignored here, so an
// entry needs both a widget and a field of that name.
#define ACTION_VISIBILITY(control, shownWhen) showControl(#control, click.visible.control);
#include "app/ActionVisibility.inc"
  get<QPushButton>("bitBtnDownload")->setText(qt(click.downloadCaption));
  get<QGroupBox>("grpSelectFile")->setTitle(qt(click.fileGroupCaption));
  controls_->setTabShown("tbsRemoteDownloadConnection", click.remoteRtuTab);
  controls_->setTabShown("tbsRemoteDownloadConnection_TCP", click.remoteTcpTab);
  // The old connection's tab is hidden on each action click; cmbProductTypeChange() is where a
  // product can bring it up.
  controls_->setTabShown("tbsRemoteConnection_OLD", false);
  if (click.activateLocalPage) {
    controls_->setActivePage("pgControlConnection", 0);
    // Called directly because the tab widget reports no change when page 0 is already the active
    // one, and the groups around it must still be set.
    pgControlConnectionChange();
  }
  refreshSelectedFileLabel();
}

// Swaps the product's file list for the free file edit and its button, or back. The label is
// refreshed last, since the source of the selected file has just changed.
void TfrmKestra::chkUseExistingFileClick() {
  const ExistingFileVisibility visible = ::chkUseExistingFileClick(choiceState());
  showControl("lstExistingBinaryFile", visible.list);
  for (const char* name : {"lblSelectBinary", "edtBinaryFile", "btnOpenBinaryFile"}) showControl(name, visible.freeFile);
  refreshSelectedFileLabel();
}

void TfrmKestra::lstExistingBinaryFileClick() { refreshSelectedFileLabel(); }

std::optional<Varnu::FileChoice> TfrmKestra::openFileFor(const char* edit, const char* dialog) {
  const DialogStart start = dialogStart(text(edit), exeDir_);
  // One proposed name is remembered per dialog, starting empty. When the edit's text yields no
  // file name, the name from the earlier call is proposed again.
  Str& proposed = proposedNames_[dialog];
  if (start.fileName) proposed = *start.fileName;
  return Varnu::userDialogs().openFile({Str(), str(controls_->filter(dialog)), 1, start.folder, proposed});
}

void TfrmKestra::btnOpenBinaryFileClick() {
  // If no file is chosen, the edit keeps its text. Otherwise the filter picked in the dialog takes
  // part in the extension the path ends up with.
  if (const auto chosen = openFileFor("edtBinaryFile", "openDlg"))
    get<QLineEdit>("edtBinaryFile")->setText(qt(withFilterExtension(chosen->path, chosen->filterIndex)));
  refreshSelectedFileLabel();
}

void TfrmKestra::rbDownloadWEBClick() {
  const WebChoice choice = ::rbDownloadWEBClick(choiceState());
  showControl("edtWebSiteDir", choice.folderEdit);
  showControl("edtWebSiteFile", choice.fileEdit);
  get<QLabel>("lblWebSiteDir")->setText(qt(choice.caption));
  refreshSelectedFileLabel();
}

void TfrmKestra::btnWebSiteDirClick() {
  // The whole site is chosen as a folder and a single page as a file, each with its own edit; an
  // empty answer leaves the edit unchanged.
  if (checked("rbDownloadAll_WEB")) {
    const Str folder = Varnu::userDialogs().chooseFolder(STR_SELECT_WEB_SITE_FOLDER, text("edtWebSiteDir"));
    if (!folder.empty()) get<QLineEdit>("edtWebSiteDir")->setText(qt(folder));
  } else if (const auto chosen = openFileFor("edtWebSiteFile", "OpenDialog_WebFile")) {
    get<QLineEdit>("edtWebSiteFile")->setText(qt(chosen->path));
  }
  refreshSelectedFileLabel();
}

void TfrmKestra::pgControlConnectionChange() {
  const ConnectionPageLayout layout = ::pgControlConnectionChange(activePage());
  showControl("pnlRemoteDwlSettings", layout.remoteSettings);
  for (const char* name : {"lblInfoController", "lblConnectedController"}) showControl(name, layout.controllerLabels);
  showControl("grpSelectFile", layout.fileGroup);
  showControl("grpRemoteDownloadOptions", layout.remoteOptions);
}

// Gathers each place a file can be named in, whether visible or not; the free function picks the
// one that counts for the active page and the choices made. Without a current row selectedRow
// stays unset, which differs from an empty path.
Str TfrmKestra::getSelectedFile() const {
  FileChoice files{activePage(), text("edtBinaryFile"), text("edtWebSiteDir"), text("edtWebSiteFile"),
                   text("edtBinaryFile_RemDwl"), std::nullopt};
  if (QTreeWidgetItem* row = get<QTreeWidget>("lstExistingBinaryFile")->currentItem()) files.selectedRow = str(row->data(2, Qt::UserRole).toString());
  return ::getSelectedFile(choiceState(), files);
}

// Takes a fresh snapshot of the buttons, so nothing has to be kept in step between calls. The
// action stays unset when no button is checked. Download mode and Ethernet are filled in only if a
// product is passed; otherwise they keep their defaults, so a decision that depends on them needs
// the product.
ChoiceState TfrmKestra::choiceState(const std::optional<Product>& product) const {
  ChoiceState state;
  if (checked("optActionDownload")) state.action = Action::download;
  else if (checked("optActionUpload")) state.action = Action::upload;
  else if (checked("optActionDownload_WEB")) state.action = Action::downloadWeb;
  else if (checked("optActionDownloadORMA")) state.action = Action::downloadPages;
  state.useExistingFile = checked("chkUseExistingFile");
  state.webAll = checked("rbDownloadAll_WEB");
  state.webSingle = checked("rbDownloadSingle_WEB");
  if (product) {
    state.downloadMode = product->processor.downloadMode;
    state.ethernet = product->ethernet;
  }
  state.level = operationLevel();
  return state;
}

void TfrmKestra::quietWithoutProduct(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const Varnu::Excpt&) {
    // An exception is swallowed only if the defaults are being set and no product is selected
    // (index -1). A user's click, or a failure with a product selected, still reaches the caller.
    if (!quietWithoutProduct_ || get<QComboBox>("cmbProductType")->currentIndex() >= 0) throw;
  }
}

void TfrmKestra::fillPortList(const char* combo, const std::vector<Str>& ports) {
  auto* box = get<QComboBox>(combo);
  box->clear();
  for (const Str& port : ports) box->addItem(qt(port));
  // Qt selects the first item added to an empty combo. Index -1 and an empty text undo that, so no
  // port counts as chosen until the user or the settings name one.
  box->setCurrentIndex(-1);
  box->setEditText(QString());
}

void TfrmKestra::refreshPortList(const char* combo) {
  auto* box = get<QComboBox>(combo);
  // The current text is read before fillPortList() clears it, so the port in use can be found
  // again in the new list.
  const PortListRefresh refresh = ::refreshPortList(str(box->currentText()), loadSystemCOMlist());
  fillPortList(combo, refresh.items);
  box->setCurrentIndex(refresh.selected);
}

// Values from 1 to 100 stay as typed, while any other integer becomes 100: "250" does, and so do
// "0" and "-5". Text that is no integer, an empty edit or a number too large for int throws and
// leaves the edit as it is.
void TfrmKestra::edtNumRegister_RemDwlExit() {
  auto* edit = get<QLineEdit>("edtNumRegister_RemDwl");
  bool isNumber = false;
  const int count = edit->text().toInt(&isNumber);
  if (!isNumber)
    throw Varnu::Excpt("wndKestra", "TfrmKestra::edtNumRegister_RemDwlExit", __LINE__,
                       Str(u"'") + str(edit->text()) + Str(u"' is not a valid integer value"), false);
  if (count > 100 || count <= 0) edit->setText(QStringLiteral("100"));
}

// Builds the control names from side and setting: "Pre" with "Address" gives
// "edtPreAddress_RemDwl", with "Baud" it gives "cbPreBaud_RemDwl". The combos are copied by index,
// so both sides must list the same entries in the same order.
void TfrmKestra::copyLineSettings(const char* from, const char* to) {
  const auto name = [](const char* side, const char* what) {
    return std::string(what == std::string("Address") ? "edt" : "cb") + side + what + "_RemDwl";
  };
  get<QLineEdit>(name(to, "Address"))->setText(get<QLineEdit>(name(from, "Address"))->text());
  for (const char* what : {"Baud", "Parity", "StopBit"})
    get<QComboBox>(name(to, what))->setCurrentIndex(get<QComboBox>(name(from, what))->currentIndex());
}

void TfrmKestra::sb_CopyPreToPostClick() { copyLineSettings("Pre", "Post"); }
void TfrmKestra::sb_CopyPostToPreClick() { copyLineSettings("Post", "Pre"); }

void TfrmKestra::cbDownload_RemDwlChange() {
  // Index 2 is the pages-only entry, here and in btnBinaryFile_RemDwlClick(); reordering the
  // combo's entries means changing both.
  const bool pagesOnly = get<QComboBox>("cbDownload_RemDwl")->currentIndex() == 2;
  showControl("cbAutoUnlock_RemDwl", !pagesOnly);
  get<QLineEdit>("edtBinaryFile_RemDwl")
      ->setText(qt(changeExtension(text("edtBinaryFile_RemDwl"), pagesOnly ? Str(u".tvxe") : Str(u".tvxb"))));
}

void TfrmKestra::btnBinaryFile_RemDwlClick() {
  const bool pagesOnly = get<QComboBox>("cbDownload_RemDwl")->currentIndex() == 2;
  Varnu::FileRequest request{Str(), pagesOnly ? Str(u"Tavrix ORMA File (*.tvxe)|*.tvxe")
                                              : Str(u"Tavrix Binary File (*.tvxb)|*.tvxb|Tavrix SHR Binary File (*.shr)|*.shr"),
                             1, Str(), Str()};
  const Str current = text("edtBinaryFile_RemDwl");
  // The dialog opens at the file already entered; with an empty edit it gets neither a folder nor
  // a name.
  if (!current.empty()) {
    request.initialFolder = folderOf(current);
    request.fileName = fileNameOf(current);
  }
  controls_->filter("OpenDialog_RemDwl") = qt(request.filter);
  if (const auto chosen = Varnu::userDialogs().openFile(request)) {
    get<QLineEdit>("edtBinaryFile_RemDwl")->setText(qt(chosen->path));
    get<QLabel>("lblSelectedFile")->setText(qtShown(fileNamePart(chosen->path)));
  }
}

// Applies a path given from outside, such as the program's single argument. A refused path returns
// false before any control is touched.
bool TfrmKestra::setBinaryFileFromPath(bool showError, const Str& path) {
  const std::optional<Str> accepted = ::setBinaryFileFromPath(showError, path);
  if (!accepted) return false;
  // The edit counts as the source only while the list of existing files is switched off.
  setChecked("chkUseExistingFile", false);
  get<QLineEdit>("edtBinaryFile")->setText(qt(*accepted));
  refreshSelectedFileLabel();
  return true;
}

// The edit takes the path even if the folder does not exist; the result only tells the caller
// whether it does.
bool TfrmKestra::setWebSiteDirFromPath(const Str& path) {
  get<QLineEdit>("edtWebSiteDir")->setText(qt(path));
  return folderExists(path);
}

void TfrmKestra::setDefaultSettings() {
  // Checking the button can run the action handler, which asks for the selected product. The flag
  // is up just for that step, so that an empty catalogue does not stop the window from being
  // built.
  quietWithoutProduct_ = true;
  setChecked("optActionDownload", true);
  quietWithoutProduct_ = false;
  controls_->setActivePage("pgControlConnection", 0);
  pgControlConnectionChange();
}

// Disabling a Qt group disables the controls inside it but keeps their own state, so a control
// that the product's rules switched off stays off when its group is enabled again.
void TfrmKestra::setInputEnabled(bool enabled) {
  for (const char* group : {"grpSelectProduct", "grpAction", "grpSelectFile", "grpConnection", "grpRemoteDownloadOptions"})
    enableControl(group, enabled);
}

// Needs resultFile to be set already, as prepareUnattendedRun() does, because it decides both the
// height and whether the buttons stay.
void TfrmKestra::setCompactLayout() {
  const int height = resultFile ? 115 : 140;
  // The heights of 115 and 140 include the window frame, but setFixedSize() takes the inside only.
  // With a frame of 30 pixels, 140 leaves 110; before the window is shown the frame usually
  // measures 0.
  const int frame = frameGeometry().height() - QWidget::height();
  setMinimumHeight(0);
  setFixedSize(width(), height - frame);
  for (const char* name : {"grpSelectProduct", "grpAction", "grpConnection", "grpSelectFile", "Bevel2", "imgProgress",
                           "lblCaptionSelectedFile", "lblSelectedFile"})
    showControl(name, false);
  layOutCompact(*controls_, content_, width());
  content_->resize(content_->width(), height - frame);
  if (resultFile)
    for (const char* name : {"bitBtnDownload", "bitBtnAbort", "bitBtnClose"}) showControl(name, false);
}

void TfrmKestra::FormShow() {
  // An unattended run keeps its plain title. Otherwise the version is appended to the current
  // title, so this must run only once; showEvent() sees to that.
  if (unattendedRun) return;
  setWindowTitle(windowTitle() + qt(Str(u" - ") + STR_VERSION + Str(u" ") + Str(Varnu::getProductVersion())));
}

void TfrmKestra::FormResize() {
  // Whole steps only: 96 and 120 dots per inch give 1, 192 gives 2, and less than 96 gives 0,
  // which formWidth() raises to 1.
  const int factor = int(screen()->logicalDotsPerInch()) / 96;
  // The scroll bar shows exactly when the content is taller than the window's inside.
  const bool scrolled = content_->height() > scroll_->height();
  // The limits are set before the resize, or the old ones would clamp it: at factor 2 the width of
  // 1160 lies above the 580 set in buildWindow().
  setMinimumWidth(formWidth(factor, false));
  setMaximumWidth(formWidth(factor, true));
  // resize() leads back here through resizeEvent(). The comparison ends that loop once the width
  // is right: at factor 1 that is 580 with the scroll bar and 565 without.
  if (width() != formWidth(factor, scrolled)) resize(formWidth(factor, scrolled), height());
}

void TfrmKestra::FormClose() {
  // A failed stop or save is logged where it failed; the close still completes, so the user is
  // never kept in a window that cannot close.
  try {
    // Stopping and saving have a try block each, so a stop that fails does not cost the user the
    // settings.
    stopDwlOp(false);
  } catch (const std::exception&) {
  }
  try {
    saveIniFile(settingsPath(exeDir_), settingsFromControls());
  } catch (const Varnu::Excpt&) {
  }
}

void TfrmKestra::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Qt sends this event again each time a hidden window is shown, but FormShow() is for the first
  // time only.
  if (!shownOnce_) {
    shownOnce_ = true;
    runGuarded([this] { FormShow(); });
  }
}

void TfrmKestra::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The scroll area has no layout to size it, so it is fitted to the window here, before
  // FormResize() compares its height with the content's.
  scroll_->resize(size());
  runGuarded([this] { FormResize(); });
}

// Jobs are not waited for here: runWindow() joins them after the loop has ended, so the window
// object has to outlive its closing.
void TfrmKestra::closeEvent(QCloseEvent* event) {
  runGuarded([this] { FormClose(); });
  event->accept();
  // Qt ends the loop only when the last shown window closes; a window that an unattended run
  // kept hidden must end it too.
  QCoreApplication::quit();
}

void TfrmKestra::refreshSelectedFileLabel() {
  // Shows only the name part of the path; getSelectedFile() is asked anew each time, so a handler
  // that changes a source has to call this itself.
  get<QLabel>("lblSelectedFile")->setText(qtShown(fileNamePart(getSelectedFile())));
}

void TfrmKestra::showControl(std::string_view name, bool visible) { get<QWidget>(name)->setVisible(visible); }
void TfrmKestra::enableControl(std::string_view name, bool enabled) { get<QWidget>(name)->setEnabled(enabled); }
// Radio buttons and check boxes share this base class, so one helper reads both kinds.
bool TfrmKestra::checked(std::string_view name) const { return get<QAbstractButton>(name)->isChecked(); }
void TfrmKestra::setChecked(std::string_view name, bool on) { get<QAbstractButton>(name)->setChecked(on); }
// Page 0 is the local connection; the free functions given this index rely on the order of the
// tabs.
int TfrmKestra::activePage() const { return get<QTabWidget>("pgControlConnection")->currentIndex(); }
Str TfrmKestra::text(std::string_view edit) const { return str(get<QLineEdit>(edit)->text()); }

}  // namespace kestra::window
