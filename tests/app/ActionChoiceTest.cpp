// The action, file and web-site choice: what every action shows under every file choice,
// product and level, the file the action works on, and the dialogs' start.
#include <gtest/gtest.h>

#include "app/ActionChoice.h"
#include "app/AppTestSupport.h"

using Varnu::Str;

namespace {

// The empty entry stands for no action being selected; describe() prints it as -1.
const std::optional<Action> kActions[] = {Action::download, Action::upload, Action::downloadWeb, Action::downloadPages,
                                          std::nullopt};

std::string describe(const ChoiceState& s) {
  return "action " + std::to_string(s.action ? static_cast<int>(*s.action) : -1) + " E " + std::to_string(s.useExistingFile) +
         " S " + std::to_string(s.webSingle) + " mode " + std::to_string(s.downloadMode) + " eth " +
         std::to_string(s.ethernet) + " level " + std::to_string(s.level);
}

// Every combination of the selections the handler reads.
template <typename Check>
void forEveryChoice(Check check) {
  // Makes 5 * 2 * 2 * 4 * 2 * 3 = 480 states. The two web choices are always opposites, so a state
  // with both or neither is not tried.
  for (const std::optional<Action>& action : kActions)
    for (bool existing : {false, true})
      for (bool single : {false, true})
        for (int mode = 0; mode <= 3; ++mode)
          for (bool ethernet : {false, true})
            for (int level = 0; level <= 2; ++level)
              check(ChoiceState{action, existing, !single, single, mode, ethernet, level});
}

// The expected flags are worked out again from the state, not read from a table. The upload
// target, for one, needs upload, mode 2 and level 2, which holds in 8 of the 480 states.
TEST(ActionChoice, VisibilityOverEveryChoice) {
  forEveryChoice([](const ChoiceState& s) {
    const ActionVisibility v = optActionClick(s).visible;
    const bool d = s.action == Action::download, u = s.action == Action::upload, w = s.action == Action::downloadWeb;
    const std::string where = describe(s);
    EXPECT_EQ(v.chkUseExistingFile, d) << where;
    EXPECT_EQ(v.lstExistingBinaryFile, d && s.useExistingFile) << where;
    EXPECT_EQ(v.pnUploadTarget, u && s.downloadMode == 2 && s.level == 2) << where;
    // Upload shows the free file controls whatever useExistingFile says; a download shows them
    // only when it is off.
    for (bool freeFile : {v.lblSelectBinary, v.edtBinaryFile, v.btnOpenBinaryFile})
      EXPECT_EQ(freeFile, u || (d && !s.useExistingFile)) << where;
    for (bool option : {v.chkFullDownload, v.chkCheckFlashAfterDownload, v.chbShowReportAfterDwl}) EXPECT_EQ(option, d) << where;
    EXPECT_EQ(v.edtWebSiteDir, w && !s.webSingle) << where;
    EXPECT_EQ(v.edtWebSiteFile, w && s.webSingle) << where;
    for (bool web : {v.lblWebSiteDir, v.btnWebSiteDir, v.rbDownloadAll_WEB, v.rbDownloadSingle_WEB, v.bitBtnFormat_WEB})
      EXPECT_EQ(web, w) << where;
  });
}

TEST(ActionChoice, TabsCaptionsAndLocalPage) {
  forEveryChoice([](const ChoiceState& s) {
    const ActionClick click = optActionClick(s);
    // True in 24 states, 12 of them with ethernet; those 12 expect both remote tabs and the other
    // 12 only the first.
    const bool terminalDownload = s.action == Action::download && s.downloadMode == 2;
    const std::string where = describe(s);
    EXPECT_EQ(click.remoteRtuTab, terminalDownload) << where;
    EXPECT_EQ(click.remoteTcpTab, terminalDownload && s.ethernet) << where;
    EXPECT_EQ(click.activateLocalPage, !terminalDownload) << where;
    // With no action selected the captions fall back to the download ones. The spaces around the
    // group captions are part of the expected text.
    EXPECT_EQ(click.downloadCaption, Str(s.action == Action::upload ? u"Upload" : u"Download")) << where;
    EXPECT_EQ(click.fileGroupCaption, Str(s.action == Action::downloadWeb ? u" Web Site Folder " : u" Binary File ")) << where;
  });
}

TEST(ActionChoice, PagesOnlyHidesEveryFileControl) {
  // Mode 2, ethernet and level 2 would open the remote tabs for a download and the target panel
  // for an upload, so this shows that the action decides first.
  const ActionClick click = optActionClick({Action::downloadPages, false, true, false, 2, true, 2});
  const ActionVisibility& v = click.visible;
  for (bool shown : {v.chkUseExistingFile, v.lstExistingBinaryFile, v.pnUploadTarget, v.edtBinaryFile, v.chkFullDownload,
                     v.lblWebSiteDir, v.bitBtnFormat_WEB})
    EXPECT_FALSE(shown);
  EXPECT_TRUE(click.activateLocalPage);
}

TEST(ActionChoice, ExistingFileAndWebHandlers) {
  struct Case {
    std::optional<Action> action;
    bool existing;
    bool list, freeFile;
  };
  // The existing-file flag matters only for a download: the web rows expect neither control with
  // it on or off.
  for (const Case& c : {Case{Action::download, true, true, false}, Case{Action::download, false, false, true},
                        Case{Action::downloadWeb, true, false, false}, Case{Action::downloadWeb, false, false, false},
                        Case{Action::upload, false, false, true}}) {
    const ExistingFileVisibility v = chkUseExistingFileClick({c.action, c.existing});
    EXPECT_EQ(v.list, c.list);
    EXPECT_EQ(v.freeFile, c.freeFile);
  }
  const WebChoice single = rbDownloadWEBClick({Action::downloadWeb, true, false, true});
  EXPECT_TRUE(single.fileEdit);
  EXPECT_FALSE(single.folderEdit);
  EXPECT_EQ(single.caption, Str(u"Select Web Site File"));
  const WebChoice all = rbDownloadWEBClick({Action::downloadWeb, true, true, false});
  EXPECT_TRUE(all.folderEdit);
  EXPECT_EQ(all.caption, Str(u"Select Web Site Folder"));
}

TEST(ActionChoice, SelectedFileRules) {
  // Each path is different, so a wrong pick shows at once which source was taken. The two copies
  // change one thing each: the active page, or the selected row.
  const FileChoice files{0, u"/free.bin", u"/site/", u"/site/index.htm", u"/remote.tvxb", Str(u"/list.tvxb")};
  FileChoice remotePage = files;
  remotePage.activePage = 3;
  FileChoice noRow = files;
  noRow.selectedRow.reset();
  struct Case {
    ChoiceState state;
    // A reference, so the file choices must outlive the table; they are locals declared before it.
    const FileChoice& files;
    const char16_t* expected;
  };
  // Upload and web downloads ignore the active page, while on page 3 a download takes the remote
  // file even though a list row is selected. Without a selected row the result is an empty string,
  // not the free file.
  const Case cases[] = {
      {{Action::upload, true}, remotePage, u"/free.bin"},
      {{Action::downloadWeb, true, false, true}, remotePage, u"/site/index.htm"},
      {{Action::downloadWeb, true, true, false}, files, u"/site/"},
      {{Action::download, true}, remotePage, u"/remote.tvxb"},
      {{Action::download, false}, files, u"/free.bin"},
      {{Action::download, true}, noRow, u""},
      {{Action::download, true}, files, u"/list.tvxb"},
      {{Action::downloadPages, true}, files, u"/list.tvxb"},
      {{std::nullopt, false}, files, u"/free.bin"},
  };
  for (const Case& c : cases) EXPECT_EQ(getSelectedFile(c.state, c.files), Str(c.expected)) << describe(c.state);
}

TEST(ActionChoice, ConnectionPages) {
  struct Case {
    int page;
    ConnectionPageLayout layout;
  };
  // Pages 2 and 3 share one layout, and page -1 gets the same as page 1. In every row the file
  // group is shown exactly when the remote settings are not.
  for (const Case& c : {Case{0, {false, true, true, false}}, Case{1, {false, false, true, false}},
                        Case{2, {true, true, false, true}}, Case{3, {true, true, false, true}},
                        Case{-1, {false, false, true, false}}}) {
    const ConnectionPageLayout layout = pgControlConnectionChange(c.page);
    EXPECT_EQ(layout.remoteSettings, c.layout.remoteSettings) << c.page;
    EXPECT_EQ(layout.controllerLabels, c.layout.controllerLabels) << c.page;
    EXPECT_EQ(layout.fileGroup, c.layout.fileGroup) << c.page;
    EXPECT_EQ(layout.remoteOptions, c.layout.remoteOptions) << c.page;
  }
}

TEST(ActionChoice, DialogStartAndFilterExtension) {
  // With no file chosen yet, the dialog starts in the Products folder beside the program's own
  // folder, and no file name is offered.
  const DialogStart empty = dialogStart(u"", u"/opt/kestra/bin/");
  EXPECT_EQ(empty.folder, Str(u"/opt/kestra/Products/"));
  EXPECT_FALSE(empty.fileName);
  // The split falls after the last backslash, so the folder keeps its separator and the program
  // folder plays no part.
  const DialogStart chosen = dialogStart(u"C:\\work\\app.tvxb", u"/opt/kestra/bin/");
  EXPECT_EQ(chosen.folder, Str(u"C:\\work\\"));
  EXPECT_EQ(chosen.fileName, Str(u"app.tvxb"));

  struct Case {
    const char16_t* path;
    int filter;
    const char16_t* expected;
  };
  // Filter 4 gives the same extension as filter 1. An extension already there is kept even if the
  // filter names another, and the dot in the folder x.d does not count as one.
  for (const Case& c : {Case{u"/x/app", 1, u"/x/app.tvxb"}, Case{u"/x/app", 2, u"/x/app.shr"}, Case{u"/x/app", 3, u"/x/app.bin"},
                        Case{u"/x/app", 4, u"/x/app.tvxb"}, Case{u"/x/app.hex", 3, u"/x/app.hex"},
                        Case{u"/x.d/app", 3, u"/x.d/app.bin"}})
    EXPECT_EQ(withFilterExtension(c.path, c.filter), Str(c.expected)) << c.filter;
}

}  // namespace
