#include "app/window/WindowLayout.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QTabWidget>
#include <initializer_list>

#include "app/window/ControlSet.h"
#include "app/window/Controls.h"

namespace kestra::window {
namespace {

constexpr int margin = 8;
constexpr int spacing = 6;
// Inside a group: its title already stands above the frame.
constexpr QMargins groupMargins{6, 3, 6, 5};
// The design's progress-area picture.
constexpr QSize progressPictureSize{100, 60};
constexpr int fileListHeight = 78;
// The "..." buttons.
constexpr int browseWidth = 32;
// A port name ("COM50") with the combo's arrow.
constexpr int comboWidth = 90;
// The phase line holds a job's longest message with its hint in two lines.
constexpr int phaseLines = 2;

class Places {
 public:
  explicit Places(const ControlSet& controls) : controls_(controls) {}

  QWidget* operator[](const char* name) const { return controls_.get<QWidget>(name); }

  // A row of controls left to right, with a stretch where a name is null.
  QHBoxLayout* row(std::initializer_list<const char*> names) const {
    auto* layout = new QHBoxLayout;
    layout->setSpacing(spacing);
    for (const char* name : names) {
      if (name) layout->addWidget((*this)[name]);
      else layout->addStretch(1);
    }
    return layout;
  }

  template <class Layout>
  Layout* on(const char* container, QMargins margins = groupMargins) const {
    auto* layout = new Layout((*this)[container]);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
  }

