// Jobs that could not give the controller what was asked, against the simulated controller on a
// pty: each ends in error with its text before the job's port opens, and the controller's flash
// and the user's files are as they were.
#include <filesystem>
#include <fstream>

#include "ctrlJet/support/OnController.h"
#include "platform/Utf8.h"
#include "support/SqliteCli.h"
#include "support/TempFolder.h"
#include "texts/LanguageDB.h"

namespace ctrljettest {
namespace {

using Varnu::CTRLJET::DwlOutcome;
using Varnu::CTRLJET::DwlStatus;

const JobParameters Mode0Blocks{{u"DownloadMode", u"0"}, {u"BIROMRate", u"9600"}, {u"KernelRate", u"57600"},
                                {u"InitRam", u"0x8000"},  {u"TimeActiveReset", u"10"}, {u"FlashBaseAddr", u"0x10000"},
                                {u"FlashBlocks", u"2"},   {u"From0", u"0"},           {u"Length0", u"300"},
                                {u"From1", u"0x1000"},    {u"Length1", u"300"},       {u"UseEraseChip", u"1"},
                                {u"EraseChipTimeout", u"3000"}};

// Two regions of 1 KiB in the simulated flash, every key as the catalogue writes it.
const JobParameters Mode1Regions{{u"DownloadMode", u"1"},    {u"PrgModeNumLine", u"1"}, {u"BIROMRate", u"9600"},
                                 {u"KernelRate", u"57600"},  {u"InitRam", u"0x0300"},   {u"FlashBaseAddr", u"0x10000"},
                                 {u"MinFLASH", u"0x10000"},  {u"MaxFLASH", u"0x10400"}, {u"MinFLASH1", u"0x11000"},
                                 {u"MaxFLASH1", u"0x11400"}, {u"MinFLASH2", u"0"},      {u"MaxFLASH2", u"0"}};
const JobParameters NoRegions{{u"MinFLASH", u"0"}, {u"MaxFLASH", u"0"}, {u"MinFLASH1", u"0"}, {u"MaxFLASH1", u"0"}};

JobParameters with(JobParameters params, const JobParameters& changes) {
  for (const auto& [key, value] : changes) params[key] = value;
  return params;
}

struct Unsound {
  const char* name;
  int profileMode;
  JobParameters params;
  int32_t operation;
  size_t programSize;
  size_t pagesSize;
  int32_t uploadTarget;
  const char16_t* text;  // {program}: where the user's program file is
};

void PrintTo(const Unsound& u, std::ostream* out) { *out << u.name; }

class NothingDoneIsNoSuccess : public OnController, public ::testing::WithParamInterface<Unsound> {
 protected:
  // The second image is the pages in mode 2 and the RAM kernel in the boot-ROM modes.
  DwlStatus run(const Unsound& u) {
    const bVect secondImage = u.profileMode == 2 ? image(u.pagesSize) : bVect(64, 0x5A);
    return runJob(u.params, u.operation, ComName, image(u.programSize), secondImage, u.uploadTarget);
  }
  bVect wholeFlash() { return flash(0x10000, 0x8000); }

