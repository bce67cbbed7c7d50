// The control rule: check boxes run their handler on every change and radio buttons when they
// become checked, from code or by a click; combo boxes, pages and edits run theirs only for the
// user. A handler's exception ends in the exception box, not in Qt's event loop.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "WindowTestSupport.h"
#include "app/window/ControlSet.h"
#include "app/window/WindowLayout.h"
#include "framework/Excpt.h"
#include "support/RecordingDialogs.h"

using kestra::window::ControlSet;

namespace {

// The bases are constructed before the members, as Qt needs: it allows no QWidget, here root,
// before the application object exists. The tests act on the controls of the program's own
// inventory and layout and judge the rule by how often each control's handler ran.
class ControlRule : public windowtest::WithApplication, public ::testing::Test {
 protected:
  ControlRule() {
    root.resize(545, 900);
    kestra::window::layOutWindow(controls, &root);
    root.show();
  }
  // The first call for a name installs the counting handler and creates its entry at 0, so call it
  // before the action to be counted. Later calls return the same counter. The reference stays
  // valid while other names are added, as std::map never moves its elements. The handler keeps the
  // bare pointer, so pass a string literal.
  int& count(const char* name) {
    if (!runs.count(name)) controls.on(name, [this, name] { ++runs[name]; });
    return runs[name];
  }

  // Declared before controls, which takes its address, and so destroyed after it.
  QWidget root;
  ControlSet controls{&root, kestra::window::controlInventory()};
  std::map<std::string, int> runs;
};

struct Case {
  const char* name;
  std::function<void(ControlSet&)> fromCode;
  int afterCode;
  std::function<void(ControlSet&)> byUser;
  // A running total, not the user's share: the check box expects 1 and then 2, the combo box 0 and
  // then 1.
  int afterUser;
};

TEST_F(ControlRule, EachKindRunsItsHandlerAsTheRuleSays) {
  const std::vector<Case> cases{
      {"chkFullDownload", [](ControlSet& c) { c.get<QCheckBox>("chkFullDownload")->setChecked(true); }, 1,
       [](ControlSet& c) { QTest::mouseClick(c.get<QCheckBox>("chkFullDownload"), Qt::LeftButton); }, 2},
      {"optActionUpload", [](ControlSet& c) { c.get<QAbstractButton>("optActionUpload")->setChecked(true); }, 1,
       [](ControlSet& c) {
         // A click on a radio button that is already checked changes nothing, so it is cleared
         // first. Clearing adds no run, which leaves the click to take the total from 1 to 2.
         c.get<QAbstractButton>("optActionUpload")->setChecked(false);
         QTest::mouseClick(c.get<QAbstractButton>("optActionUpload"), Qt::LeftButton);
       },
       2},
      {"cbDownload_RemDwl", [](ControlSet& c) { c.get<QComboBox>("cbDownload_RemDwl")->setCurrentIndex(2); }, 0,
       [](ControlSet& c) {
         // Back to the first item from code, uncounted, so that the Down key has an item to move
         // to and gives the one run.
         c.get<QComboBox>("cbDownload_RemDwl")->setCurrentIndex(0);
         QTest::keyClick(c.get<QComboBox>("cbDownload_RemDwl"), Qt::Key_Down);
       },
       1},
      {"pgControlConnection", [](ControlSet& c) { c.setActivePage("pgControlConnection", 2); }, 0,
       [](ControlSet& c) {
         // Code left the control on page 2, so a click on tab 0 is a real change of page.
         auto* bar = c.get<QTabWidget>("pgControlConnection")->tabBar();
         QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
       },
       1},
      {"edtNumRegister_RemDwl", [](ControlSet& c) { c.get<QLineEdit>("edtNumRegister_RemDwl")->setText("7"); }, 0,
       [](ControlSet& c) {
         // Sent straight to the edit, so the result doesn't depend on the window system moving the
         // real focus.
         QFocusEvent out(QEvent::FocusOut);
         QCoreApplication::sendEvent(c.get<QLineEdit>("edtNumRegister_RemDwl"), &out);
       },
       1},
      {"sb_CopyPreToPost", [](ControlSet&) {}, 0,
       [](ControlSet& c) { c.get<QAbstractButton>("sb_CopyPreToPost")->click(); }, 1},
      {"bitBtnGetInfo", [](ControlSet&) {}, 0,
       [](ControlSet& c) { QTest::mouseClick(c.get<QPushButton>("bitBtnGetInfo"), Qt::LeftButton); }, 1},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    // Fetched before fromCode, or runs caused by code would go unseen; both checks read the live
    // counter through it.
    int& runsOf = count(each.name);
    each.fromCode(controls);
    EXPECT_EQ(runsOf, each.afterCode);
    each.byUser(controls);
    EXPECT_EQ(runsOf, each.afterUser);
  }
}

TEST_F(ControlRule, CheckingARadioButtonClearsItsGroupOnlyAndClearingRunsNothing) {
  int& upload = count("optActionUpload");
  auto* download = controls.get<QAbstractButton>("optActionDownload");
  controls.get<QAbstractButton>("rbReadALL")->setChecked(true);
  download->setChecked(true);
  controls.get<QAbstractButton>("optActionUpload")->setChecked(true);
  EXPECT_FALSE(download->isChecked());
  EXPECT_TRUE(controls.get<QAbstractButton>("rbReadALL")->isChecked());
  controls.get<QAbstractButton>("optActionUpload")->setChecked(false);
  EXPECT_EQ(upload, 1);
  // The first click checks the button, which the upload button had cleared; the second meets it
  // checked and must leave it so.
  QTest::mouseClick(download, Qt::LeftButton);
  QTest::mouseClick(download, Qt::LeftButton);
  EXPECT_TRUE(download->isChecked()) << "a click never clears a radio button";
}

// Qt moves to another tab by itself when the current one is hidden; like the switch from code,
// that must not count as the user's choice.
TEST_F(ControlRule, HidingTheCurrentTabRunsNoPageHandler) {
  int& pages = count("pgControlConnection");
  controls.setActivePage("pgControlConnection", 2);
  controls.setTabShown("tbsRemoteDownloadConnection", false);
  EXPECT_EQ(pages, 0);
  EXPECT_FALSE(controls.tabShown("tbsRemoteDownloadConnection"));
}

TEST_F(ControlRule, AHandlersExceptionGoesToTheExceptionBox) {
  testsupport::RecordingDialogs dialogs;
  controls.on("bitBtnClose", [] { throw Varnu::Excpt("t", "f", 1, Varnu::Str(u"broken"), false); });
  // An int carries no text, so its box is expected with an empty string, after the one reading
  // "broken".
  controls.on("bitBtnAbort", [] { throw 42; });
  controls.get<QAbstractButton>("bitBtnClose")->click();
  // click() does nothing on a disabled button, and the handler would never throw.
  controls.get<QWidget>("bitBtnAbort")->setEnabled(true);
  controls.get<QAbstractButton>("bitBtnAbort")->click();
  EXPECT_EQ(dialogs.texts(testsupport::RecordingDialogs::Box::Error),
            (std::vector<Varnu::Str>{Varnu::Str(u"broken"), Varnu::Str()}));
}

}  // namespace
