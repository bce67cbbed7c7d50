// The remote job start: the map, the constructor's arguments, the job log's bytes, the
// download's files and refusals, and the status flags a start clears.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "app/AppTestSupport.h"
#include "app/FileChecks.h"
#include "app/RemoteJobStart.h"
#include "ctrlJet/remote/RemoteStatus.h"
#include "platform/Clock.h"
#include "support/ShippedTranslations.h"
#include "texts/LanguageDB.h"

using Varnu::Str;
using Varnu::CTRLJET::remoteStatus;

namespace {

// Holds one request and one set of services that each test adjusts before calling start(). The
// clock is fixed, so the stamps in the job log can be compared byte for byte, and saves counts how
// often a start stored the settings.
class RemoteStartTest : public ::testing::Test {
 protected:
  RemoteStartTest() {
    // std::tm counts years from 1900 and months from 0, so 126 and 11 mean December 2026.
    // JobLogBytes expects this moment as 2026/12/12 09:30:05.
    std::tm wall{};
    wall.tm_year = 126;
    wall.tm_mon = 11;
    wall.tm_mday = 12;
    wall.tm_hour = 9;
    wall.tm_min = 30;
    wall.tm_sec = 5;
    clock.setLocalTime(wall);
    platform::setClock(&clock);
    request.executablePath = folder.file("kestra");
    // Lower case on purpose: the job must carry the port as COM4.
    request.comPortText = u"com4";
    request.binaryFile = folder.file("app.shr");
    services.saveSettings = [this] { ++saves; };
    services.readFile = readSentFile;
  }
  // The destructor's body runs before the members are destroyed, so the platform no longer points
  // at clock when it goes away.
  ~RemoteStartTest() override { platform::setClock(nullptr); }

  // Each call builds a new list of one product, while request keeps what earlier calls in the same
  // test set. The default processor text allows 4 bytes of pages, exactly the length of the "PAGE"
  // content used below.
  RemoteStart start(int operation, const std::string& processor = "<DimFlashORMA>4</DimFlashORMA>") {
    request.operation = operation;
    ProductList list = apptest::productList({{"P", 2, true, true, processor}});
    return startRemoteDwlOp(list, request, services);
  }
  std::string log() const { return testsupport::TempFolder::read(folder.temp / "kestra_RemoteDownload.log"); }

