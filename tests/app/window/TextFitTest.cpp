// Every text of the window can be read at its fixed size, in each interface language the list
// below names: on every page, at every operation level, for every action and file choice, with
// the status lines empty and filled with the longest texts a job publishes, in the compact
// windows and in the result dialog. The language comes from the registry file's "Language"
// value, as at a real start. KESTRA_TEXT_FIT_SHOTS=<folder> also saves a picture of each page.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTabWidget>
#include <QTimer>
#include <gtest/gtest.h>

#include "TextFit.h"
#include "WindowTestSupport.h"
#include "app/JobPoll.h"
#include "app/window/Controls.h"
#include "app/window/TfrmMessage.h"
#include "app/window/WindowTexts.h"
#include "ctrlJet/remote/RemoteTexts.h"
#include "framework/MessageTexts.h"
#include "texts/LanguageDB.h"
#include "texts/StartupTranslation.h"

namespace {

using Varnu::Str;
using Varnu::CTRLJET::RemoteText;
using Varnu::CTRLJET::remoteText;

// The labels a job writes.
const char* const filledLabels[] = {"lblPhaseMessage", "lblConnectedController", "lblSelectedFile", "lblRetryCnt",
                                    "lblElapsedTime", "lblTimeToEnd", "lblDeviceData_RemDwl", "lblDeviceStatus_RemDwl"};

// The interface languages the check runs in.
const std::vector<std::string> checkedLanguages{"Eng", "Ita", "Ger", "Fre", "Rus", "Spa", "Por"};

// The level becomes the last of the dword's eight digits, 2 giving dword:00000002, so it must be a
// single digit.
std::string registryText(const std::string& language, int level) {
  return testsupport::ScopedRegistry::language("\"" + language + "\"") + "[HKEY_CURRENT_USER\\Software\\Tavrix\\Kestra]\noperation = dword:0000000" +
         std::to_string(level) + "\n";
}

// Texts are compared by their width in pixels, not by their number of characters, since the longer
// string can be the narrower one. The first of equals stays, and an empty list gives an empty
// string.
QString widest(std::initializer_list<Str> texts, const QFont& font) {
  const QFontMetrics metrics(font);
  QString longest;
  for (const Str& text : texts)
    if (metrics.horizontalAdvance(kestra::window::qt(text)) > metrics.horizontalAdvance(longest))
      longest = kestra::window::qt(text);
  return longest;
}

// One language per test, given as the parameter. Since the translated texts are shared by the
// whole program, the constructor sets them and the destructor puts them back.
class TextFit : public windowtest::WithApplication, public ::testing::TestWithParam<std::string> {
 protected:
  // The registry file is in place and the language files are copied before the translation runs.
  // The last check keeps a run that fell back to another language from passing as this one.
  TextFit() : registry(registryText(GetParam(), 0)) {
    std::filesystem::copy(windowtest::stage + "/Language", tree.path("Language"), std::filesystem::copy_options::recursive);
    Varnu::translateAtStartup(tree.exeDir());
    Varnu::CTRLJET::loadRemoteMessages();
    EXPECT_EQ(Varnu::interfaceLanguage.toUtf8(), GetParam()) << "the registry file chose the language";
  }
  ~TextFit() override {
    Varnu::destroyLanguageDB();
    // Later tests of this program expect the English texts the program starts with.
    for (const Varnu::MessageRow& row : Varnu::messageRows())
      if (row.key) *row.text = Str(platform::utf8ToUtf16(row.englishDefault));
    Varnu::CTRLJET::loadRemoteMessages();
  }

  // The language is written again with the level because the whole file is replaced. The tests
  // open a new window after the change.
  void setLevel(int level) { testsupport::TempFolder::write(registry.path(), registryText(GetParam(), level)); }

  kestra::window::TfrmKestra& open() {
    // The new window is made first, then the assignment destroys the old one: pointers to the old
    // window's controls must be fetched again after this call.
    window = windowtest::openWindow(tree);
    window->show();
    settle();
    return *window;
  }

