// The main window built in a temporary install tree: its texts in every language state, the
// product choice, the layouts and the handlers that start no job.
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QTabWidget>
#include <QTextDocumentFragment>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "WindowTestSupport.h"
#include "app/window/Startup.h"
#include "app/window/WindowTexts.h"
#include "catalogue/ProductChoice.h"
#include "framework/MessageTexts.h"
#include "support/RecordingDialogs.h"
#include "support/ScopedRegistry.h"
#include "support/SqliteCli.h"
#include "app/window/QtText.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"
#include "texts/LanguageDB.h"

using kestra::window::TfrmKestra;
using windowtest::str;
using Varnu::Str;

namespace {

// Shared ground for the tests here: an own registry, a temporary install tree and one main window.
// A test first prepares whatever the window reads while it is built (language database, settings
// file, catalogue, registry entries, dialogs) and then calls open(). Afterwards it drives the
// controls by name and often calls the change handlers itself, so the outcome does not depend on
// which signal a control would have sent.
class Window : public windowtest::WithApplication, public ::testing::Test {
 protected:
  // This body runs before the members are destroyed, so the language database goes first, then the
  // window, the tree and the registry. Dropping it here keeps the language of one test out of the
  // next.
  ~Window() override { Varnu::destroyLanguageDB(); }
  // A second call builds the new window before the assignment destroys the old one. Whatever the
  // new window should read from the old one must therefore be on disk before this call, which is
  // why the settings test closes its window first.
  TfrmKestra& open() {
    window = windowtest::openWindow(tree);
    return *window;
  }
  // Reads the visible text of a label, a group box or a button, tried in that order. The last cast
  // is used unchecked, so the name must belong to one of these three kinds of control.
  QString caption(const char* name) {
    QObject* control = window->controls().find(name);
    if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
    if (auto* group = qobject_cast<QGroupBox*>(control)) return group->title();
    return qobject_cast<QAbstractButton*>(control)->text();
  }
  // isHidden() reports the control's own hidden state, even when the window has not been shown.
  // isVisible() would be false for all controls of such a window and would tell nothing.
  bool hidden(const char* name) { return window->get<QWidget>(name)->isHidden(); }