  platform::VirtualClock clock;
  apptest::Folder folder;
  RemoteStartRequest request;
  RemoteStartServices services;
  int saves = 0;
};

TEST_F(RemoteStartTest, TcpArgumentsAndMap) {
  request.connectionKind = 1;
  // The third and fourth values are passed on as they are, but the second is an index: 4 becomes
  // 19200 baud here and 9 becomes 115200 in the post settings. The addresses 5 and 6 must not turn
  // up in the job, because a TCP start takes 17 and 18 from the uid fields.
  request.pre = {u"5", 4, 1, 1};
  request.post = {u"6", 9, 0, 0};
  request.tcpPre = {{u"10", u"0", u"0", u"7"}, u"1502", u"17"};
  // The empty third part is neither filled in nor refused: the four parts are just joined with
  // dots, which gives 10.0..8 in the map.
  request.tcpPost = {{u"10", u"0", u"", u"8"}, u"2502", u"18"};
  request.numRegister = u"64";
  request.numRetry = u"5";
  // Without a log the parameter saveLogFile is 0 and no file appears, yet the map still carries
  // the log's name.
  request.saveLog = false;
  const RemoteStart started = start(4);
  ASSERT_TRUE(started.outcome.job);
  const RemoteJobRequest& job = *started.outcome.job;
  EXPECT_EQ(job.connectionKind, 1);
  EXPECT_EQ(job.comPort, Str(u"COM4"));
  EXPECT_EQ(job.address, 17);
  EXPECT_EQ(job.baudRate, 19200);
  EXPECT_EQ(job.parity, 1);
  EXPECT_EQ(job.stopBits, 1);
  EXPECT_EQ(job.ipAddress, Str(u"10.0.0.7"));
  EXPECT_EQ(job.tcpPort, 1502);
  EXPECT_TRUE(job.programImage.empty());
  EXPECT_TRUE(job.pagesImage.empty());
  EXPECT_EQ(job.operation, 4);
  EXPECT_EQ(job.target, 0);
  // The map is compared as a whole, so a key added to or dropped from an operation 4 start fails
  // the test as well as a changed value.
  const JobParameters expected{
      {u"ProtectionMode", u"0"},     {u"numRetry", u"5"},           {u"numRegister", u"64"},
      {u"automaticUnlockPar", u"1"}, {u"saveLogFile", u"0"},        {u"logFileName", folder.file("kestra_RemoteDownload.log")},
      {u"post_mbAddress", u"18"},    {u"post_BaudRate", u"115200"}, {u"post_Parity", u"0"},
      {u"post_StopBits", u"0"},      {u"post_ipAddress", u"10.0..8"}, {u"post_tcpPort", u"2502"},
  };
  EXPECT_EQ(job.parameters, expected);
  EXPECT_TRUE(started.hideSelectedFile);
  EXPECT_FALSE(started.deviceDataLabel);
  EXPECT_FALSE(folder.has("kestra_RemoteDownload.log"));
  EXPECT_EQ(saves, 1);
}

TEST_F(RemoteStartTest, RtuUsesThePreAddress) {
  // The connection kind stays at its default here, so the address comes from pre and not from the
  // TCP uid. The post address was not touched and arrives as its default, 1.
  request.pre.address = u"9";
  const RemoteStart started = start(1);
  ASSERT_TRUE(started.outcome.job);
  EXPECT_EQ(started.outcome.job->address, 9);
  EXPECT_EQ(started.outcome.job->parameters.at(u"post_mbAddress"), Str(u"1"));
  EXPECT_EQ(started.deviceDataLabel, Str(u"---"));
}

// An RTU start reads the TCP page too: a field of either page that is no number (a settings file
// edited by hand) refuses the start with its settings key and its text.
TEST_F(RemoteStartTest, AFieldThatIsNoNumberIsNamedByItsSettingsKey) {
  // The pointers lead into the fixture's request, so a value written through them is what the next
  // start() sends.
  const std::pair<Str*, const char*> fields[] = {
      {&request.numRetry, "RemDwl_NumRetry"},        {&request.numRegister, "RemDwl_NumReg"},
      {&request.pre.address, "RemDwl_PreAddr"},      {&request.post.address, "RemDwl_PostAddr"},
      {&request.tcpPre.port, "RemDwlTCP_Port"},      {&request.tcpPre.uid, "RemDwlTCP_UID"},
      {&request.tcpPost.port, "RemDwlTCP_PostPort"}, {&request.tcpPost.uid, "RemDwlTCP_PostUID"},
  };
  for (const auto& [text, key] : fields) {
    for (const char16_t* value : {u"abc", u""}) {
      // The good value is put back right after the start, so that exactly one field is wrong in
      // each pass. Otherwise a later pass could be refused because of an earlier field, and the
      // key in the text would not match.
      const Str kept = *text;
      *text = value;
      const RemoteStart refused = start(1);
      *text = kept;
      ASSERT_TRUE(refused.outcome.refusal) << key;
      EXPECT_EQ(refused.outcome.refusal->box, BoxKind::error);
      EXPECT_EQ(refused.outcome.refusal->text, Str(u"The setting ") + Str(key) + Str(u" is not a number: \"") + Str(value) + Str(u"\"!"));
      EXPECT_FALSE(refused.outcome.job);
    }
  }
}

TEST_F(RemoteStartTest, TheNamedFieldReadsInEachLanguage) {
  request.tcpPre.port = u"abc";
  const testsupport::TextRow<int> rows[] = {
      {0, u"The setting RemDwlTCP_Port is not a number: \"abc\"!", "STR_MSG_SETTING_NOT_A_NUMBER"}};
  // If a start is not refused, the lambda returns an empty text, which fails the comparison
  // instead of reading an empty optional.
  testsupport::expectEachLanguage(rows, [this](int) {
    const RemoteStart refused = start(1);
    return refused.outcome.refusal ? refused.outcome.refusal->text : Str();
  });
  Varnu::createLanguageDB(1, testsupport::shippedLanguageDatabase(), Str("Ger"));
  const RemoteStart refused = start(1);
  // The database is destroyed before the ASSERT, because a failed ASSERT leaves the test at once
  // and would otherwise leave German texts in place for the tests that follow.
  Varnu::destroyLanguageDB();
  ASSERT_TRUE(refused.outcome.refusal);
  EXPECT_EQ(refused.outcome.refusal->text, Str(u"Die Einstellung RemDwlTCP_Port ist keine Zahl: \"abc\"!"));
}

TEST_F(RemoteStartTest, JobLogBytes) {
  // All three starts append to one file. Each writes a banner and a stamped action; the download
  // adds its target and the unlock choice under the same banner, each with its own stamp.
  start(5);
  start(2);
  // The request names app.shr, but target 1 reads app.tvxb: the start puts the target's extension
  // on the chosen name.
  folder.touch("app.tvxb", "P");
  request.downloadTarget = 1;
  start(0);
  const std::string banner = "\r\n" + std::string(72, '*') + "\r\n";
  // The line break stands before each entry and not after it, so the log ends without one.
  const std::string stamp = "\r\n2026/12/12 09:30:05\t\t";
  EXPECT_EQ(log(), banner + stamp + "Action: Project Info" + banner + stamp + "Action: Device status" + banner + stamp +
                       "Action: Download" + stamp + "Target: 1" + stamp + "Automatic unlock: Yes");
}

TEST_F(RemoteStartTest, TargetsAndTheirFiles) {
  folder.touch("app.tvxe", "PAGE");
  // Target 2 needs the pages file alone: no app.tvxb exists yet, and the start still gives a job.
  // Automatic unlock is off for it, in the map and in the log.
  request.downloadTarget = 2;
  const RemoteStart pages = start(0);
  ASSERT_TRUE(pages.outcome.job);
  EXPECT_EQ(pages.outcome.job->pagesImage, bVect({'P', 'A', 'G', 'E'}));
  EXPECT_TRUE(pages.outcome.job->programImage.empty());
  EXPECT_EQ(pages.outcome.job->parameters.at(u"automaticUnlockPar"), Str(u"0"));
  EXPECT_EQ(pages.outcome.job->parameters.at(u"downloadFileName"), Str(u"app"));
  EXPECT_EQ(pages.outcome.job->parameters.at(u"ProgramPassword"), Str(u"-1"));
  EXPECT_NE(log().find("Automatic unlock: No"), std::string::npos);

  // The only file in the folder is app.tvxe, which does not help a program download.
  request.downloadTarget = 1;
  const RemoteStart noProgram = start(0);
  ASSERT_TRUE(noProgram.outcome.refusal);
  EXPECT_EQ(noProgram.outcome.refusal->text, Str(u"File not found!\nSelect an existing file."));
  EXPECT_EQ(noProgram.outcome.refusal->box, BoxKind::error);

  folder.touch("app.tvxb", "PROG");
  // With the pages file gone, target 1 still starts, but target 0 is refused, since it sends both
  // images and needs both files.
  std::filesystem::remove(folder.temp / "app.tvxe");
  const RemoteStart program = start(0);
  ASSERT_TRUE(program.outcome.job);
  EXPECT_EQ(program.outcome.job->target, 1);
  EXPECT_TRUE(program.outcome.job->pagesImage.empty());
  request.downloadTarget = 0;
  EXPECT_EQ(start(0).outcome.refusal->text, Str(u"File not found!\nSelect an existing file."));
}

TEST_F(RemoteStartTest, PagesSizeAndUnreadableFiles) {
  folder.touch("app.tvxb", "PROG");
  folder.touch("app.tvxe", "PAGE");
  // The limit is inclusive: the 4 bytes of "PAGE" pass with DimFlashORMA 4 and are refused with 3.
  EXPECT_TRUE(start(0, "<DimFlashORMA>4</DimFlashORMA>").outcome.job);
  EXPECT_EQ(start(0, "<DimFlashORMA>3</DimFlashORMA>").outcome.refusal->text,
            Str(u"The size of the ORMA file is too large for the selected controller \"") + folder.file("app.tvxe") +
                Str(u"\": 4 bytes, more than the 3 bytes allowed!"));
  using Fault = platform::RegularFile::Fault;
  // The program reads without a fault, so the refusal can come from the pages file only. Its text
  // ends with the system's message for EACCES.
  services.readFile = [](const Str& path, std::uint64_t) {
    if (path.find(u".tvxe") != Str::npos) return platform::RegularFile{Fault::unreadable, EACCES, {}, 0};
    return platform::RegularFile{Fault::none, 0, {1}, 0};
  };
  EXPECT_EQ(start(0).outcome.refusal->text,
            Str(u"Cannot read ORMA pages file \"") + folder.file("app.tvxe") + Str(u"\": Permission denied!"));
  // A pipe named like the program: the start says what it is, and never waits on it.
  services.readFile = readSentFile;
  // mkfifo fails if the name is already taken, so the regular file has to go first.
  std::filesystem::remove(folder.temp / "app.tvxb");
  // A plain open of a pipe for reading blocks until a writer comes, and there is none here: a
  // start that opened it that way would hang the test.
  ASSERT_EQ(::mkfifo((folder.temp / "app.tvxb").c_str(), 0600), 0);
  EXPECT_EQ(start(0).outcome.refusal->text, Str(u"Cannot read program \"") + folder.file("app.tvxb") +
                                                Str(u"\": not a regular file (a folder, a pipe, a device)!"));
}

// The window's thread reads the images: a disk image picked by mistake is refused by its size,
// never read into memory (the program held to the largest flash, the pages to the product's pages
// area), and an empty file would send nothing.
TEST_F(RemoteStartTest, EachImageWithinItsLimitAndNotEmpty) {
  // Checks the limit that the start passes for each extension, then hands over to the real reader,
  // so the refusals below come from files on disk. The 4 is the pages area in start()'s default
  // processor text.
  services.readFile = [](const Str& path, std::uint64_t limit) {
    EXPECT_EQ(limit, extensionOf(path) == u".tvxb" ? LargestImageBytes : 4u) << path.toUtf8();
    return readSentFile(path, limit);
  };
  // 5 GiB is 5368709120 bytes, which does not fit in 32 bits. A size cut to 32 bits would show up
  // as 1073741824 in the refusal.
  const std::uint64_t disk = std::uint64_t{5} << 30;
  struct Case {
    std::uint64_t programBytes;
    std::uint64_t pagesBytes;
    std::u16string refusal;
  };
  const Case cases[] = {
      {4, 4, u""},
      {disk, 4, u"Cannot read program \"{tvxb}\": 5368709120 bytes, more than the 67108864 bytes allowed!"},
      {0, 4, u"Cannot read program \"{tvxb}\": the file is empty!"},
      {4, 0, u"Cannot read ORMA pages file \"{tvxe}\": the file is empty!"},
      {4, disk,
       u"The size of the ORMA file is too large for the selected controller \"{tvxe}\": 5368709120 bytes, more than "
       u"the 4 bytes allowed!"},
  };
  for (const Case& c : cases) {
    for (const auto& [name, bytes] : {std::pair{"app.tvxb", c.programBytes}, std::pair{"app.tvxe", c.pagesBytes}}) {
      folder.touch(name, "");
      // Growing a file this way writes no data, so on a file system with sparse files the 5 GiB
      // take next to no space.
      std::filesystem::resize_file(folder.temp / name, bytes);
    }
    Str expected(c.refusal);
    // The temporary folder differs from run to run, so the table holds placeholders and the full
    // paths go in here.
    expected.replaceAll(u"{tvxb}", folder.file("app.tvxb")).replaceAll(u"{tvxe}", folder.file("app.tvxe"));
    SCOPED_TRACE(expected.toUtf8());
    const RemoteStart outcome = start(0);
    // An empty expected text means that no refusal may come, and the next check then demands a
    // job: each case ends in exactly one of the two.
    EXPECT_EQ(outcome.outcome.refusal ? outcome.outcome.refusal->text : Str(), expected);
    EXPECT_EQ(outcome.outcome.job.has_value(), expected.empty());
  }
}

TEST_F(RemoteStartTest, ProgramPasswordAtExactlyTheEnableByte) {
  // 505 bytes make index 504 the last one, so the image is just long enough to hold the enable
  // byte. The four FF bytes at 492 to 495 come out as the password -1, and the 7 at 504 as the
  // enable password.
  bVect image(505, 0);
  image[492] = 0xFF;
  image[493] = 0xFF;
  image[494] = 0xFF;
  image[495] = 0xFF;
  image[504] = 7;
  folder.touch("app.tvxb", std::string(image.begin(), image.end()));
  folder.touch("app.tvxe", "PAGE");
  const std::string protectedProcessor = "<ProtectionMode>1</ProtectionMode><DimFlashORMA>4</DimFlashORMA>";
  const RemoteStart both = start(0, protectedProcessor);
  ASSERT_TRUE(both.outcome.job);
  EXPECT_EQ(both.outcome.job->parameters.at(u"ProgramPassword"), Str(u"-1"));
  EXPECT_EQ(both.outcome.job->parameters.at(u"ProgramEnablePassword"), Str(u"7"));
  EXPECT_EQ(both.outcome.job->parameters.at(u"ProtectionMode"), Str(u"0"));
  // One byte shorter, the image ends at index 503. The enable password then falls back to 0, and
  // the start must neither read past the end nor be refused.
  folder.touch("app.tvxb", std::string(image.begin(), image.begin() + 504));
  EXPECT_EQ(start(0, protectedProcessor).outcome.job->parameters.at(u"ProgramEnablePassword"), Str(u"0"));
}

TEST_F(RemoteStartTest, StatusFlagsAStartClears) {
  // remoteStatus() is shared by the whole process, so what one start cleared stays cleared. Every
  // flag and text is raised again before each start, to show what that start alone changes.
  auto raise = [] {
    remoteStatus().setUnlockSent(true);
    remoteStatus().setUnlockEnabled(true);
    remoteStatus().setRebootEnabled(true);
    remoteStatus().setProjectInfoText(u"Project");
    remoteStatus().setDeviceStatusText(u"RUN");
  };
  raise();
  // Operation 4 takes back the sent mark but leaves both buttons' flags as they were.
  start(4);
  auto status = remoteStatus().snapshot();
  EXPECT_FALSE(status.remoteUnlockSent);
  EXPECT_TRUE(status.remoteUnlockEnabled);
  EXPECT_TRUE(status.remoteRebootEnabled);
  raise();
  // Operation 2 clears the unlock flag only, and operation 3 below clears the reboot flag only.
  start(2);
  EXPECT_FALSE(remoteStatus().snapshot().remoteUnlockEnabled);
  EXPECT_TRUE(remoteStatus().snapshot().remoteRebootEnabled);
  raise();
  start(3);
  EXPECT_TRUE(remoteStatus().snapshot().remoteUnlockEnabled);
  EXPECT_FALSE(remoteStatus().snapshot().remoteRebootEnabled);
  raise();
  // The download gets both images, so that it is not refused for a missing file.
  folder.touch("app.tvxb", "P");
  folder.touch("app.tvxe", "P");
  // A download clears both flags and resets the texts, each in its own way: the project info
  // becomes "---" and the device status becomes empty.
  start(0);
  status = remoteStatus().snapshot();
  EXPECT_FALSE(status.remoteUnlockEnabled);
  EXPECT_FALSE(status.remoteRebootEnabled);
  EXPECT_EQ(status.remoteProjectInfoText, Str(u"---"));
  EXPECT_EQ(status.remoteDeviceStatusText, Str());
}

}  // namespace