 private:
  const ControlSet& controls_;
};

// The caption and the combo above the description; the picture at the right in its frame.
void layOutProductGroup(const Places& at) {
  at["imgPreview"]->setFixedSize(previewSize);
  auto* left = new QVBoxLayout;
  left->setSpacing(spacing);
  QHBoxLayout* choice = at.row({"Label1", "cmbProductType"});
  choice->setStretch(1, 1);
  left->addLayout(choice);
  at["memoDescription"]->setFixedHeight(previewSize.height() - at["cmbProductType"]->sizeHint().height() - spacing);
  left->addWidget(at["memoDescription"]);
  auto* group = at.on<QHBoxLayout>("grpSelectProduct");
  group->addLayout(left, 1);
  group->addWidget(at["imgPreview"], 0, Qt::AlignTop);
  new FollowingFrame(at["bvlImage"], at["imgPreview"]);
}

// Each action beside its hint; the web action (or the pages action, which is never shown) with
// the upload targets beside it; the device button at the right.
void layOutActionGroup(const Places& at) {
  auto* grid = at.on<QGridLayout>("grpAction");
  grid->setVerticalSpacing(2);
  grid->addWidget(at["optActionDownload"], 0, 0, Qt::AlignLeft);
  grid->addWidget(at["lblActionDownloadHint"], 0, 1, 1, 2);
  grid->addWidget(at["optActionUpload"], 1, 0, Qt::AlignLeft);
  grid->addWidget(at["lblActionUploadHint"], 1, 1, 1, 2);
  grid->addWidget(at["optActionDownload_WEB"], 2, 0, Qt::AlignLeft);
  grid->addWidget(at["optActionDownloadORMA"], 2, 0, Qt::AlignLeft);
  grid->addWidget(at["pnUploadTarget"], 2, 1, Qt::AlignLeft);
  grid->addWidget(at["bitBtnGetInfo"], 2, 2, Qt::AlignRight);
  grid->setColumnStretch(1, 1);
  for (const char* hint : {"lblActionDownloadHint", "lblActionUploadHint"})
    static_cast<QLabel*>(at[hint])->setWordWrap(true);
  auto* targets = at.on<QHBoxLayout>("pnUploadTarget", {4, 2, 4, 2});
  for (const char* target : {"rbReadOnlyTVXB", "rbReadOnlyTVXE", "rbReadALL"}) targets->addWidget(at[target]);
}

// The choice line (existing file, or the two web-site choices) with the erase button; below it
// the file list, or in its place the caption, edit and browse button of a file or the web site.
// The group keeps the list's height whichever choice shows, so the window does not jump.
void layOutFileGroup(const Places& at) {
  auto* group = at.on<QVBoxLayout>("grpSelectFile");
  QHBoxLayout* choice = at.row({"chkUseExistingFile", "rbDownloadAll_WEB", "rbDownloadSingle_WEB", nullptr,
                                "bitBtnFormat_WEB"});
  group->addLayout(choice);
  auto* files = new QGridLayout;
  files->setSpacing(spacing);
  at["lstExistingBinaryFile"]->setFixedHeight(fileListHeight);
  files->addWidget(at["lstExistingBinaryFile"], 0, 0, 2, 3);
  for (const char* caption : {"lblSelectBinary", "lblWebSiteDir"}) files->addWidget(at[caption], 0, 0);
  for (const char* edit : {"edtBinaryFile", "edtWebSiteDir", "edtWebSiteFile"}) files->addWidget(at[edit], 0, 1);
  for (const char* browse : {"btnOpenBinaryFile", "btnWebSiteDir"}) files->addWidget(at[browse], 0, 2);
  files->setColumnStretch(1, 1);
  files->setRowStretch(1, 1);
  files->setRowMinimumHeight(1, fileListHeight - at["edtBinaryFile"]->sizeHint().height() - spacing);
  group->addLayout(files, 1);
}

// The remote options in four lines: what to download, the file, the project, and the device
// with its three commands.
void layOutRemoteOptions(const Places& at) {
  auto* grid = at.on<QGridLayout>("grpRemoteDownloadOptions");
  grid->addWidget(at["lblDownload_RemDwl"], 0, 0);
  grid->addLayout(at.row({"cbDownload_RemDwl", "cbAutoUnlock_RemDwl", "cbSaveLog_RemDwl", nullptr}), 0, 1);
  grid->addWidget(at["lblBinaryFile_RemDwl"], 1, 0);
  grid->addLayout(at.row({"edtBinaryFile_RemDwl", "btnBinaryFile_RemDwl"}), 1, 1);
  grid->addWidget(at["lblCaptionDeviceData_RemDwl"], 2, 0);
  QHBoxLayout* project = at.row({"lblDeviceData_RemDwl", "spGetDeviceData_RemDwl"});
  project->setStretch(0, 1);
  grid->addLayout(project, 2, 1);
  QHBoxLayout* device = at.row({"bitBtnDeviceStatus_RemDwl", "lblDeviceStatus_RemDwl", "bitBtnManualUnlock_RemDwl",
                                "bitBtnReboot_RemDwl"});
  device->setStretch(1, 1);
  grid->addLayout(device, 3, 0, 1, 2);
  grid->setColumnStretch(1, 1);
}

// The port above the four options, two a line; the programming mode, when shown, across the
// page below them with its four choices on one line.
void layOutLocalPage(const Places& at) {
  auto* grid = at.on<QGridLayout>("tbsLocalConnection");
  at["cmbSelectComPort"]->setMinimumWidth(comboWidth);
  grid->addWidget(at["Label3"], 0, 0);
  grid->addLayout(at.row({"cmbSelectComPort", "btnRefreshCOMlist", nullptr}), 0, 1);
  grid->addWidget(at["chkFullDownload"], 1, 0, 1, 2);
  grid->addWidget(at["chkCheckFlashAfterDownload"], 2, 0, 1, 2);
  grid->addWidget(at["chbShowReportAfterDwl"], 1, 2);
  grid->addWidget(at["chkSkipHwComp"], 2, 2);
  grid->addWidget(at["grpProgramMode"], 3, 0, 1, 3);
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(4, 1);
  auto* modes = at.on<QHBoxLayout>("grpProgramMode");
  for (const char* mode : {"optPrgModeAuto", "optPrgModeDTR", "optPrgModeDTR_RTS", "optPrgModeManual"})
    modes->addWidget(at[mode]);
  modes->addStretch(1);
}

// Never shown: its tab is always hidden, so the pages take no height from it.
void layOutOldRemotePage(const Places& at) {
  at["tbsRemoteConnection_OLD"]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  auto* form = at.on<QFormLayout>("tbsRemoteConnection_OLD");
  form->addRow(at["lblIPAddress"], at["edtIPAddress"]);
  form->addRow(at["lblPort"], at["edtRemotePort"]);
  form->addRow(at["lblUsername"], at["edtUsername"]);
  form->addRow(at["lblPassword"], at["edtPassword"]);
}

// The port; then after the "Modbus" caption each line setting beside its caption, two a line;
// the post-download settings, never shown, in their panel at the right.
void layOutRtuPage(const Places& at) {
  auto* grid = at.on<QGridLayout>("tbsRemoteDownloadConnection");
  at["cmbCOM_RemDwl"]->setMinimumWidth(comboWidth);
  grid->addWidget(at["lblCOM_RemDwl"], 0, 0);
  grid->addLayout(at.row({"cmbCOM_RemDwl", "spCOM_RemDwl", nullptr}), 0, 1, 1, 4);
  grid->addWidget(at["lblPreDownload_RemDwl"], 1, 0);
  int index = 0;
  for (const char* name : {"lblAddress_RemDwl", "edtPreAddress_RemDwl", "lblBaud_RemDwl", "cbPreBaud_RemDwl",
                           "lblParity_RemDwl", "cbPreParity_RemDwl", "lblStopBit_RemDwl", "cbPreStopBit_RemDwl"}) {
    grid->addWidget(at[name], 1 + index / 4, 1 + index % 4);
    ++index;
  }
  grid->addWidget(at["pnlPostDownload_RemDwl"], 0, 5, 3, 1);
  grid->setColumnStretch(5, 1);
  grid->setRowStretch(3, 1);
  auto* post = at.on<QGridLayout>("pnlPostDownload_RemDwl", {4, 4, 4, 4});
  post->addWidget(at["lblPostDownload_RemDwl"], 0, 0);
  post->addLayout(at.row({"sb_CopyPreToPost", "sb_CopyPostToPre", nullptr}), 0, 1);
  post->addWidget(at["edtPostAddress_RemDwl"], 1, 0);
  post->addWidget(at["cbPostBaud_RemDwl"], 1, 1);
  post->addWidget(at["cbPostParity_RemDwl"], 2, 0);
  post->addWidget(at["cbPostStopBit_RemDwl"], 2, 1);
}

// One side's address: the caption and the four octets, the port, the unit with its up-down.
void addTcpSide(const Places& at, QGridLayout* grid, int line, const char* suffix) {
  const auto name = [suffix](const char* stem) { return (std::string(stem) + suffix + "_RemDwlTCP"); };
  const auto control = [&](const char* stem) { return at[name(stem).c_str()]; };
  grid->addWidget(control("lblIPAddr"), line, 0);
  auto* octets = new QHBoxLayout;
  octets->setSpacing(4);
  for (const char* field : {"edtIPField1", "edtIPField2", "edtIPField3", "edtIPField4"}) octets->addWidget(control(field));
  octets->addStretch(1);
  grid->addLayout(octets, line, 1);
  grid->addWidget(control("lblPortNum"), line + 1, 0);
  grid->addWidget(control("edtPortNum"), line + 1, 1, Qt::AlignLeft);
  grid->addWidget(control("lblUID"), line + 2, 0);
  auto* unit = new QHBoxLayout;
  unit->setSpacing(0);
  unit->addWidget(control("edtUID"));
  unit->addWidget(control("udUID"));
  unit->addStretch(1);
  grid->addLayout(unit, line + 2, 1);
}

void layOutTcpPage(const Places& at) {
  auto* grid = at.on<QGridLayout>("tbsRemoteDownloadConnection_TCP");
  addTcpSide(at, grid, 0, "");
  grid->addWidget(at["pnlPostDwl_RemDwlTCP"], 0, 2, 3, 1);
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(3, 1);
  auto* post = at.on<QGridLayout>("pnlPostDwl_RemDwlTCP", {4, 4, 4, 4});
  post->addWidget(at["lblPostDwl_RemDwlTCP"], 0, 0, 1, 2);
  addTcpSide(at, post, 1, "Post");
}

// The pages, and below them the register and retry counts of the remote pages.
void layOutConnectionGroup(const Places& at) {
  auto* pages = static_cast<QTabWidget*>(at["pgControlConnection"]);
  pages->setUsesScrollButtons(false);
  pages->setElideMode(Qt::ElideNone);
  layOutLocalPage(at);
  layOutOldRemotePage(at);
  layOutRtuPage(at);
  layOutTcpPage(at);
  auto* group = at.on<QVBoxLayout>("grpConnection");
  group->addWidget(pages);
  group->addWidget(at["pnlRemoteDwlSettings"]);
  auto* settings = at.on<QHBoxLayout>("pnlRemoteDwlSettings", {margin, 2, margin, 2});
  for (const char* name : {"lblNumRegister_RemDwl", "edtNumRegister_RemDwl", "udRegNum_DwlRem"}) settings->addWidget(at[name]);
  settings->addSpacing(3 * spacing);
  for (const char* name : {"lblNumRetry_RemDwl", "edtNumRetry_RemDwl", "udRetryNum_DwlRem"}) settings->addWidget(at[name]);
  settings->addStretch(1);
}

// Controller and file each on a line of their own beside the picture, the phase line with the
// retry counter, the bar, the two times; the buttons at the foot.
QGridLayout* statusArea(const Places& at) {
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(spacing);
  grid->setVerticalSpacing(3);
  grid->addWidget(at["lblInfoController"], 0, 0);
  grid->addWidget(at["lblConnectedController"], 0, 1, 1, 2);
  grid->addWidget(at["lblCaptionSelectedFile"], 1, 0);
  grid->addWidget(at["lblSelectedFile"], 1, 1, 1, 2);
  grid->addWidget(at["lblPhaseMessage"], 2, 0, 1, 2);
  grid->addWidget(at["lblRetryCnt"], 2, 2, Qt::AlignTop);
  grid->addWidget(at["progressBar"], 3, 0, 1, 3);
  grid->addLayout(at.row({"lblElapsedTime", "lblTimeToEnd"}), 4, 0, 1, 3);
  at["imgProgress"]->setFixedSize(progressPictureSize);
  grid->addWidget(at["imgProgress"], 0, 3, 4, 1, Qt::AlignTop);
  grid->setColumnStretch(1, 1);
  auto* phase = static_cast<QLabel*>(at["lblPhaseMessage"]);
  phase->setWordWrap(true);
  phase->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  phase->setFixedHeight(phaseLines * phase->fontMetrics().lineSpacing());
  at["Bevel2"]->resize(progressPictureSize + QSize(2, 2));
  new FollowingFrame(at["Bevel2"], at["imgProgress"]);
  return grid;
}

}  // namespace

void layOutWindow(const ControlSet& controls, QWidget* content) {
  const Places at(controls);
  for (const char* browse : {"btnOpenBinaryFile", "btnWebSiteDir", "btnBinaryFile_RemDwl"})
    at[browse]->setFixedWidth(browseWidth);
  layOutProductGroup(at);
  layOutActionGroup(at);
  layOutFileGroup(at);
  layOutRemoteOptions(at);
  layOutConnectionGroup(at);
  auto* window = new QVBoxLayout(content);
  window->setContentsMargins(margin, 4, margin, margin);
  window->setSpacing(4);
  window->addWidget(at["grpSelectProduct"]);
  window->addWidget(at["grpAction"]);
  auto* files = new QGridLayout;
  files->addWidget(at["grpSelectFile"], 0, 0);
  files->addWidget(at["grpRemoteDownloadOptions"], 0, 0);
  window->addLayout(files);
  window->addWidget(at["grpConnection"]);
  window->addStretch(1);
  window->addLayout(statusArea(at));
  window->addLayout(at.row({"bitBtnDownload", nullptr, "bitBtnAbort", nullptr, "bitBtnClose"}));
}

void layOutCompact(const ControlSet& controls, QWidget* content, int contentWidth) {
  const Places at(controls);
  delete content->layout();
  // The full layout's minimum would keep the content taller than the compact window.
  content->setMinimumSize(0, 0);
  const int width = contentWidth - 2 * margin;
  const auto place = [&](const char* name, int left, int top, int wide, int high) {
    at[name]->setGeometry(margin + left, top, wide, high);
  };
  // The phase line keeps one line here: the rows' tops leave no room for a second.
  at["lblPhaseMessage"]->setMinimumHeight(0);
  at["lblPhaseMessage"]->setMaximumHeight(QWIDGETSIZE_MAX);
  const int caption = at["lblInfoController"]->sizeHint().width();
  const int retry = at["lblRetryCnt"]->sizeHint().width() + spacing;
  place("lblInfoController", 0, 8, caption, 15);
  place("lblConnectedController", caption + spacing, 8, width - caption - spacing, 15);
  place("lblPhaseMessage", 0, 23, width - retry, 14);
  place("lblRetryCnt", width - retry + spacing, 23, retry - spacing, 14);
  place("progressBar", 0, 37, width, 16);
  place("lblElapsedTime", 0, 54, width / 2 - spacing, 17);
  place("lblTimeToEnd", width / 2, 54, width / 2, 17);
  const int button = std::max({at["bitBtnDownload"]->sizeHint().width(), at["bitBtnAbort"]->sizeHint().width(),
                               at["bitBtnClose"]->sizeHint().width()});
  place("bitBtnDownload", 0, 76, button, 28);
  place("bitBtnAbort", (width - button) / 2, 76, button, 28);
  place("bitBtnClose", width - button, 76, button, 28);
}

}  // namespace kestra::window