  // Members are built from the top down and destroyed from the bottom up: the registry and the
  // tree stand before a window opens and are still there when it is destroyed. A test that needs
  // registry entries creates a further ScopedRegistry before open().
  testsupport::ScopedRegistry registry{""};
  windowtest::InstallTree tree;
  std::unique_ptr<TfrmKestra> window;
};

TEST_F(Window, WithoutALanguageDatabaseEveryLookedUpTextShowsItsKey) {
  // Created ahead of open(), because the captions are looked up while the window is built. Nothing
  // in this test writes a database at that path, so lookups end at the key.
  Varnu::createLanguageDB(1, str(tree.path("Language/Language.db").string()), Varnu::Str(u"Eng"));
  open();
  // The blanks, brackets and colons around a key belong to the caption and not to the looked-up
  // text. Captions such as "Modbus" or "Both" below show no key, so they do not pass through the
  // lookup.
  EXPECT_EQ(caption("grpSelectProduct"), " STR_SELECT_PRODUCT ");
  EXPECT_EQ(caption("lblActionDownloadHint"), "(STR_WRITE_APPLICATION_INTO_CONTROLLER)");
  EXPECT_EQ(caption("lblElapsedTime"), "STR_MSG_ELAPSED_TIME: --:--:--");
  EXPECT_EQ(caption("lblPreDownload_RemDwl"), "Modbus");
  EXPECT_EQ(caption("lblPostDownload_RemDwl"), "Post Download");
  EXPECT_EQ(caption("rbReadALL"), "Both");
  EXPECT_EQ(caption("lblWebSiteDir"), "STR_SELECT_WEB_SITE_FOLDER");
  EXPECT_EQ(STR_MSG_CANNOT_READ_KERNEL, Varnu::Str(u"STR_MSG_CANNOT_READ_KERNEL"));
}

TEST_F(Window, WithTheShippedDatabaseTheEnglishWindowDiffersOnlyWhereTheTextsSay) {
  Varnu::createLanguageDB(1, str(windowtest::stage + "/Language/Language.db"), Varnu::Str(u"Eng"));
  open();
  auto* pages = window->get<QTabWidget>("pgControlConnection");
  EXPECT_TRUE(pages->tabText(2).endsWith(" - RTU "));
  EXPECT_TRUE(caption("grpProgramMode").startsWith(' ') && caption("grpProgramMode").endsWith(' '));
  // Compared with the looked-up text itself, so this caption must carry no added blank or colon,
  // unlike the group titles.
  EXPECT_EQ(caption("lblBaud_RemDwl").toStdString(), STR_BAUD_RATE.toUtf8());
  EXPECT_EQ(caption("lblDownload_RemDwl").toStdString(), STR_TYPE.toUtf8());
  // A filter is a row of "description|pattern" pairs. File dialogs answer with the number of a
  // pair counted from 1, so the order matters: 3 means *.bin here.
  EXPECT_EQ(window->controls().filter("openDlg"),
            "Tavrix Binary File (*.tvxb)|*.tvxb|Tavrix SHR Binary File (*.shr)|*.shr|Binary File (*.bin)|*.bin|"
            "All Files (*.*)|*.*");
  EXPECT_EQ(window->controls().filter("OpenDialog_WebFile"), "All Files (*.*)|*.*");
}

TEST_F(Window, TranslationsAreTrimmedFallBackToEnglishAndCaptionsKeepOneBlankEachSide) {
  const auto database = tree.path("Language/Language.db");
  std::filesystem::create_directories(database.parent_path());
  // The insert fills the English and Italian columns alone. The four rows cover a translation with
  // outer blanks, an empty one, a plain one and a NULL.
  testsupport::sqliteCli(database,
                         "CREATE TABLE Translation (IdString TEXT PRIMARY KEY, Eng TEXT, Ita TEXT, Ger TEXT, Fre TEXT,"
                         " Rus TEXT, Spa TEXT, Por TEXT);"
                         "INSERT INTO Translation (IdString, Eng, Ita) VALUES"
                         " ('STR_SELECT_PRODUCT', 'Select Product', '  Seleziona prodotto  '),"
                         " ('STR_CONNECTION', 'Connection', ''),"
                         " ('STR_MSG_ELAPSED_TIME', 'Elapsed Time', 'Tempo trascorso'),"
                         " ('STR_REMOTE_DOWNLOAD', 'Remote Download', NULL);");
  Varnu::createLanguageDB(1, str(database.string()), Varnu::Str(u"Ita"));
  open();
  // The stored text has two blanks on each side. The lookup trims them and the caption puts back
  // one, which gives " Seleziona prodotto ".
  EXPECT_EQ(caption("grpSelectProduct"), " Seleziona prodotto ");
  // An empty translation counts as missing, as the NULL of STR_REMOTE_DOWNLOAD does in the tab
  // text below; both show the English text.
  EXPECT_EQ(caption("grpConnection"), " Connection ");
  EXPECT_EQ(caption("lblElapsedTime"), "Tempo trascorso: --:--:--");
  EXPECT_EQ(window->get<QTabWidget>("pgControlConnection")->tabText(3), " Remote Download - TCP ");
  EXPECT_EQ(caption("Label1"), "STR_SELECT_PRODUCT_TYPE") << "a key the database lacks shows the key";
  EXPECT_EQ(caption("optActionDownloadORMA"), "Download ORMA");
}

TEST_F(Window, StartsWithTheFirstProductTheDownloadActionAndTheLocalPage) {
  open();
  EXPECT_EQ(window->get<QComboBox>("cmbProductType")->currentIndex(), 0);
  EXPECT_TRUE(window->get<QAbstractButton>("optActionDownload")->isChecked());
  EXPECT_EQ(window->get<QTabWidget>("pgControlConnection")->currentIndex(), 0);
  EXPECT_TRUE(window->get<QLabel>("lblPhaseMessage")->text().isEmpty());
  EXPECT_TRUE(hidden("chkSkipHwComp"));
  EXPECT_FALSE(window->products().empty());
}

// The scroll bar's 15 is scaled together with the form's 565: factor 2 with a scroll bar gives
// (565 + 15) * 2 = 1160, not 1130 + 15. No window is needed, as formWidth() works from its
// arguments alone.
TEST_F(Window, WidthFollowsTheWholeDpiFactorAndTheScrollBar) {
  for (const auto& [factor, scrolled, width] :
       std::vector<std::tuple<int, bool, int>>{{1, false, 565}, {1, true, 580}, {2, false, 1130}, {2, true, 1160}})
    EXPECT_EQ(kestra::window::formWidth(factor, scrolled), width);
}

TEST_F(Window, ShowingAddsTheVersionOnceOutsideAnUnattendedRun) {
  open();
  window->show();
  // Hiding and showing again brings a second show event. The title must not gain a second " - "
  // from it.
  window->hide();
  window->show();
  EXPECT_EQ(window->windowTitle().count(" - "), 1);
  EXPECT_TRUE(window->windowTitle().startsWith("Kestra - "));
}

TEST_F(Window, CompactLayoutsKeepOnlyTheProgressLines) {
  for (const bool resultFile : {false, true}) {
    SCOPED_TRACE(resultFile);
    // A new window for each pass, so the second layout is not applied on top of the first.
    open();
    window->resultFile = resultFile;
    window->setCompactLayout();
    window->show();
    // The result-file layout is 25 lower because it drops the download button. The remaining
    // controls keep the same tops in both layouts, as the list below checks.
    EXPECT_EQ(window->height(), resultFile ? 115 : 140);
    for (const char* gone : {"grpSelectProduct", "grpAction", "grpConnection", "grpSelectFile", "Bevel2", "imgProgress",
                             "lblCaptionSelectedFile", "lblSelectedFile"})
      EXPECT_TRUE(hidden(gone)) << gone;
    for (const auto& [name, top] : std::vector<std::pair<const char*, int>>{
             {"lblInfoController", 8}, {"lblPhaseMessage", 23}, {"progressBar", 37}, {"lblTimeToEnd", 54}, {"bitBtnClose", 76}})
      EXPECT_EQ(window->get<QWidget>(name)->y(), top) << name;
    EXPECT_EQ(hidden("bitBtnDownload"), resultFile);
  }
}

TEST_F(Window, EnablingTheInputGroupsAgainRestoresTheirControlsAsTheyWere) {
  open();
  // Two buttons in opposite states: unlock is left as the window set it, which is disabled, and
  // reboot is enabled by hand. Enabling or disabling everything alike on the way back would get
  // one of them wrong.
  auto* unlock = window->get<QWidget>("bitBtnManualUnlock_RemDwl");
  auto* reboot = window->get<QWidget>("bitBtnReboot_RemDwl");
  reboot->setEnabled(true);
  window->setInputEnabled(false);
  EXPECT_FALSE(window->get<QWidget>("cmbProductType")->isEnabled());
  // The download button stays enabled while the inputs are locked, so setInputEnabled(false) must
  // not be widened to the whole window.
  EXPECT_TRUE(window->get<QWidget>("bitBtnDownload")->isEnabled());
  window->setInputEnabled(true);
  EXPECT_FALSE(unlock->isEnabled());
  EXPECT_TRUE(reboot->isEnabled());
  EXPECT_TRUE(window->get<QWidget>("cmbProductType")->isEnabled());
}

TEST_F(Window, ThePictureFrameIsThePicturesOwnSizePlusTwo) {
  QImage picture(200, 100, QImage::Format_RGB32);
  picture.fill(Qt::red);
  open();
  const Product product = window->getSelectedProduct();
  // An assertion, because without the file the checks below would meet the case with no picture.
  // QImage takes the format from the extension of the path.
  ASSERT_TRUE(picture.save(QString::fromStdString(
      platform::toNativePath(picturePath(tree.exeDir(), product)))));
  // The window was opened before the picture existed, so the product choice is run again to load
  // it.
  window->cmbProductTypeChange();
  // The frame follows the file's 200 x 100 plus 2 each way, while the preview inside is limited to
  // a width of 135. The two sizes are therefore not derived from each other.
  EXPECT_EQ(window->get<QWidget>("bvlImage")->size(), QSize(202, 102));
  EXPECT_LE(window->get<QLabel>("imgPreview")->pixmap().width(), 135);
  std::filesystem::remove(platform::toNativePath(picturePath(tree.exeDir(), product)));
  window->cmbProductTypeChange();
  // Without a picture the frame returns to its fixed size and does not keep that of the picture
  // shown before.
  EXPECT_EQ(window->get<QWidget>("bvlImage")->size(), QSize(137, 92));
}

TEST_F(Window, TheMemoShowsEveryDescriptionLineFromItsStart) {
  open();
  const Product product = window->getSelectedProduct();
  auto* memo = window->get<QPlainTextEdit>("memoDescription");
  EXPECT_EQ(size_t(memo->blockCount()), descriptionLines(product.description).size());
  // A cursor left at the end of the text would scroll a long description to its last line.
  EXPECT_EQ(memo->textCursor().position(), 0);
}

TEST_F(Window, RegisterCountIsClampedWhenEitherEditIsLeft) {
  // Stands before the window, so that the error box for the empty text is recorded and can be
  // counted.
  testsupport::RecordingDialogs dialogs;
  open();
  auto* registers = window->get<QLineEdit>("edtNumRegister_RemDwl");
  // Anything outside 1 to 100 becomes 100, also the values that are too low: 0 and -5 do not
  // become 1. The empty text is left as it is and brings an error box.
  for (const auto& [typed, kept] : std::vector<std::pair<QString, QString>>{
           {"0", "100"}, {"-5", "100"}, {"101", "100"}, {"1", "1"}, {"100", "100"}, {"", ""}}) {
    registers->setText(typed);
    QFocusEvent out(QEvent::FocusOut);
    // The event goes to the retry edit although the register edit is checked: leaving either one
    // runs the same check. sendEvent() delivers at once and does not take ownership, so the event
    // can live on the stack and no real focus is needed.
    QCoreApplication::sendEvent(window->get<QLineEdit>("edtNumRetry_RemDwl"), &out);
    EXPECT_EQ(registers->text(), kept) << typed.toStdString();
  }
  EXPECT_EQ(dialogs.texts(testsupport::RecordingDialogs::Box::Error).size(), 1u) << "the empty text is no number";
}

TEST_F(Window, LineSettingsAreCopiedBetweenPreAndPost) {
  open();
  window->get<QLineEdit>("edtPreAddress_RemDwl")->setText("17");
  // Entry 9 of the baud list is "115200". The copy is checked by text here, which also shows that
  // both lists agree on that entry.
  window->get<QComboBox>("cbPreBaud_RemDwl")->setCurrentIndex(9);
  window->get<QComboBox>("cbPreStopBit_RemDwl")->setCurrentIndex(1);
  window->get<QAbstractButton>("sb_CopyPreToPost")->click();
  EXPECT_EQ(window->get<QLineEdit>("edtPostAddress_RemDwl")->text(), "17");
  EXPECT_EQ(window->get<QComboBox>("cbPostBaud_RemDwl")->currentText(), "115200");
  EXPECT_EQ(window->get<QComboBox>("cbPostStopBit_RemDwl")->currentIndex(), 1);
  window->get<QComboBox>("cbPostParity_RemDwl")->setCurrentIndex(0);
  window->get<QAbstractButton>("sb_CopyPostToPre")->click();
  EXPECT_EQ(window->get<QComboBox>("cbPreParity_RemDwl")->currentText(), "NONE");
}

TEST_F(Window, ThePagesOnlyTargetSwapsTheExtensionAndHidesAutomaticUnlock) {
  open();
  auto* file = window->get<QLineEdit>("edtBinaryFile_RemDwl");
  auto* target = window->get<QComboBox>("cbDownload_RemDwl");
  // Target 2 asks for .tvxe and hides the automatic unlock; 0 and 1 ask for .tvxb and show it. The
  // dot in "/p.d/app" belongs to the folder, so the extension is appended and nothing is cut. An
  // empty path becomes the bare extension.
  for (const auto& [index, before, after, unlockShown] : std::vector<std::tuple<int, QString, QString, bool>>{
           {2, "/p/app.tvxb", "/p/app.tvxe", false}, {1, "/p/app.tvxe", "/p/app.tvxb", true},
           {2, "/p.d/app", "/p.d/app.tvxe", false}, {0, "", ".tvxb", true}}) {
    file->setText(before);
    target->setCurrentIndex(index);
    // Called directly, because setCurrentIndex() sends no activated signal and sends nothing at
    // all when the index stays the same.
    window->cbDownload_RemDwlChange();
    EXPECT_EQ(file->text(), after);
    EXPECT_EQ(!hidden("cbAutoUnlock_RemDwl"), unlockShown);
  }
}

TEST_F(Window, AProgramFileOfTheCommandLineIsTakenOnlyWithItsExactExtension) {
  testsupport::RecordingDialogs dialogs;
  open();
  const auto file = tree.path("my files/App 1.bin");
  std::filesystem::create_directories(file.parent_path());
  testsupport::TempFolder::write(file, "x");
  testsupport::TempFolder::write(tree.path("my files/APP.BIN"), "x");
  // The path comes in quotes, as a command line would hold a name with a blank. The quotes are
  // dropped before the file is looked for.
  EXPECT_TRUE(window->setBinaryFileFromPath(true, str("\"" + file.string() + "\"")));
  EXPECT_EQ(window->get<QLabel>("lblSelectedFile")->text(), "App 1.bin");
  EXPECT_FALSE(window->get<QAbstractButton>("chkUseExistingFile")->isChecked());
  // This file exists, so its refusal comes from the upper-case extension. The next path has a good
  // extension but no file behind it.
  EXPECT_FALSE(window->setBinaryFileFromPath(true, str(tree.path("my files/APP.BIN").string())));
  EXPECT_FALSE(window->setBinaryFileFromPath(true, str(tree.path("my files/none.bin").string())));
  // Two refusals, one error box: the unknown format is reported, and the missing file adds no box
  // of its own.
  EXPECT_EQ(dialogs.texts(testsupport::RecordingDialogs::Box::Error),
            std::vector<Varnu::Str>{STR_MSG_UNKNOWN_FORMAT_FILE + Varnu::Str(u"!")});
}

// A file named in Latin-1 is taken by its bytes: the label shows them by the rule for names, and
// the path in the edit still leads to the file.
TEST_F(Window, AProgramFileNamedInLatin1IsTakenAndShownByItsBytes) {
  open();
  // The byte E9 followed by a carriage return is not valid UTF-8, so a plain conversion to text
  // would lose it. bytesToUtf16() must carry it in a form that toNativePath() can turn back.
  const auto file = tree.path("caf\xE9\r.bin");
  testsupport::TempFolder::write(file, "x");
  EXPECT_TRUE(window->setBinaryFileFromPath(false, Varnu::Str(platform::bytesToUtf16(file.string()))));
  EXPECT_EQ(window->get<QLabel>("lblSelectedFile")->text(), QStringLiteral("caf\\xE9\\x0D.bin"));
  // The label's text is for reading only and cannot be turned into a path. The edit has to survive
  // the way through QString and back, since that is where the path is taken from.
  const Varnu::Str edited = kestra::window::str(window->get<QLineEdit>("edtBinaryFile")->text());
  EXPECT_EQ(platform::toNativePath(edited), file.string());
}

TEST_F(Window, TheActionChoiceShowsItsControlsAndTheConnectionPages) {
  open();
  auto click = [&](const char* name) { window->get<QAbstractButton>(name)->click(); };
  // An upload writes to a file, so the choice among existing files goes and the path edit takes
  // its place. The start button takes its caption from the action too.
  click("optActionUpload");
  EXPECT_TRUE(hidden("chkUseExistingFile"));
  EXPECT_FALSE(hidden("edtBinaryFile"));
  EXPECT_EQ(window->get<QPushButton>("bitBtnDownload")->text().toStdString(), STR_UPLOAD.toUtf8());
  EXPECT_EQ(window->get<QTabWidget>("pgControlConnection")->currentIndex(), 0);
  click("optActionDownload");
  EXPECT_FALSE(hidden("lstExistingBinaryFile"));
  EXPECT_TRUE(hidden("edtBinaryFile"));
  // The click toggles the box, and the list of existing files gives way to the path edit.
  window->get<QAbstractButton>("chkUseExistingFile")->click();
  EXPECT_FALSE(hidden("edtBinaryFile"));
  EXPECT_TRUE(hidden("lstExistingBinaryFile"));
}

TEST_F(Window, ARemotePageTakesTheFileGroupsPlaceForTheRemoteOptions) {
  open();
  window->controls().setActivePage("pgControlConnection", 3);
  // The active page is set from code, so the handler that rearranges the groups is called by hand.
  window->pgControlConnectionChange();
  EXPECT_TRUE(hidden("grpSelectFile"));
  EXPECT_FALSE(hidden("grpRemoteDownloadOptions"));
  EXPECT_FALSE(hidden("pnlRemoteDwlSettings"));
  window->show();
  // Positions are compared next, and they are settled only after the window is shown and its
  // pending layout events are handled.
  QCoreApplication::processEvents();
  EXPECT_EQ(window->get<QWidget>("grpRemoteDownloadOptions")->pos(), window->get<QWidget>("grpSelectFile")->pos());
  window->get<QLineEdit>("edtBinaryFile_RemDwl")->setText("/x/remote.tvxb");
  // On a remote page the selected file comes from the remote edit. It need not exist for that.
  EXPECT_EQ(window->getSelectedFile(), Varnu::Str(u"/x/remote.tvxb"));
  window->controls().setActivePage("pgControlConnection", 1);
  window->pgControlConnectionChange();
  EXPECT_TRUE(hidden("lblInfoController"));
  EXPECT_FALSE(hidden("grpSelectFile"));
}

}  // namespace

