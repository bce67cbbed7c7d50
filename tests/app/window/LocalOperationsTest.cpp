// Every local operation a user starts from the window, each against the simulated controller of
// its shipped product: what lands in the controller (or in the read-back file), the Info box that
// ends it, and the idle window afterwards; and a controller fault that ends a job in error.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <gtest/gtest.h>

#include <fstream>

#include "WindowTestSupport.h"
#include "ctrlJet/local/DwlStatus.h"

namespace {

using Box = testsupport::RecordingDialogs::Box;
using windowtest::fileBytes;

// Looks into the controller after the job, with the install tree the window read its files from.
using Look = void (*)(ctrlsim::Controller& controller, const windowtest::InstallTree& tree);

struct Operation {
  const char* name = "";
  const char* product = "";
  const char* profile = "";  // in tools/ctrlsim/profiles
  const char* action = "";   // the action's radio button
  const char* file = "";     // what edtBinaryFile names, in the install tree
  const char* button = "";
  const char* result = "";  // the start of the Info box's text
  // At operation level 2, which offers the upload target: the program alone.
  bool levelTwo = false;
  const char16_t* password = nullptr;  // what the user answers when the job asks for one
  void (*prepare)(ctrlsim::Controller& controller) = nullptr;
  Look lands = nullptr;
};

void PrintTo(const Operation& operation, std::ostream* out) { *out << operation.name; }

class LocalOperations : public windowtest::JobWindow, public ::testing::Test {
 protected:
  LocalOperations() : JobWindow("COM61", localRealBelowMs) {}

  // The user's choices: product, action, file and, for the web action, the shipped web site.
  void choose(const Operation& operation) {
    openLocalWindow(QString::fromUtf8(operation.product));
    window->get<QAbstractButton>(operation.action)->setChecked(true);
    window->get<QAbstractButton>("chkUseExistingFile")->setChecked(false);
    window->get<QLineEdit>("edtBinaryFile")->setText(QString::fromStdString(tree.path(operation.file).string()));
    const std::string site = tree.path("Products/Tessa5E/WebSite").string();
    window->get<QLineEdit>("edtWebSiteDir")->setText(QString::fromStdString(site));
  }

