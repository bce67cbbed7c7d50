#include "app/window/TfrmKestra.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <filesystem>

#include "app/CommandLine.h"
#include "app/FileChecks.h"
#include "app/window/Picture.h"
#include "app/window/QtText.h"
#include "app/window/WindowTexts.h"
#include "catalogue/ProductChoice.h"
#include "framework/Excpt.h"
#include "framework/Log.h"
#include "framework/MessageTexts.h"
#include "framework/SysUtils.h"
#include "framework/UserDialogs.h"
#include "platform/Paths.h"

namespace kestra::window {
namespace {

using Varnu::Str;

constexpr int designWidth = 565;
constexpr int scrolledWidth = 580;
constexpr int designHeight = 700;
constexpr int designMinimumHeight = 150;
constexpr int designMaximumHeight = 705;
constexpr int contentWidth = 545;
constexpr QSize blankPicture{135, 90};

// Top-level groups from the top; the remote options take the file group's place when shown.
const char* const topGroups[] = {"grpSelectProduct", "grpAction", "grpSelectFile", "grpConnection"};


// The platform's change-file-extension rule: from the name's last dot on, or appended.
Str changeExtension(const Str& path, const Str& extension) {
  const Str current = extensionOf(path);
  return Str(path.substr(0, path.size() - current.size())) + extension;
}

Action selectedAction(const TfrmKestra& window) {
  if (window.get<QRadioButton>("optActionDownload")->isChecked()) return Action::download;
  if (window.get<QRadioButton>("optActionUpload")->isChecked()) return Action::upload;
  if (window.get<QRadioButton>("optActionDownload_WEB")->isChecked()) return Action::downloadWeb;
  return Action::downloadPages;
}

}  // namespace

int formWidth(int dpiFactor, bool scrollBarShown) {
  return std::max(1, dpiFactor) * (scrollBarShown ? scrolledWidth : designWidth);
}

TfrmKestra::TfrmKestra(const Str& exeDir) : exeDir_(exeDir) {
  buildWindow();
  applyLanguage(*controls_);
  layOutContent();
  alignWebSiteControls();
  wireHandlers();
  loadCatalogue();
  // The settings file and the COM-port lists come from the app library's rules once it offers
  // them; until then the window starts from its defaults.
  setDefaultSettings();
  writeVersionLine();
  localOperation = 0;
  remoteOperation = 0;
  get<QLabel>("lblSelectedFile")->setText(qt(fileNamePart(getSelectedFile())));
  setChecked("chkSkipHwComp", false);
  showControl("chkSkipHwComp", hasOperationLevel2());
}

TfrmKestra::~TfrmKestra() = default;

void TfrmKestra::buildWindow() {
  setObjectName(QStringLiteral("frmKestra"));
  setWindowTitle(qt(programTitle));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  scroll_ = new QScrollArea(this);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setFrameShape(QFrame::NoFrame);
  content_ = new QWidget;
  controls_ = std::make_unique<ControlSet>(content_, controlInventory());
  setMinimumSize(designWidth, designMinimumHeight);
  setMaximumSize(scrolledWidth, designMaximumHeight);
  resize(designWidth, designHeight);
  get<QProgressBar>("progressBar")->setTextVisible(false);
}

void TfrmKestra::layOutContent() {
  const int margin = 8;
  int y = margin;
  for (const char* name : topGroups) {
    auto* group = get<QWidget>(name);
    group->setGeometry(margin, y, contentWidth - 2 * margin, controls_->flow(group, contentWidth - 2 * margin));
    y += group->height() + 6;
  }
  auto* fileGroup = get<QWidget>("grpSelectFile");
  auto* remote = get<QWidget>("grpRemoteDownloadOptions");
  remote->setGeometry(fileGroup->x(), fileGroup->y(), fileGroup->width(),
                      controls_->flow(remote, fileGroup->width()));
  auto place = [&](const char* name, int x, int width, int height) {
    get<QWidget>(name)->setGeometry(x, y, width, height);
  };
  place("lblInfoController", margin, 140, 17);
  place("lblConnectedController", 150, 250, 17);
  y += 20;
  place("lblCaptionSelectedFile", margin, 140, 17);
  place("lblSelectedFile", 150, 250, 17);
  place("imgProgress", 430, 100, 60);
  place("Bevel2", 429, 102, 62);
  y += 20;
  place("lblPhaseMessage", margin, 370, 17);
  place("lblRetryCnt", 380, 40, 17);
  y += 20;
  place("progressBar", margin, 412, 16);
  y += 20;
  place("lblElapsedTime", margin, 200, 17);
  place("lblTimeToEnd", 220, 200, 17);
  y += 26;
  place("bitBtnDownload", margin, 100, 28);
  place("bitBtnAbort", 220, 100, 28);
  place("bitBtnClose", 430, 100, 28);
  get<QWidget>("Bevel2")->lower();
  content_->resize(contentWidth, y + 28 + margin);
  scroll_->setWidget(content_);
}

void TfrmKestra::alignWebSiteControls() {
  get<QWidget>("edtWebSiteFile")->move(get<QWidget>("edtWebSiteFile")->x(), get<QWidget>("edtWebSiteDir")->y());
  const int left = get<QWidget>("chkUseExistingFile")->x();
  for (const char* name : {"rbDownloadAll_WEB", "rbDownloadSingle_WEB"})
    get<QWidget>(name)->move(left, get<QWidget>(name)->y());
}

void TfrmKestra::wireHandlers() {
  ControlSet& c = *controls_;
  c.on("cmbProductType", [this] { cmbProductTypeChange(); });
  for (const char* action : {"optActionDownload", "optActionUpload", "optActionDownloadORMA", "optActionDownload_WEB"})
    c.on(action, [this] { optActionClick(); });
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
  c.on("bitBtnClose", [this] { close(); });
}

void TfrmKestra::loadCatalogue() {
  auto* combo = get<QComboBox>("cmbProductType");
  auto syncCombo = [this, combo] {
    combo->clear();
    for (const Str& item : productList_.comboItems) combo->addItem(qt(item));
    combo->setCurrentIndex(productList_.comboIndex);
  };
  openHwConfig(exeDir_ + Str(u"..\\Config\\") + catalogueFileName, productList_, [this, syncCombo] {
    syncCombo();
    cmbProductTypeChange();
  });
  syncCombo();
}

void TfrmKestra::writeVersionLine() {
  const Str line = STR_VERSION + Str(u": ") + Str(Varnu::getProductVersion());
  get<QLabel>("lblPhaseMessage")->clear();
  Varnu::logMessage("wndKestra", "TfrmKestra::TfrmKestra", __LINE__, line);
}

Product TfrmKestra::getSelectedProduct() const {
  return findProduct(productList_.products, str(get<QComboBox>("cmbProductType")->currentText()));
}

void TfrmKestra::cmbProductTypeChange() {
  const Product product = getSelectedProduct();
  auto* memo = get<QPlainTextEdit>("memoDescription");
  QStringList lines;
  for (const Str& line : descriptionLines(product.description)) lines << qt(line);
  memo->setPlainText(lines.join(u'\n'));
  memo->moveCursor(QTextCursor::Start);
  memo->ensureCursorVisible();
  showPicture(product);
  const ProductControls rules = productControls(product, selectedAction(*this), operationLevel());
  if (rules.action != selectedAction(*this)) setChecked("optActionDownload", true);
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
  if (!rules.programModeVisible) setChecked("optPrgModeAuto", true);
  fillExistingFiles(product);
  refreshSelectedFileLabel();
}

void TfrmKestra::showPicture(const Product& product) {
  auto* preview = get<QLabel>("imgPreview");
  const Str path = picturePath(exeDir_, product);
  QImage picture;
  if (fileExists(path)) {
    picture = loadPicture(path);
    preview->setPixmap(QPixmap::fromImage(picture.scaled(blankPicture, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  } else {
    picture = QImage(blankPicture, QImage::Format_RGB32);
    picture.fill(preview->palette().color(QPalette::Window));
    preview->setPixmap(QPixmap::fromImage(picture));
  }
  auto* frame = get<QWidget>("bvlImage");
  frame->resize(picture.width() + 2, picture.height() + 2);
}

void TfrmKestra::fillExistingFiles(const Product& product) {
  auto* list = get<QTreeWidget>("lstExistingBinaryFile");
  list->clear();
  for (const ProgramFileRow& row : listExistingBinaryFiles(productFolder(exeDir_, product), product.displayName))
    list->addTopLevelItem(new QTreeWidgetItem({qt(row.controller), qt(row.version), qt(row.path)}));
}

void TfrmKestra::optActionClick() {
  setChecked("rbReadALL", true);
  const Product product = getSelectedProduct();
  const int mode = product.processor.downloadMode;
  const bool d = checked("optActionDownload"), u = checked("optActionUpload"), w = checked("optActionDownload_WEB");
  const bool e = checked("chkUseExistingFile"), a = checked("rbDownloadAll_WEB"), s = checked("rbDownloadSingle_WEB");
  showControl("chkUseExistingFile", d);
  showControl("lstExistingBinaryFile", d && e);
  showControl("pnUploadTarget", u && mode == 2 && hasOperationLevel2());
  for (const char* name : {"lblSelectBinary", "edtBinaryFile", "btnOpenBinaryFile"}) showControl(name, u || (d && !e));
  for (const char* name : {"chkFullDownload", "chkCheckFlashAfterDownload", "chbShowReportAfterDwl"})
    showControl(name, d);
  showControl("lblWebSiteDir", w);
  showControl("edtWebSiteDir", w && a);
  showControl("edtWebSiteFile", w && s);
  for (const char* name : {"btnWebSiteDir", "rbDownloadAll_WEB", "rbDownloadSingle_WEB", "bitBtnFormat_WEB"})
    showControl(name, w);
  get<QPushButton>("bitBtnDownload")->setText(qt(u ? STR_UPLOAD : STR_DOWNLOAD));
  get<QGroupBox>("grpSelectFile")->setTitle(qt(Str(u" ") + (w ? STR_WEB_SITE_FOLDER : STR_BINARY_FILE) + Str(u" ")));
  controls_->setTabShown("tbsRemoteDownloadConnection", d && mode == 2);
  controls_->setTabShown("tbsRemoteDownloadConnection_TCP", d && product.ethernet && mode == 2);
  controls_->setTabShown("tbsRemoteConnection_OLD", false);
  if (!(d && mode == 2)) {
    controls_->setActivePage("pgControlConnection", 0);
    pgControlConnectionChange();
  }
  refreshSelectedFileLabel();
}

void TfrmKestra::chkUseExistingFileClick() {
  const bool e = checked("chkUseExistingFile"), w = checked("optActionDownload_WEB");
  showControl("lstExistingBinaryFile", e && !w);
  for (const char* name : {"lblSelectBinary", "edtBinaryFile", "btnOpenBinaryFile"}) showControl(name, !e && !w);
  refreshSelectedFileLabel();
}

void TfrmKestra::lstExistingBinaryFileClick() { refreshSelectedFileLabel(); }

void TfrmKestra::btnOpenBinaryFileClick() {
  Varnu::FileRequest request{Str(), str(controls_->filter("openDlg")), 1, Str(), Str()};
  const Str current = text("edtBinaryFile");
  request.initialFolder = current.empty() ? exeDir_ + Str(u"..\\Products\\") : folderOf(current);
  request.fileName = fileNamePart(current);
  if (const auto chosen = Varnu::userDialogs().openFile(request)) {
    Str path = chosen->path;
    if (extensionOf(path).empty())
      path = path + (chosen->filterIndex == 3 ? Str(u".bin") : chosen->filterIndex == 2 ? Str(u".shr") : Str(u".tvxb"));
    get<QLineEdit>("edtBinaryFile")->setText(qt(path));
  }
  refreshSelectedFileLabel();
}

void TfrmKestra::rbDownloadWEBClick() {
  const bool s = checked("rbDownloadSingle_WEB");
  showControl("edtWebSiteDir", !s);
  showControl("edtWebSiteFile", s);
  get<QLabel>("lblWebSiteDir")->setText(qt(s ? STR_SELECT_WEB_SITE_FILE : STR_SELECT_WEB_SITE_FOLDER));
  refreshSelectedFileLabel();
}

void TfrmKestra::btnWebSiteDirClick() {
  if (checked("rbDownloadAll_WEB")) {
    const Str folder = Varnu::userDialogs().chooseFolder(STR_SELECT_WEB_SITE_FOLDER, text("edtWebSiteDir"));
    if (!folder.empty()) get<QLineEdit>("edtWebSiteDir")->setText(qt(folder));
  } else {
    const Str current = text("edtWebSiteFile");
    Varnu::FileRequest request{Str(), str(controls_->filter("OpenDialog_WebFile")), 1, Str(), Str()};
    request.initialFolder = current.empty() ? exeDir_ + Str(u"..\\Products\\") : folderOf(current);
    request.fileName = fileNamePart(current);
    if (const auto chosen = Varnu::userDialogs().openFile(request))
      get<QLineEdit>("edtWebSiteFile")->setText(qt(chosen->path));
  }
  refreshSelectedFileLabel();
}

void TfrmKestra::pgControlConnectionChange() {
  const int page = activePage();
  const bool remote = page == 2 || page == 3;
  showControl("pnlRemoteDwlSettings", remote);
  for (const char* name : {"lblInfoController", "lblConnectedController"}) showControl(name, page == 0 || remote);
  showControl("grpSelectFile", !remote);
  if (remote) get<QWidget>("grpRemoteDownloadOptions")->move(get<QWidget>("grpSelectFile")->pos());
  showControl("grpRemoteDownloadOptions", remote);
}

Str TfrmKestra::getSelectedFile() const {
  if (checked("optActionUpload")) return text("edtBinaryFile");
  if (checked("optActionDownload_WEB"))
    return checked("rbDownloadSingle_WEB") ? text("edtWebSiteFile") : text("edtWebSiteDir");
  if (activePage() == 2 || activePage() == 3) return text("edtBinaryFile_RemDwl");
  if (!checked("chkUseExistingFile")) return text("edtBinaryFile");
  QTreeWidgetItem* row = get<QTreeWidget>("lstExistingBinaryFile")->currentItem();
  return row ? str(row->text(2)) : Str();
}

void TfrmKestra::edtNumRegister_RemDwlExit() {
  auto* edit = get<QLineEdit>("edtNumRegister_RemDwl");
  bool isNumber = false;
  const int count = edit->text().toInt(&isNumber);
  if (!isNumber)
    throw Varnu::Excpt("wndKestra", "TfrmKestra::edtNumRegister_RemDwlExit", __LINE__,
                       Str(u"'") + str(edit->text()) + Str(u"' is not a valid integer value"), false);
  if (count > 100 || count <= 0) edit->setText(QStringLiteral("100"));
}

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
  if (!current.empty()) {
    request.initialFolder = folderOf(current);
    request.fileName = fileNamePart(current);
  }
  controls_->filter("OpenDialog_RemDwl") = qt(request.filter);
  if (const auto chosen = Varnu::userDialogs().openFile(request)) {
    get<QLineEdit>("edtBinaryFile_RemDwl")->setText(qt(chosen->path));
    get<QLabel>("lblSelectedFile")->setText(qt(fileNamePart(chosen->path)));
  }
}

bool TfrmKestra::setBinaryFileFromPath(bool showError, const Str& path) {
  const std::optional<Str> accepted = ::setBinaryFileFromPath(showError, path);
  if (!accepted) return false;
  setChecked("chkUseExistingFile", false);
  get<QLineEdit>("edtBinaryFile")->setText(qt(*accepted));
  refreshSelectedFileLabel();
  return true;
}

bool TfrmKestra::setWebSiteDirFromPath(const Str& path) {
  get<QLineEdit>("edtWebSiteDir")->setText(qt(path));
  return folderExists(path);
}

void TfrmKestra::setDefaultSettings() {
  setChecked("optActionDownload", true);
  controls_->setActivePage("pgControlConnection", 0);
  pgControlConnectionChange();
}

void TfrmKestra::setInputEnabled(bool enabled) {
  for (const char* group : {"grpSelectProduct", "grpAction", "grpSelectFile", "grpConnection", "grpRemoteDownloadOptions"})
    enableControl(group, enabled);
}

void TfrmKestra::setCompactLayout() {
  const int height = resultFile ? 115 : 140;
  const int frame = frameGeometry().height() - QWidget::height();
  setMinimumHeight(0);
  setFixedSize(width(), height - frame);
  for (const char* name : {"grpSelectProduct", "grpAction", "grpConnection", "grpSelectFile", "Bevel2", "imgProgress",
                           "lblCaptionSelectedFile", "lblSelectedFile"})
    showControl(name, false);
  const std::pair<const char*, int> tops[] = {
      {"lblConnectedController", 8}, {"lblInfoController", 8}, {"lblPhaseMessage", 23}, {"lblRetryCnt", 23},
      {"progressBar", 37}, {"lblElapsedTime", 54}, {"lblTimeToEnd", 54}, {"bitBtnDownload", 76},
      {"bitBtnAbort", 76}, {"bitBtnClose", 76}};
  for (const auto& [name, top] : tops) get<QWidget>(name)->move(get<QWidget>(name)->x(), top);
  if (resultFile)
    for (const char* name : {"bitBtnDownload", "bitBtnAbort", "bitBtnClose"}) showControl(name, false);
  content_->resize(content_->width(), height - frame);
}

bool TfrmKestra::hasOperationLevel1() { return operationLevel() >= 1; }
bool TfrmKestra::hasOperationLevel2() { return operationLevel() >= 2; }

void TfrmKestra::FormShow() {
  if (unattendedRun) return;
  setWindowTitle(windowTitle() + qt(Str(u" - ") + STR_VERSION + Str(u" ") + Str(Varnu::getProductVersion())));
}

void TfrmKestra::FormResize() {
  const int factor = int(screen()->logicalDotsPerInch()) / 96;
  const bool scrolled = scroll_->verticalScrollBar()->isVisible();
  setMinimumWidth(formWidth(factor, false));
  setMaximumWidth(formWidth(factor, true));
  if (width() != formWidth(factor, scrolled)) resize(formWidth(factor, scrolled), height());
}

void TfrmKestra::FormClose() {
  // Stopping a running job and saving the settings come with the jobs and the app library's
  // settings rules; the close itself always completes.
}

void TfrmKestra::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!shownOnce_) {
    shownOnce_ = true;
    runGuarded([this] { FormShow(); });
  }
}

void TfrmKestra::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  scroll_->resize(size());
  runGuarded([this] { FormResize(); });
}

void TfrmKestra::closeEvent(QCloseEvent* event) {
  runGuarded([this] { FormClose(); });
  event->accept();
  // Qt ends the loop only when the last shown window closes; a window that an unattended run
  // kept hidden must end it too.
  QCoreApplication::quit();
}

void TfrmKestra::refreshSelectedFileLabel() {
  get<QLabel>("lblSelectedFile")->setText(qt(fileNamePart(getSelectedFile())));
}

void TfrmKestra::showControl(std::string_view name, bool visible) { get<QWidget>(name)->setVisible(visible); }
void TfrmKestra::enableControl(std::string_view name, bool enabled) { get<QWidget>(name)->setEnabled(enabled); }
bool TfrmKestra::checked(std::string_view name) const { return get<QAbstractButton>(name)->isChecked(); }
void TfrmKestra::setChecked(std::string_view name, bool on) { get<QAbstractButton>(name)->setChecked(on); }
int TfrmKestra::activePage() const { return get<QTabWidget>("pgControlConnection")->currentIndex(); }
Str TfrmKestra::text(std::string_view edit) const { return str(get<QLineEdit>(edit)->text()); }

}  // namespace kestra::window