namespace {

using Box = testsupport::RecordingDialogs::Box;

TEST_F(Window, SettingsSavedByOneWindowComeBackInTheNext) {
  open();
  // The product comes before the action, because a product change may itself switch the action.
  window->get<QComboBox>("cmbProductType")->setCurrentIndex(1);
  window->cmbProductTypeChange();
  window->get<QAbstractButton>("optActionUpload")->click();
  window->get<QLineEdit>("edtBinaryFile")->setText("/data/read back.tvxb");
  window->get<QLineEdit>("edtIPField1_RemDwlTCP")->setText("10");
  window->get<QComboBox>("cbPreBaud_RemDwl")->setCurrentIndex(9);
  window->get<QLineEdit>("edtNumRetry_RemDwl")->setText("7");
  window->get<QAbstractButton>("cbSaveLog_RemDwl")->setChecked(false);
  // Closing writes the settings file. The assertion below keeps the second half from running
  // against defaults when nothing was written.
  window->close();
  ASSERT_TRUE(std::filesystem::exists(tree.path("Config/Kestra.ini")));
  open();
  EXPECT_EQ(window->get<QComboBox>("cmbProductType")->currentIndex(), 1);
  EXPECT_TRUE(window->get<QAbstractButton>("optActionUpload")->isChecked());
  EXPECT_EQ(window->get<QLineEdit>("edtBinaryFile")->text(), "/data/read back.tvxb");
  // The label is not just left over: it is derived again from the restored path, whose last part
  // is "read back.tvxb".
  EXPECT_EQ(window->get<QLabel>("lblSelectedFile")->text(), "read back.tvxb");
  EXPECT_EQ(window->get<QLineEdit>("edtIPField1_RemDwlTCP")->text(), "10");
  EXPECT_EQ(window->get<QComboBox>("cbPreBaud_RemDwl")->currentText(), "115200");
  EXPECT_EQ(window->get<QLineEdit>("edtNumRetry_RemDwl")->text(), "7");
  EXPECT_FALSE(window->get<QAbstractButton>("cbSaveLog_RemDwl")->isChecked());
}

TEST_F(Window, ASettingsProductOutsideTheListFallsBackToTheFirstProductAndTheDefaults) {
  // Action=1 is there to show that the rest of the section is not applied either once the product
  // is out of range: the download action stays chosen, and no box is shown.
  testsupport::TempFolder::write(tree.path("Config/Kestra.ini"), "[SETTINGS]\r\nProductType=99\r\nAction=1\r\n");
  testsupport::RecordingDialogs dialogs;
  open();
  EXPECT_EQ(window->get<QComboBox>("cmbProductType")->currentIndex(), 0);
  EXPECT_TRUE(window->get<QAbstractButton>("optActionDownload")->isChecked());
  EXPECT_TRUE(dialogs.shown().empty());
}

// An RTU start converts the TCP page's fields too: one that the settings file holds as no number
// is named with its key, in place of the "not managed" box.
TEST_F(Window, AnRtuStartNamesASettingThatIsNoNumber) {
  // Connection=2 opens the tab with index 2, the RTU page. The bad port belongs to the TCP page
  // and is still held as text until a start converts it.
  testsupport::TempFolder::write(tree.path("Config/Kestra.ini"),
                                 "[SETTINGS]\r\nProductType=1\r\nConnection=2\r\nRemDwlTCP_Port=abc\r\n");
  testsupport::RecordingDialogs dialogs;
  open();
  ASSERT_EQ(window->get<QTabWidget>("pgControlConnection")->currentIndex(), 2);
  window->get<QAbstractButton>("spGetDeviceData_RemDwl")->click();
  // The recorder was in place before the window opened, so the count also proves that merely
  // loading "abc" brings no box.
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_EQ(dialogs.shown()[0].box, Box::Error);
  EXPECT_EQ(dialogs.shown()[0].text.toUtf8(), "The setting RemDwlTCP_Port is not a number: \"abc\"!");
}

TEST_F(Window, WithoutACatalogueTheWindowOpensAndACommandLineIsRefused) {
  std::filesystem::remove(tree.path("Config/hwconfig.xml"));
  // Set up before open(), because the missing catalogue is reported while the window is built. The
  // count below therefore spans both the opening and the refused command line.
  testsupport::RecordingDialogs dialogs;
  open();
  EXPECT_EQ(window->get<QComboBox>("cmbProductType")->count(), 0);
  EXPECT_TRUE(window->get<QAbstractButton>("optActionDownload")->isChecked());
  EXPECT_FALSE(window->parseCommandLine({str("ORVO-210"), str("COM1"), str("/x/app.bin"), str("-d")}));
  ASSERT_EQ(dialogs.shown().size(), 1u) << "only the catalogue's own error box";
  EXPECT_EQ(dialogs.shown()[0].box, Box::Error);
}

TEST_F(Window, ACommandLineSetsTheControlsAsFarAsItGets) {
  open();
  const auto file = tree.path("app.tvxb");
  testsupport::TempFolder::write(file, "x");
  const QString product = window->get<QComboBox>("cmbProductType")->itemText(1);
  // Ticked first, so that finding it unticked at the end shows the command line cleared it.
  window->get<QAbstractButton>("chbShowReportAfterDwl")->setChecked(true);
  // The product is given in lower case and still matches entry 1. The port is what gets the line
  // refused, yet the product and the "-DE" action have been applied by then and are not rolled
  // back.
  EXPECT_FALSE(window->parseCommandLine({str(product.toLower().toStdString()), str("NOPORT"), str(file.string()), str("-DE")}));
  EXPECT_EQ(window->get<QComboBox>("cmbProductType")->currentIndex(), 1);
  EXPECT_TRUE(window->get<QAbstractButton>("optActionDownloadORMA")->isChecked());
  EXPECT_FALSE(window->get<QAbstractButton>("chbShowReportAfterDwl")->isChecked());
}

// With a display the refused line's window opens as it always did; the reason is no longer lost.
TEST_F(Window, ARefusedCommandLineIsLoggedAndShownInTheStatusLine) {
  testsupport::TempProgramLog programLog;
  open();
  // The returned reason is the one source for all three places: the caller, the status line and
  // the log, which puts "Command line refused: " in front.
  const Str refusal = kestra::window::applyCommandLine(*window, {str("NO-SUCH"), str("COM1"), str("/x/app.bin"), str("-d")});
  EXPECT_EQ(refusal, Str(u"Product \"NO-SUCH\" is not in the catalogue"));
  EXPECT_EQ(window->get<QLabel>("lblPhaseMessage")->text(), kestra::window::qt(refusal));
  EXPECT_TRUE(ctrljettest::logged(programLog, "Command line refused: " + refusal.toUtf8()));
  // A refused line must leave the window to the user, so the unattended mode is not entered.
  EXPECT_FALSE(window->unattendedRun);
}

TEST_F(Window, TheComListsOfferTheBoundPortsAndARefreshKeepsTheTypedOne) {
  // The port has to be bound before open(), which fills the lists.
  testsupport::ScopedRegistry ports("[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\nCOM7 = \"/dev/null\"\n");
  open();
  auto* box = window->get<QComboBox>("cmbSelectComPort");
  EXPECT_GE(box->findText("COM7"), 0);
  EXPECT_TRUE(box->currentText().isEmpty()) << "no entry chosen without a settings file";
  box->setEditText("com7");
  window->get<QAbstractButton>("btnRefreshCOMlist")->click();
  // The refresh looks the typed text up without regard to case and takes the list's spelling, so
  // "com7" becomes "COM7".
  EXPECT_EQ(box->currentText(), "COM7");
  box->setEditText("COM99");
  window->get<QAbstractButton>("btnRefreshCOMlist")->click();
  // A typed port that the new list lacks is not kept; the first entry is chosen in its place.
  EXPECT_EQ(box->currentIndex(), 0);
}

}  // namespace