  // Handling one event can post others, such as a layout request after a changed text, so the
  // queue is worked through three times. Measuring without this could meet sizes from before the
  // change.
  static void settle() {
    for (int round = 0; round < 3; ++round) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
  }

  // isHidden() asks about the widget's own state, so a control on a page that is not in front
  // still counts as shown.
  bool shown(const char* name) const { return !window->get<QWidget>(name)->isHidden(); }

  void choosePage(int index) {
    window->controls().setActivePage("pgControlConnection", index);
    window->pgControlConnectionChange();
    settle();
  }

  // The pages the product offers, the local one first.
  std::vector<int> shownPages() const {
    // These are tab indexes, not positions among the visible tabs: with tab 1 hidden the result is
    // 0, 2, which choosePage() can use directly.
    std::vector<int> indexes;
    auto* tabs = window->get<QTabWidget>("pgControlConnection");
    for (int i = 0; i < tabs->count(); ++i)
      if (tabs->isTabVisible(i)) indexes.push_back(i);
    return indexes;
  }

  // What a job shows at its longest in the status lines and the remote labels.
  void fillStatusLines() {
    // The candidates for all labels are compared in the phase line's font. The two time lines get
    // 123 * 3600 + 59 * 61 = 446399 s, which is 123 h 59 min 59 s, so that the hours take three
    // digits.
    const QFont font = window->get<QWidget>("lblPhaseMessage")->font();
    const auto set = [this](const char* name, const QString& text) { window->get<QLabel>(name)->setText(text); };
    set("lblPhaseMessage",
        widest({STR_MSG_FINISHED + ": " + STR_MSG_UNKNOWN_ERROR + " (" + STR_MSG_CHECK_COMMUNICATION_CABLE_AND_PRESS_DOWNLOAD_AGAIN + ")",
                STR_MSG_PROGRAM + " - " + remoteText(RemoteText::STR_MSG_DOWNLOAD_COMPLETED) + ". " +
                    remoteText(RemoteText::STR_MSG_WAITING_FOR_UNLOCK_COMMAND),
                remoteText(RemoteText::STR_MSG_WAIT_SEC_TO_CHECK_DOWNLOAD_OK),
                STR_MSG_FINISHED + ": " + STR_ERROR + " " + STR_MSG_PROGRAM + " - " +
                    remoteText(RemoteText::STR_MSG_RESULT_NOT_CONFIRMED),
                STR_ERROR + ": " + STR_MSG_HW_FILE_INCOMPATIBLE_WITH_THIS_SW_VERSION + "!"},
               font));
    set("lblConnectedController",
        widest({STR_MSG_CHECKING_CONTROLLER + "...", STR_MSG_UNKNOWN_CONTROLLER, Str(u"TESSA-5E (HwF: TESSA)")}, font));
    set("lblSelectedFile", QStringLiteral("Controller program for the second line, final version 3.0.1.tvxb"));
    set("lblRetryCnt", QStringLiteral("100"));
    set("lblElapsedTime", kestra::window::qt(STR_MSG_ELAPSED_TIME + ": " + clockText(123 * 3600 + 59 * 61)));
    set("lblTimeToEnd", kestra::window::qt(STR_MSG_TIME_TO_END + ": " + clockText(123 * 3600 + 59 * 61)));
    set("lblDeviceData_RemDwl", QStringLiteral("Num: 65535 - Ver: 65535 - Rev: 65535 - Check: 65535"));
    set("lblDeviceStatus_RemDwl", widest({STR_ERROR, remoteText(RemoteText::STR_MSG_LOCKED),
                                          remoteText(RemoteText::STR_MSG_UNLOCKED), Str(u"Download PROGRAM")},
                                         font));
    settle();
  }