  testsupport::TempFolder folder;
};

TEST_P(NothingDoneIsNoSuccess, EndsInErrorWithItsTextAndLeavesTheControllerAlone) {
  const Unsound& u = GetParam();
  ctrlsim::Profile profile;
  profile.downloadMode = u.profileMode;
  profile.flashFill = 0x00;
  start(profile);
  const std::filesystem::path userFile = folder.path() / "program.bin";
  std::ofstream(userFile, std::ios::binary) << "the user's program";
  Unsound row = u;
  row.params[u"prgPath"].fromUtf8(userFile.string().c_str(), -1);
  const bVect before = wholeFlash();

  Str text(u.text);
  if (const size_t at = text.find(u"{program}"); at != Str::npos) text.replace(at, 9, row.params[u"prgPath"]);
  DwlStatus end = run(row);
  EXPECT_EQ(end.dwlJobState, 3);
  EXPECT_EQ(end.outcome, DwlOutcome::Failure);
  EXPECT_EQ(end.dwlResultText, text);
  EXPECT_EQ(end.dwlPhaseText, Str(u"Finished: ") + text);
  EXPECT_EQ(wholeFlash(), before);
  EXPECT_TRUE(sideChannel()->events().empty()) << "no line was driven";
  EXPECT_TRUE(sideChannel()->settingsLog().empty()) << "the port never opened";
  std::ifstream in(userFile, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's program");
}

// Items of the same fault: an image the flash cannot hold, nothing to write, nowhere to write it,
// an operation the controller has no road for.
INSTANTIATE_TEST_SUITE_P(
    Table, NothingDoneIsNoSuccess,
    ::testing::Values(
        Unsound{"Mode0ImageLongerThanTheBlocks", 0, Mode0Blocks, 0, 601, 0, 0,
                u"Maximum file size exceeded! \"{program}\": The program has 601 bytes, the product's flash holds 600."},
        Unsound{"Mode0EmptyImage", 0, Mode0Blocks, 0, 0, 0, 0, u"The program file is empty: nothing to download!"},
        Unsound{"Mode1EmptyImage", 1, {{u"DownloadMode", u"1"}, {u"MinFLASH", u"0x10000"}, {u"MaxFLASH", u"0x18000"}}, 0, 0, 0, 0,
                u"The program file is empty: nothing to download!"},
        Unsound{"Mode1ImageLongerThanTheRegions", 1, Mode1Regions, 0, 2049, 0, 0,
                u"Maximum file size exceeded! \"{program}\": The program has 2049 bytes, the product's flash holds 2048."},
        Unsound{"Mode1NoFlashRegions", 1, with(Mode1Regions, NoRegions), 0, 300, 0, 0,
                u"The product has no flash blocks to write the program into!"},
        Unsound{"Mode0EmptyImageAsPagesDownload", 0, Mode0Blocks, 2, 0, 0, 0, u"The program file is empty: nothing to download!"},
        Unsound{"Mode0NoFlashBlocks", 0, with(Mode0Blocks, {{u"FlashBlocks", u"0"}}), 0, 300, 0, 0,
                u"The product has no flash blocks to write the program into!"},
        Unsound{"Mode2EmptyProgram", 2, {{u"DownloadMode", u"2"}}, 0, 0, 300, 0, u"The program file is empty: nothing to download!"},
        // Refused before the port recovery, which would release the controller's drive.
        Unsound{"Mode3EmptyImage", 3, {{u"DownloadMode", u"3"}}, 0, 0, 0, 0, u"The program file is empty: nothing to download!"},
        Unsound{"Mode2PagesDownloadWithoutPages", 2, {{u"DownloadMode", u"2"}}, 2, 300, 0, 0, u"The ORMA pages file is missing or empty: nothing to download!"},
        Unsound{"WebAreaInMode0", 0, Mode0Blocks, 3, 0, 0, 0, u"This controller has no web area!"},
        Unsound{"WebAreaWithoutEthernet", 2, {{u"DownloadMode", u"2"}, {u"Ethernet", u"0"}}, 3, 0, 0, 0,
                u"This controller has no web area!"},
        Unsound{"UnknownDownloadMode", 0, with(Mode0Blocks, {{u"DownloadMode", u"5"}}), 0, 300, 0, 0,
                u"Download mode 5 is not supported!"},
        Unsound{"UploadOfNothing", 2, {{u"DownloadMode", u"2"}}, 1, 0, 0, 3,
                u"Nothing to upload: choose the program, the pages or both!"}),
    [](const auto& info) { return std::string(info.param.name); });

// The refusal speaks the interface language through the shipped database, its number in place; a
// database without the text's key gives the English text, never the key.
TEST_F(NothingDoneIsNoSuccess, SaysWhyInTheInterfaceLanguage) {
  testsupport::sqliteCli(folder.path() / "Old.db",
                         "CREATE TABLE Translation (IdString TEXT PRIMARY KEY, Eng TEXT, Ita TEXT, Ger TEXT, Fre TEXT,"
                         " Rus TEXT, Spa TEXT, Por TEXT);");
  const struct {
    std::filesystem::path database;
    const char16_t* text;
  } cases[] = {
      {KESTRA_BINARY_DIR "/stage/Language/Language.db", u"La modalità di download 5 non è supportata!"},
      {folder.path() / "Old.db", u"Download mode 5 is not supported!"},
  };
  ctrlsim::Profile profile;
  profile.downloadMode = 0;
  start(profile);
  for (const auto& c : cases) {
    ASSERT_TRUE(std::filesystem::exists(c.database)) << c.database;
    Varnu::createLanguageDB(1, Str(platform::utf8ToUtf16(c.database.string())), Str(u"Ita"));
    DwlStatus end = run(Unsound{"UnknownDownloadMode", 0, with(Mode0Blocks, {{u"DownloadMode", u"5"}}), 0, 300, 0, 0, c.text});
    Varnu::destroyLanguageDB();
    EXPECT_EQ(end.outcome, DwlOutcome::Failure) << c.database;
    EXPECT_EQ(end.dwlResultText, Str(c.text)) << c.database;
  }
}

class ExactFit : public OnController {};

// The refusal counts bytes, not blocks: an image that fills the blocks to the byte is written.
TEST_F(ExactFit, AnImageThatFillsTheBlocksExactlyIsWritten) {
  ctrlsim::Profile profile;
  profile.downloadMode = 0;
  profile.flashFill = 0x00;
  start(profile);
  const bVect program = image(600);
  DwlStatus end = runJob(Mode0Blocks, 0, ComName, program, bVect(64, 0x5A));
  EXPECT_EQ(end.dwlJobState, 2) << end.dwlResultText.toUtf8();
  EXPECT_EQ(flash(0x10000, 300), bVect(program.begin(), program.begin() + 300));
  EXPECT_EQ(flash(0x11000, 300), bVect(program.begin() + 300, program.end()));
}

}  // namespace
}  // namespace ctrljettest