namespace {

// One enabled product per download mode and Ethernet flag, named "M<mode>E<flag>".
std::string modeCatalogue() {
  std::string products;
  // Four modes times two flags give eight products, M0E0 to M3E1. The description holds its line
  // breaks as character references, which the XML reader turns into "a\nb\n", the memo text
  // expected further down.
  for (int mode = 0; mode < 4; ++mode)
    for (int eth = 0; eth < 2; ++eth)
      products += "<PRODUCT><NAME>P</NAME><TAVRIX_NAME>M" + std::to_string(mode) + "E" + std::to_string(eth) +
                  "</TAVRIX_NAME><DESC>a&#10;b&#10;</DESC><ETHERNET>" + std::to_string(eth) +
                  "</ETHERNET><ENABLE_SW>1</ENABLE_SW><PROCESSOR><Name>X</Name><DownloadMode>" +
                  std::to_string(mode) + "</DownloadMode></PROCESSOR></PRODUCT>";
  return "<HWCONFIG><CURRENTVERSION>13.0</CURRENTVERSION><PRODUCTS>" + products + "</PRODUCTS></HWCONFIG>";
}

// One row of the table below. It is filled by position, so a new flag or a changed order must be
// carried into every row.
struct ModeCase {
  const char* product;
  int level;
  const char* action;
  // What the product choice shows or enables.
  bool web, rtuTab, tcpTab, uploadPanel, port, report, retry, flash, programMode;
};

TEST_F(Window, TheProductChoiceFollowsModeEthernetAndLevel) {
  testsupport::TempFolder::write(tree.path("Config/hwconfig.xml"), modeCatalogue());
  // Read by column: the port belongs to modes 0 and 1, the report to 2 and 3, the flash check to
  // 1. The web action needs Ethernet, yet M3E1 has none. The RTU tab needs mode 2 with a download,
  // and the TCP tab Ethernet as well. M2E1 with an upload shows the upload panel at level 2 but
  // not at level 1, and the retry label at both.
  const std::vector<ModeCase> cases{
      {"M0E0", 0, "optActionDownload", false, false, false, false, true, false, false, false, false},
      {"M1E0", 1, "optActionDownload", false, false, false, false, true, false, false, true, true},
      {"M1E1", 0, "optActionDownload", true, false, false, false, true, false, false, true, false},
      {"M2E0", 1, "optActionDownload", false, true, false, false, false, true, true, false, false},
      {"M2E1", 0, "optActionDownload", true, true, true, false, false, true, false, false, false},
      {"M2E1", 2, "optActionUpload", true, false, false, true, false, true, true, false, false},
      {"M2E1", 1, "optActionUpload", true, false, false, false, false, true, true, false, false},
      {"M3E1", 2, "optActionDownload", false, false, false, false, false, true, true, false, false},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(std::string(c.product) + " level " + std::to_string(c.level) + " " + c.action);
    // The level is appended as the eighth digit of the dword, so it must stay a single digit. The
    // entry is made anew for each case, before the window that reads it opens.
    testsupport::ScopedRegistry level("[HKEY_CURRENT_USER\\Software\\Tavrix\\Kestra]\noperation = dword:0000000" +
                                      std::to_string(c.level) + "\n");
    open();
    // Checked before the product changes, because the product handler decides by the action chosen
    // at that moment.
    window->get<QAbstractButton>(c.action)->setChecked(true);
    auto* combo = window->get<QComboBox>("cmbProductType");
    combo->setCurrentIndex(combo->findText(c.product));
    window->cmbProductTypeChange();
    auto& controls = window->controls();
    EXPECT_EQ(!hidden("optActionDownload_WEB"), c.web);
    EXPECT_EQ(controls.tabShown("tbsRemoteDownloadConnection"), c.rtuTab);
    EXPECT_EQ(controls.tabShown("tbsRemoteDownloadConnection_TCP"), c.tcpTab);
    EXPECT_FALSE(controls.tabShown("tbsRemoteConnection_OLD"));
    EXPECT_EQ(!hidden("pnUploadTarget"), c.uploadPanel);
    EXPECT_EQ(window->get<QWidget>("cmbSelectComPort")->isEnabled(), c.port);
    EXPECT_EQ(window->get<QWidget>("btnRefreshCOMlist")->isEnabled(), c.port);
    EXPECT_EQ(window->get<QWidget>("chkFullDownload")->isEnabled(), c.port);
    EXPECT_EQ(window->get<QWidget>("chbShowReportAfterDwl")->isEnabled(), c.report);
    EXPECT_EQ(!hidden("lblRetryCnt"), c.retry);
    EXPECT_EQ(window->get<QWidget>("chkCheckFlashAfterDownload")->isEnabled(), c.flash);
    EXPECT_EQ(!hidden("grpProgramMode"), c.programMode);
    // With the program mode group hidden the user could not undo another choice, so the automatic
    // mode must be the checked one.
    if (!c.programMode) {
      EXPECT_TRUE(window->get<QAbstractButton>("optPrgModeAuto")->isChecked());
    }
    auto* memo = window->get<QPlainTextEdit>("memoDescription");
    EXPECT_EQ(memo->toPlainText(), "a\nb\n");
    EXPECT_EQ(memo->textCursor().position(), 0);
  }
}

TEST_F(Window, AProductWithoutTheWebActionTakesTheDownloadActionInstead) {
  testsupport::TempFolder::write(tree.path("Config/hwconfig.xml"), modeCatalogue());
  open();
  auto* combo = window->get<QComboBox>("cmbProductType");
  // M2E1 offers the web action and M3E1 does not, although both have Ethernet. Moving from one to
  // the other leaves a checked action that is about to be hidden.
  combo->setCurrentIndex(combo->findText("M2E1"));
  window->cmbProductTypeChange();
  window->get<QAbstractButton>("optActionDownload_WEB")->click();
  combo->setCurrentIndex(combo->findText("M3E1"));
  window->cmbProductTypeChange();
  EXPECT_TRUE(window->get<QAbstractButton>("optActionDownload")->isChecked());
  EXPECT_TRUE(hidden("optActionDownload_WEB"));
}

TEST_F(Window, TheFileListKeepsPathOrderWithTheVersionFolders) {
  open();
  const Product product = window->getSelectedProduct();
  auto* list = window->get<QTreeWidget>("lstExistingBinaryFile");
  // Without rows the loop would check nothing, and paths[0] below would be out of range.
  ASSERT_GT(list->topLevelItemCount(), 0);
  QStringList paths;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    EXPECT_EQ(list->topLevelItem(i)->text(0).toStdString(), product.displayName.toUtf8());
    paths << list->topLevelItem(i)->text(2);
    // Column 2 must hold a plain path with forward slashes and no step upwards, which also makes
    // the comparison of the sorted order meaningful.
    EXPECT_FALSE(paths.back().contains(u'\\') || paths.back().contains(QStringLiteral("/.."))) << paths.back().toStdString();
  }
  QStringList sorted = paths;
  sorted.sort();
  EXPECT_EQ(paths, sorted);
  list->setCurrentItem(list->topLevelItem(0));
  window->lstExistingBinaryFileClick();
  // The label shows the tail of the row's path, so it is compared by its ending.
  EXPECT_TRUE(paths[0].endsWith(window->get<QLabel>("lblSelectedFile")->text()));
}