  // A failed expectation does not stop the test, so one run lists the faults of all states.
  void expectAllFit(const std::string& state) {
    const std::vector<windowtest::Clipping> clipped = windowtest::clippedTexts(window.get());
    EXPECT_TRUE(clipped.empty()) << GetParam() << ", " << state << ":\n" << windowtest::describe(clipped);
    if (const char* folder = std::getenv("KESTRA_TEXT_FIT_SHOTS")) {
      std::string name = GetParam() + "-" + state;
      // Spaces and other signs become underscores: "Ger-TESSA-5E level 1" is saved as
      // "Ger-TESSA-5E_level_1". The cast is needed because std::isalnum is undefined for negative
      // values.
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
      // The result of save() is not looked at, so a folder that cannot be written leaves the
      // test's outcome as it is.
      window->grab().save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
    }
  }

  // Each page the product offers, empty and with a job's longest texts; the local page's status
  // lines are filled in the same way.
  void checkPages(const std::string& state) {
    for (int page : shownPages()) {
      choosePage(page);
      expectAllFit(state + " page " + std::to_string(page));
      fillStatusLines();
      expectAllFit(state + " page " + std::to_string(page) + " filled");
      // The walk accepts a cut label that has its tool tip; the phase line is held to more and may
      // not be cut at all.
      EXPECT_FALSE(dynamic_cast<kestra::window::ElidingLabel*>(window->get<QLabel>("lblPhaseMessage"))->elided())
          << "the phase line shows a job's longest message whole: " << state;
      // The next page has to start empty again. filledLabels names the same labels that
      // fillStatusLines() sets, so a label added to one belongs in the other.
      for (const char* name : filledLabels) window->get<QLabel>(name)->clear();
    }
    choosePage(0);
  }

