/*
 * Each function turns a snapshot of the window's selections into plain values, which the caller
 * then applies; none keeps state between calls. optActionClick builds on actionVisibility, while
 * getSelectedFile and pgControlConnectionChange share isRemoteDownloadPage, so both agree on which
 * pages are remote.
 */
#include "app/ActionChoice.h"

#include "app/FileChecks.h"
#include "app/WindowTexts.h"
#include "framework/MessageTexts.h"
#include "platform/Paths.h"

using Varnu::Str;

namespace {

constexpr int kRemoteRtuPage = 2;
constexpr int kRemoteTcpPage = 3;

bool isRemoteDownloadPage(int page) { return page == kRemoteRtuPage || page == kRemoteTcpPage; }

}  // namespace

ActionVisibility actionVisibility(const ChoiceState& state) {
  const bool d = state.action == Action::download;
  const bool u = state.action == Action::upload;
  const bool w = state.action == Action::downloadWeb;
  const bool e = state.useExistingFile;
  const bool a = state.webAll;
  const bool s = state.webSingle;
  const int mode = state.downloadMode;
  const int level = state.level;
  ActionVisibility visible;
// The conditions in the .inc are expanded in this scope and can read the short locals above, so
// renaming a local can break the table.
#define ACTION_VISIBILITY(control, shownWhen) visible.control = shownWhen;
#include "app/ActionVisibility.inc"
  return visible;
}

ActionClick optActionClick(const ChoiceState& state) {
  ActionClick click;
  click.visible = actionVisibility(state);
  click.downloadCaption = state.action == Action::upload ? STR_UPLOAD : STR_DOWNLOAD;
  click.fileGroupCaption = Str(u" ") + (state.action == Action::downloadWeb ? STR_WEB_SITE_FOLDER : STR_BINARY_FILE) + " ";
  const bool terminalDownload = state.action == Action::download && state.downloadMode == 2;
  click.remoteRtuTab = terminalDownload;
  click.remoteTcpTab = terminalDownload && state.ethernet;
  // The TCP tab implies the RTU tab, so this is true whenever terminalDownload is false. A
  // download in mode 2 without ethernet gives RTU only and no local page.
  click.activateLocalPage = !click.remoteRtuTab && !click.remoteTcpTab;
  return click;
}

ExistingFileVisibility chkUseExistingFileClick(const ChoiceState& state) {
  const bool web = state.action == Action::downloadWeb;
  return {state.useExistingFile && !web, !state.useExistingFile && !web};
}

WebChoice rbDownloadWEBClick(const ChoiceState& state) {
  return {!state.webSingle, state.webSingle, state.webSingle ? STR_SELECT_WEB_SITE_FILE : STR_SELECT_WEB_SITE_FOLDER};
}

Str getSelectedFile(const ChoiceState& state, const FileChoice& files) {
  if (state.action == Action::upload) return files.binaryFile;
  if (state.action == Action::downloadWeb) return state.webSingle ? files.webSiteFile : files.webSiteDir;
  // Tested after upload and web, so a remote page left active does not affect them, but before the
  // existing-file choice, which it overrides.
  if (isRemoteDownloadPage(files.activePage)) return files.remoteBinaryFile;
  if (!state.useExistingFile) return files.binaryFile;
  return files.selectedRow.value_or(Str());
}

ConnectionPageLayout pgControlConnectionChange(int activePage) {
  if (activePage == 0) return {false, true, true, false};
  if (isRemoteDownloadPage(activePage)) return {true, true, false, true};
  return {false, false, true, false};
}

DialogStart dialogStart(const Str& editText, const Str& exeDir) {
  // exeDir must end in a separator, because the relative part is appended directly.
  if (editText.empty()) return {Str(platform::readablePath(exeDir + "../Products/")), std::nullopt};
  return {folderOf(editText), fileNameOf(editText)};
}

Str withFilterExtension(const Str& path, int filterIndex) {
  // Any extension is kept, even one that disagrees with the filter: "prog.v2" with filter 3 stays
  // "prog.v2".
  if (!extensionOf(path).empty()) return path;
  if (filterIndex == 3) return path + ".bin";
  return path + (filterIndex == 2 ? ".shr" : ".tvxb");
}