// A program file in the product's folder whose name holds a line break and markup: its row shows
// the name by the one rule for names, and choosing the row chooses the file itself.
TEST_F(Window, TheFileListShowsANameByTheRuleAndChoosesTheFileItself) {
  // The name holds a real line feed. The file is written before the window opens and the product
  // is chosen, as that is when the list is filled.
  const std::filesystem::path file = tree.path("Products/Orvo210/V1.1.0/a\nkestra <br>.bin");
  testsupport::TempFolder::write(file, "x");
  open();
  auto* products = window->get<QComboBox>("cmbProductType");
  products->setCurrentIndex(products->findText(QStringLiteral("ORVO-210")));
  window->cmbProductTypeChange();
  auto* list = window->get<QTreeWidget>("lstExistingBinaryFile");
  // Searches column 2 for the four visible characters \x0A, not for a line feed. A row that showed
  // the raw name would not be found.
  const QList<QTreeWidgetItem*> rows = list->findItems(QStringLiteral("\\x0A"), Qt::MatchContains, 2);
  ASSERT_EQ(rows.size(), 1);
  EXPECT_TRUE(rows[0]->text(2).endsWith(QStringLiteral("/a\\x0Akestra <br>.bin"))) << rows[0]->text(2).toStdString();
  // Tool tips may be read as rich text. Turned back from HTML the tip must equal the row's text;
  // an unescaped <br> would come out as a line break.
  EXPECT_EQ(QTextDocumentFragment::fromHtml(rows[0]->toolTip(2)).toPlainText(), rows[0]->text(2)) << "no markup";
  list->setCurrentItem(rows[0]);
  window->lstExistingBinaryFileClick();
  // The chosen file has the real line feed again, so it cannot have been taken from the text of
  // the row.
  EXPECT_EQ(window->getSelectedFile().toUtf8(), file.string());
}

}  // namespace