  bool idle() const { return inputsRestored() && Varnu::CTRLJET::dwlStatus().snapshot().dwlJobState == 0; }
  int progress() const { return window->get<QProgressBar>("progressBar")->value(); }
};

class EachLocalOperation : public LocalOperations, public ::testing::WithParamInterface<Operation> {};

TEST_P(EachLocalOperation, LandsInTheControllerAndEndsInItsInfoBoxWithTheWindowIdle) {
  const Operation& operation = GetParam();
  if (operation.levelTwo)
    std::ofstream(registry.path(), std::ios::app) << "[HKEY_CURRENT_USER\\Software\\Tavrix\\Kestra]\n"
                                                  << "operation = dword:00000002\n";
  startOnPty(operation.profile);
  if (operation.prepare) (*sim)->inspect(operation.prepare);
  choose(operation);
  if (operation.levelTwo) window->get<QAbstractButton>("rbReadOnlyTVXB")->setChecked(true);
  if (operation.password) dialogs.answerInput(Varnu::Str(operation.password));
  window->get<QAbstractButton>(operation.button)->click();
  EXPECT_FALSE(window->get<QWidget>("grpSelectProduct")->isEnabled()) << "busy while the job runs";
  ASSERT_TRUE(waitForEnd());
  const auto shown = dialogs.shown();
  ASSERT_EQ(shown.size(), operation.password ? 2u : 1u);
  if (operation.password) {
    EXPECT_EQ(shown.front().box, Box::InputBox);
  }
  EXPECT_EQ(shown.back().box, Box::InfoBox);
  EXPECT_EQ(shown.back().text.toUtf8().rfind(operation.result, 0), 0u) << shown.back().text.toUtf8();
  EXPECT_TRUE(idle());
  EXPECT_EQ(progress(), 1000);
  (*sim)->inspect([&](ctrlsim::Controller& controller) { operation.lands(controller, tree); });
}

const char* const tessaProgram = "Products/Tessa5E/V2.4.0/tessa5e_app.tvxb";
const char* const tessaPages = "Products/Tessa5E/V2.4.0/tessa5e_app.tvxe";

const Operation operations[] = {
    {.name = "ModeOneDownload",
     .product = "ORVO-320",
     .profile = "orvo320.ini",
     .action = "optActionDownload",
     .file = "Products/Orvo320/V3.0.0/orvo320_app.bin",
     .button = "bitBtnDownload",
     .result = "Download OK!",
     // The image fills the first flash region and goes on in the second.
     .lands = [](ctrlsim::Controller& controller, const windowtest::InstallTree& tree) {
       bVect flash = controller.flash().read(0x4000, 0x1000);
       const bVect upper = controller.flash().read(0x8000, 0x800);
       flash.insert(flash.end(), upper.begin(), upper.end());
       EXPECT_EQ(flash, fileBytes(tree.path("Products/Orvo320/V3.0.0/orvo320_app.bin")));
     }},
    {.name = "ModeTwoDownload",
     .product = "TESSA-5E",
     .profile = "tessa5e.ini",
     .action = "optActionDownload",
     .file = tessaProgram,
     .button = "bitBtnDownload",
     .result = "Download OK!",
     .lands = [](ctrlsim::Controller& controller, const windowtest::InstallTree& tree) {
       EXPECT_EQ(controller.storage().program, fileBytes(tree.path(tessaProgram)));
       EXPECT_EQ(controller.storage().pages, fileBytes(tree.path(tessaPages)));
     }},
    {.name = "PagesDownload",
     .product = "TESSA-5E",
     .profile = "tessa5e.ini",
     .action = "optActionDownloadORMA",
     .file = tessaProgram,
     .button = "bitBtnDownload",
     .result = "Download OK!",
     .lands = [](ctrlsim::Controller& controller, const windowtest::InstallTree& tree) {
       EXPECT_EQ(controller.storage().pages, fileBytes(tree.path(tessaPages)));
       EXPECT_EQ(controller.storage().program, fileBytes(tree.path("Products/Tessa5E/V2.3.0/tessa5e_app.tvxb")))
           << "the program stays";
     }},
    {.name = "ModeThreeDownload",
     .product = "LUMEN-8",
     .profile = "lumen8.ini",
     .action = "optActionDownload",
     .file = "Products/Lumen8/V1.0.0/lumen8_fw.shr",
     .button = "bitBtnDownload",
     .result = "Download OK!",
     .lands = [](ctrlsim::Controller& controller, const windowtest::InstallTree& tree) {
       EXPECT_EQ(controller.storage().program, fileBytes(tree.path("Products/Lumen8/V1.0.0/lumen8_fw.shr")));
     }},
    // Without level 2 the pages would be read back too.
    {.name = "UploadOfTheProgramAtLevelTwo",
     .product = "TESSA-5E",
     .profile = "tessa5e.ini",
     .action = "optActionUpload",
     .file = "readback.tvxb",
     .button = "bitBtnDownload",
     .result = "Upload OK!",
     .levelTwo = true,
     .password = u"1234",
     .lands = [](ctrlsim::Controller& controller, const windowtest::InstallTree& tree) {
       EXPECT_EQ(fileBytes(tree.path("readback.tvxb")), controller.storage().program);
       EXPECT_FALSE(std::filesystem::exists(tree.path("readback.tvxe"))) << "no pages read";
     }},
    {.name = "WebSite",
     .product = "TESSA-5E",
     .profile = "tessa5e.ini",
     .action = "optActionDownload_WEB",
     .file = tessaProgram,
     .button = "bitBtnDownload",
     .result = "Download OK!",
     .lands = [](ctrlsim::Controller& controller, const windowtest::InstallTree& tree) {
       const std::map<std::string, bVect> site{
           {"index.htm", fileBytes(tree.path("Products/Tessa5E/WebSite/index.htm"))},
           {"style.css", fileBytes(tree.path("Products/Tessa5E/WebSite/style.css"))}};
       EXPECT_EQ(controller.storage().webArea, site);
     }},
    {.name = "WebAreaErase",
     .product = "TESSA-5E",
     .profile = "tessa5e.ini",
     .action = "optActionDownload_WEB",
     .file = tessaProgram,
     .button = "bitBtnFormat_WEB",
     .result = "Erase OK!",
     .prepare = [](ctrlsim::Controller& controller) { controller.storage().webArea["old.htm"] = {'<', '>'}; },
     .lands = [](ctrlsim::Controller& controller, const windowtest::InstallTree&) {
       EXPECT_TRUE(controller.storage().webArea.empty());
     }},
};

INSTANTIATE_TEST_SUITE_P(Shipped, EachLocalOperation, ::testing::ValuesIn(operations),
                         [](const ::testing::TestParamInfo<Operation>& info) { return std::string(info.param.name); });

// The kernel answers the chip erase with a failure: the job ends in error, and says that the
// flash may have lost its program.
TEST_F(LocalOperations, AControllerFaultEndsInOneInfoBoxWithTheProgressAtZero) {
  startOnPty("orvo210.ini", {"kernel-status=1,times=always"});
  choose({.product = "ORVO-210", .action = "optActionDownload", .file = "Products/Orvo210/V1.1.0/orvo210_app.bin"});
  window->get<QAbstractButton>("bitBtnDownload")->click();
  ASSERT_TRUE(waitForEnd());
  // The poll has stopped at the end, so no tick comes later: what it still had posted is handled here.
  QCoreApplication::processEvents();
  ASSERT_EQ(dialogs.shown().size(), 1u) << "no second box after the end";
  EXPECT_EQ(dialogs.shown()[0].box, Box::InfoBox);
  EXPECT_EQ(dialogs.shown()[0].text,
            Varnu::Str(u"Cannot erase chip!\nThe controller may hold an incomplete program: download it again!"));
  EXPECT_TRUE(idle());
  EXPECT_EQ(progress(), 0);
}

}  // namespace