  testsupport::ScopedRegistry registry;
  windowtest::InstallTree tree;
  std::unique_ptr<kestra::window::TfrmKestra> window;
};

TEST_P(TextFit, EveryProductLevelActionAndPage) {
  for (int level = 0; level <= 2; ++level) {
    setLevel(level);
    open();
    // Fetched inside the level loop, since open() has just replaced the window that held the
    // previous list.
    auto* products = window->get<QComboBox>("cmbProductType");
    for (int product = 0; product < products->count(); ++product) {
      products->setCurrentIndex(product);
      window->cmbProductTypeChange();
      const std::string at = products->itemText(product).toStdString() + " level " + std::to_string(level);
      for (const char* action : {"optActionDownload", "optActionUpload", "optActionDownload_WEB"}) {
        // Which actions exist depends on the product and the level; a hidden one has no state to
        // check.
        if (!shown(action)) continue;
        window->get<QAbstractButton>(action)->click();
        checkPages(at + " " + action);
        // The web action has its own file choice. The name is turned into a std::string because
        // comparing two char pointers would compare addresses.
        const char* other = std::string(action) == "optActionDownload_WEB" ? "rbDownloadSingle_WEB" : "chkUseExistingFile";
        if (!shown(other)) continue;
        window->get<QAbstractButton>(other)->click();
        checkPages(at + " " + action + " " + other);
        // The second click puts a check box back, so that the next action starts without it.
        window->get<QAbstractButton>(other)->click();
      }
    }
  }
}

// The check itself: a caption of the RTU page squeezed below its text's width is reported with
// the pixels it needs, and two controls made to overlap are reported as well.
TEST_P(TextFit, CatchesAShrunkCaptionAndOverlappingControls) {
  open();
  auto* products = window->get<QComboBox>("cmbProductType");
  products->setCurrentIndex(products->findText(QStringLiteral("TESSA-5E")));
  window->cmbProductTypeChange();
  choosePage(2);
  // The window must be clean first, or the counts of exactly one below would not show what the
  // test's own changes caused.
  ASSERT_TRUE(windowtest::clippedTexts(window.get()).empty());
  auto* baud = window->get<QLabel>("lblBaud_RemDwl");
  // This sets the minimum and the maximum width together, so the layout cannot give the caption
  // its room back.
  baud->setFixedWidth(baud->width() / 2);
  settle();
  const std::vector<windowtest::Clipping> shrunk = windowtest::clippedTexts(window.get());
  ASSERT_EQ(shrunk.size(), 1u) << windowtest::describe(shrunk);
  EXPECT_EQ(shrunk[0].control, "lblBaud_RemDwl");
  // rfind() from position 0 can match only at the start, so this asks whether the fault begins
  // with these words.
  EXPECT_EQ(shrunk[0].fault.rfind("width needs ", 0), 0u) << shrunk[0].fault;
  // Both limits are lifted again; a caption still squeezed would add a second clipping to the
  // overlap expected below.
  baud->setMinimumWidth(0);
  baud->setMaximumWidth(QWIDGETSIZE_MAX);
  settle();
  auto* parity = window->get<QWidget>("cbPreParity_RemDwl");
  // No settle() follows, since a pending layout could move the control back before the check sees
  // it.
  parity->move(window->get<QWidget>("cbPreBaud_RemDwl")->pos());
  const std::vector<windowtest::Clipping> overlapping = windowtest::clippedTexts(window.get());
  // The walk reports a pair once, on either of the two controls, so the test looks for the word
  // and not for a name.
  ASSERT_EQ(overlapping.size(), 1u) << windowtest::describe(overlapping);
  EXPECT_NE(overlapping[0].fault.find("overlaps"), std::string::npos) << overlapping[0].fault;
}

TEST_P(TextFit, TheCompactWindows) {
  for (const bool resultFile : {false, true}) {
    // open() is not used here because the result switch and the compact layout are set before the
    // window is first shown.
    window = windowtest::openWindow(tree);
    window->resultFile = resultFile;
    window->setCompactLayout();
    window->show();
    settle();
    const std::string state = resultFile ? "compact -prod" : "compact -v";
    expectAllFit(state);
    fillStatusLines();
    expectAllFit(state + " filled");
  }
}

TEST_P(TextFit, TheResultDialogGrowsToTheLongestError) {
  for (const Str& message : std::vector<Str>{STR_MSG_UNKNOWN_ERROR + ".\n" + STR_MSG_CHECK_COMMUNICATION_CABLE_AND_PRESS_DOWNLOAD_AGAIN,
                             STR_MSG_MORE_ST_CONNECTED_KEEP_ONLY_ONE_AND_RETRY,
                             STR_MSG_CANNOT_READ_PROGRAM + Str(u": /home/technician/Products/Orvo320/V3.0.0/"
                                                                u"orvo320_application_final_release.tvxb")}) {
    std::vector<windowtest::Clipping> clipped;
    // The timer is set before the dialog opens and fires inside the dialog's own event loop, while
    // showCustomMessage() has not yet returned. That is why the lambda may hold the loop's
    // variables by reference.
    QTimer::singleShot(0, [&] {
      auto* dialog = dynamic_cast<kestra::window::TfrmMessage*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      settle();
      clipped = windowtest::clippedTexts(dialog);
      // As with the phase line, a cut with a tool tip would pass the walk, so it is ruled out
      // separately.
      EXPECT_FALSE(static_cast<kestra::window::ElidingLabel*>(dialog->lblMessage2)->elided())
          << "the whole message shows";
      // The message's length in the file name keeps the pictures of the different messages apart.
      if (const char* folder = std::getenv("KESTRA_TEXT_FIT_SHOTS"))
        dialog->grab().save(QString::fromStdString(std::string(folder) + "/" + GetParam() + "-result-dialog-" +
                                                   std::to_string(message.size()) + ".png"));
      // This ends the dialog's loop; without it the call below would wait for a user. The
      // clippings hold only strings, so they can still be read once the dialog is gone.
      dialog->btnClose->click();
    });
    kestra::window::showCustomMessage(QColor(255, 0, 0), QColor(0, 0, 0), Str(u"Programming Result"), Str(u"ERROR"),
                                      message);
    EXPECT_TRUE(clipped.empty()) << GetParam() << ", result dialog:\n" << windowtest::describe(clipped);
  }
}

// Seven languages and four tests make 28 cases. They are numbered in the list's order from 0, so a
// failure in TheCompactWindows/2 concerns "Ger".
INSTANTIATE_TEST_SUITE_P(Languages, TextFit, ::testing::ValuesIn(checkedLanguages));

}  // namespace