namespace {

TEST_F(Window, AWindowShorterThanItsContentScrollsAndWidensByTheScrollBar) {
  open();
  auto* content = window->findChild<QScrollArea*>()->widget();
  EXPECT_LE(content->height(), 700) << "the design height shows everything";
  // 300 is too low for the content, so a vertical scroll bar appears and the width grows from 565
  // to 580. The minimum stays at 565, which leaves room to narrow back once the height is enough.
  window->resize(window->width(), 300);
  window->show();
  QCoreApplication::processEvents();
  EXPECT_EQ(window->width(), 580);
  EXPECT_EQ(window->minimumWidth(), 565);
  EXPECT_EQ(window->maximumWidth(), 580);
  window->resize(window->width(), 700);
  // The width is corrected in answer to the resize, so pending events have to be handled before it
  // is read.
  QCoreApplication::processEvents();
  EXPECT_EQ(window->width(), 565) << "tall again, the window narrows back";
}

}  // namespace

namespace {

TEST_F(Window, ClosingAWindowThatWasNeverShownEndsTheLoop) {
  open();
  bool timedOut = false;
  // Ends the loop after ten seconds if closing does not, so a failure shows up as timedOut and not
  // as a test that hangs.
  QTimer safety;
  safety.setSingleShot(true);
  QObject::connect(&safety, &QTimer::timeout, [&] {
    timedOut = true;
    QCoreApplication::quit();
  });
  safety.start(10000);
  // Runs once the loop has started. A close() before exec() would ask a loop to end that is not
  // yet running, and exec() would then wait for the timer above.
  QTimer::singleShot(0, window.get(), [this] { window->close(); });
  QApplication::exec();
  EXPECT_FALSE(timedOut);
}

}  // namespace

namespace {

// A user who answers every file dialog with the scripted choice and remembers what was asked.
class ScriptedFileDialogs : public testsupport::RecordingDialogs {
 public:
  // Gives the same answer on each call until the test changes it. An empty optional stands for a
  // cancelled dialog.
  std::optional<Varnu::FileChoice> openFile(const Varnu::FileRequest& request) override {
    asked.push_back(request);
    return answer;
  }
  // A folder that the test has not set stands for a cancel, as this call has no optional to
  // return.
  Varnu::Str chooseFolder(const Varnu::Str& title, const Varnu::Str& initial) override {
    folderAsked = {title, initial};
    return folder;
  }
  std::optional<Varnu::FileChoice> answer;
  std::vector<Varnu::FileRequest> asked;
  Varnu::Str folder;
  std::pair<Varnu::Str, Varnu::Str> folderAsked;
};

TEST_F(Window, TheProgramDialogStartsInTheProductsFolderAndAddsTheFiltersExtension) {
  ScriptedFileDialogs user;
  open();
  // Switches from the list of existing files to the path edit, which the open button fills.
  window->get<QAbstractButton>("chkUseExistingFile")->click();
  // The name has no extension, and 3 picks the third pair of the filter, *.bin. So "/data/app"
  // arrives in the edit as "/data/app.bin".
  user.answer = Varnu::FileChoice{str("/data/app"), 3};
  window->get<QAbstractButton>("btnOpenBinaryFile")->click();
  ASSERT_EQ(user.asked.size(), 1u);
  EXPECT_EQ(user.asked[0].initialFolder.toUtf8(), tree.path("Products").string() + "/");
  EXPECT_EQ(user.asked[0].filter.toUtf8(), window->controls().filter("openDlg").toStdString());
  EXPECT_EQ(window->get<QLineEdit>("edtBinaryFile")->text(), "/data/app.bin");
  EXPECT_EQ(window->get<QLabel>("lblSelectedFile")->text(), "app.bin");
  user.answer.reset();
  window->get<QAbstractButton>("btnOpenBinaryFile")->click();
  // With a file already chosen the dialog starts from it: its folder, with the closing slash, and
  // its name are passed apart.
  EXPECT_EQ(user.asked[1].initialFolder, Varnu::Str(u"/data/"));
  EXPECT_EQ(user.asked[1].fileName, Varnu::Str(u"app.bin"));
  EXPECT_EQ(window->get<QLineEdit>("edtBinaryFile")->text(), "/data/app.bin") << "a cancel changes nothing";
}

TEST_F(Window, TheWebSiteFolderDialogOpensOnTheFolderAndACancelKeepsIt) {
  ScriptedFileDialogs user;
  open();
  window->get<QAbstractButton>("optActionDownload_WEB")->setChecked(true);
  window->get<QLineEdit>("edtWebSiteDir")->setText("/srv/site");
  // No folder is scripted yet, so this first click is the cancel. The folder in the edit is passed
  // on as the starting point and stays.
  window->get<QAbstractButton>("btnWebSiteDir")->click();
  EXPECT_EQ(user.folderAsked.second, Varnu::Str(u"/srv/site"));
  EXPECT_EQ(window->get<QLineEdit>("edtWebSiteDir")->text(), "/srv/site");
  user.folder = str("/srv/other");
  window->get<QAbstractButton>("btnWebSiteDir")->click();
  EXPECT_EQ(window->get<QLineEdit>("edtWebSiteDir")->text(), "/srv/other");
}

TEST_F(Window, TheRemoteFileDialogFiltersByTheDownloadTarget) {
  ScriptedFileDialogs user;
  open();
  // Target 2 takes .tvxe files, so the dialog offers that one pair and not the longer filter of
  // the local page.
  window->get<QComboBox>("cbDownload_RemDwl")->setCurrentIndex(2);
  user.answer = Varnu::FileChoice{str("/p/pages.tvxe"), 1};
  window->get<QAbstractButton>("btnBinaryFile_RemDwl")->click();
  ASSERT_EQ(user.asked.size(), 1u);
  EXPECT_EQ(user.asked[0].filter, Varnu::Str(u"Tavrix ORMA File (*.tvxe)|*.tvxe"));
  // The answer already carries the extension of its filter, and it is not added a second time.
  EXPECT_EQ(window->get<QLineEdit>("edtBinaryFile_RemDwl")->text(), "/p/pages.tvxe");
  EXPECT_EQ(window->get<QLabel>("lblSelectedFile")->text(), "pages.tvxe");
}

}  // namespace
