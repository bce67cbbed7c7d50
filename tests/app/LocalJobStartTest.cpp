// The local job start: every refusal in its order with its text, the images it reads, and what
// the job is given.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "app/AppTestSupport.h"
#include "app/LocalJobStart.h"
#include "framework/Excpt.h"
#include "support/RecordingDialogs.h"
#include "support/ShippedTranslations.h"

using Varnu::Str;
using Varnu::CTRLJET::WebFiles;
using testsupport::RecordingDialogs;

namespace {

// Products of each download mode; the kernel lies beside the executable's folder.
const std::string kKernel = "<Kernel>..\\Kernels\\k.bin</Kernel><KernelRate>115200</KernelRate>";

class LocalStartTest : public ::testing::Test {
 protected:
  LocalStartTest() {
    std::filesystem::create_directories(folder.temp / "bin");
    std::filesystem::create_directories(folder.temp / "Kernels");
    folder.touch("Kernels/k.bin", "KERNEL");
    request.exeDir = folder.file("bin/");
    request.comPortText = u"com3";
    services.saveSettings = [this] { ++saves; };
    services.readFile = [this](const Str& path, std::uint64_t limit) {
      reads.push_back(path);
      return readSentFile(path, limit);
    };
    services.countConnectedDevices = [this] {
      ++counts;
      return devices;
    };
  }

  LocalStart start(int mode, int operation, const std::string& processor = "") {
    ProductList list = apptest::productList({{"P", mode, ethernet, true, processor + kKernel, "<WEBSITE_DIM>100</WEBSITE_DIM>"}});
    request.options.operation = operation;
    return startDwlOp(list, request, services);
  }

  void expectRefusal(const LocalStart& outcome, BoxKind box, const char16_t* text) {
    ASSERT_TRUE(outcome.refusal);
    EXPECT_FALSE(outcome.job);
    EXPECT_EQ(outcome.refusal->box, box);
    EXPECT_EQ(outcome.refusal->text, Str(text));
  }

  apptest::Folder folder;
  LocalStartRequest request;
  LocalStartServices services;
  RecordingDialogs dialogs;
  std::vector<Str> reads;
  int saves = 0;
  int counts = 0;
  int devices = 1;
  bool ethernet = true;
};

TEST_F(LocalStartTest, TargetAndExtensionRefusals) {
  request.options.selectedPath = folder.file("missing.bin");
  expectRefusal(start(0, 0), BoxKind::error, u"File not found!\nSelect an existing file.");
  expectRefusal(start(0, 2), BoxKind::error, u"File not found!\nSelect an existing file.");
  request.options.selectedPath = u"   ";
  expectRefusal(start(0, 1), BoxKind::error, u"Empty file name!\nInput a destination file name.");
  request.options.selectedPath = folder.touch("app.BIN");
  expectRefusal(start(0, 0), BoxKind::error, u"File extension not compatible!\nUse only BIN or TVXB files.");
  request.options.selectedPath = folder.touch("app.bin");
  expectRefusal(start(3, 0), BoxKind::error, u"File extension not compatible!\nUse only SHR image files.");
  EXPECT_EQ(saves, 5);
  EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(LocalStartTest, OverwriteQuestion) {
  request.options.selectedPath = folder.touch("old.txt");
  const LocalStart cancelled = start(0, 1);
  EXPECT_FALSE(cancelled.refusal);
  EXPECT_FALSE(cancelled.job);
  EXPECT_EQ(dialogs.texts(RecordingDialogs::Box::Question), std::vector<Str>{u"File already existing, overwrite it?"});
  dialogs.answerQuestions(true);
  expectRefusal(start(0, 1), BoxKind::error, u"File extension not compatible!\nUse only BIN or TVXB files.");
  request.options.selectedPath = folder.touch("old.tvxb");
  const LocalStart upload = start(0, 1);
  ASSERT_TRUE(upload.job);
  EXPECT_EQ(upload.job->secondImage, bVect({'K', 'E', 'R', 'N', 'E', 'L'}));
  EXPECT_TRUE(upload.job->programImage.empty());
}

TEST_F(LocalStartTest, KernelMissingEvenForAnUpload) {
  std::filesystem::remove(folder.temp / "Kernels" / "k.bin");
  const Str refusal = Str(u"Cannot read kernel \"") + folder.path + Str(u"Kernels/k.bin\": no such file!");
  request.options.selectedPath = folder.file("new.tvxb");
  expectRefusal(start(1, 1), BoxKind::infoBox, refusal.c_str());
  request.options.selectedPath = folder.touch("app.tvxb");
  expectRefusal(start(0, 0), BoxKind::infoBox, refusal.c_str());
}

// A path that leads to something else than a file is no missing file: the refusal names it and
// says what it is. A pipe would have held the start for ever.
TEST_F(LocalStartTest, AProgramOrPagesThatAreNoFileAreNamed) {
  const Str notRegular = u"\": not a regular file (a folder, a pipe, a device)!";
  std::filesystem::create_directory(folder.temp / "folder.bin");
  ASSERT_EQ(::mkfifo((folder.temp / "fifo.bin").c_str(), 0600), 0);
  for (const char* program : {"folder.bin", "fifo.bin"}) {
    request.options.selectedPath = folder.file(program);
    expectRefusal(start(0, 0), BoxKind::infoBox, (Str(u"Cannot read program \"") + request.options.selectedPath + notRegular).c_str());
  }
  request.options.selectedPath = folder.touch("app.tvxb", "PROGRAM");
  ASSERT_EQ(::mkfifo((folder.temp / "app.tvxe").c_str(), 0600), 0);
  for (int op : {0, 2}) {
    expectRefusal(start(2, op, "<DimFlashORMA>4</DimFlashORMA>"), BoxKind::infoBox,
                  (Str(u"Cannot read ORMA pages file \"") + folder.file("app.tvxe") + notRegular).c_str());
  }
  EXPECT_TRUE(dialogs.shown().empty()) << "no warning that the pages are missing: they are not";
}

// A file far larger than any flash is a wrong choice: refused by its size, never read into memory.
TEST_F(LocalStartTest, AProgramLargerThanAnyFlashIsRefusedUnread) {
  request.options.selectedPath = folder.touch("disk.bin");
  std::filesystem::resize_file(folder.temp / "disk.bin", std::uintmax_t{5} << 30);
  expectRefusal(start(0, 0), BoxKind::error,
                (Str(u"Cannot read program \"") + request.options.selectedPath +
                 Str(u"\": 5368709120 bytes, more than the 67108864 bytes allowed!")).c_str());
}

// The kernel goes to the boot ROM before anything else: one that could not be whole is refused
// before the port is opened, named as the kernel, never as the program. It must fit the 16-bit
// addresses from where the boot ROM loads it (InitRam 0x4000 leaves 49152 bytes).
TEST_F(LocalStartTest, TheKernelIsCheckedAsTheProgramIs) {
  namespace fs = std::filesystem;
  request.options.selectedPath = folder.touch("app.bin", "PROGRAM");
  const fs::path kernel = folder.temp / "Kernels" / "k.bin";
  const Str head = Str(u"Cannot read kernel \"") + folder.file("Kernels/k.bin") + Str(u"\": ");
  struct Case {
    const char* name;
    std::function<void()> make;
    BoxKind box;
    std::u16string reason;
  };
  const Case cases[] = {
      {"empty", [&] { testsupport::TempFolder::write(kernel, ""); }, BoxKind::error, u"the file is empty!"},
      {"past the address space", [&] { fs::resize_file(kernel, 49153); }, BoxKind::error,
       u"49153 bytes, more than the 49152 bytes allowed!"},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(kernel.c_str(), 0600), 0); }, BoxKind::infoBox,
       u"not a regular file (a folder, a pipe, a device)!"},
      {"a link that leads nowhere", [&] { fs::create_symlink(folder.temp / "gone.bin", kernel); }, BoxKind::infoBox,
       u"a link that leads nowhere!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(kernel);
    if (c.box == BoxKind::error) testsupport::TempFolder::write(kernel, "KERNEL");
    c.make();
    reads.clear();
    expectRefusal(start(1, 0, "<InitRam>0x4000</InitRam>"), c.box, (head + Str(c.reason)).c_str());
    EXPECT_EQ(reads.size(), 1u) << "refused before the program is read";
  }
  fs::remove(kernel);
  testsupport::TempFolder::write(kernel, "");
  fs::resize_file(kernel, 49152);
  const LocalStart filled = start(1, 0, "<InitRam>0x4000</InitRam>");
  ASSERT_TRUE(filled.job);
  EXPECT_EQ(filled.job->secondImage.size(), 49152u);
}

TEST_F(LocalStartTest, PagesFileOfModeTwo) {
  request.options.selectedPath = folder.touch("app.tvxb", "PROGRAM");
  const LocalStart withoutPages = start(2, 0, "<DimFlashORMA>4</DimFlashORMA>");
  EXPECT_EQ(dialogs.shown(), (std::vector<RecordingDialogs::Shown>{{RecordingDialogs::Box::Warning, u"Cannot read ORMA pages file!"}}));
  ASSERT_TRUE(withoutPages.job);
  EXPECT_TRUE(withoutPages.job->secondImage.empty());
  EXPECT_EQ(withoutPages.job->programImage, bVect({'P', 'R', 'O', 'G', 'R', 'A', 'M'}));

  folder.touch("app.tvxe", "PAGE");
  const LocalStart exact = start(2, 2, "<DimFlashORMA>4</DimFlashORMA>");
  ASSERT_TRUE(exact.job);
  EXPECT_EQ(exact.job->secondImage, bVect({'P', 'A', 'G', 'E'}));
  EXPECT_EQ(exact.job->operation, 2);
  expectRefusal(start(2, 0, "<DimFlashORMA>3</DimFlashORMA>"), BoxKind::error,
                (Str(u"The size of the ORMA file is too large for the selected controller \"") +
                 folder.file("app.tvxe") + Str(u"\": 4 bytes, more than the 3 bytes allowed!")).c_str());

  reads.clear();
  request.options.selectedPath = folder.file("read-back.tvxb");
  const LocalStart upload = start(2, 1, "<DimFlashORMA>3</DimFlashORMA>");
  ASSERT_TRUE(upload.job);
  EXPECT_TRUE(reads.empty());
}

// Only a pages file that is not there at all lets the program go alone, after the warning. One
// whose name is there but leads nowhere, or that is empty, is a mistake to mend; and a pages
// download needs its pages, whatever the job would say later.
TEST_F(LocalStartTest, APagesFileThatIsThereMustBeWhole) {
  request.options.selectedPath = folder.touch("app.tvxb", "PROGRAM");
  const std::filesystem::path pages = folder.temp / "app.tvxe";
  const Str head = Str(u"Cannot read ORMA pages file \"") + folder.file("app.tvxe") + Str(u"\": ");
  struct Case {
    const char* name;
    std::function<void()> make;
    int operation;
    BoxKind box;
    std::u16string reason;
  };
  const Case cases[] = {
      {"a link that leads nowhere, -d", [&] { std::filesystem::create_symlink(folder.temp / "gone.tvxe", pages); }, 0,
       BoxKind::infoBox, u"a link that leads nowhere!"},
      {"a link that leads nowhere, -de", [&] { std::filesystem::create_symlink(folder.temp / "gone.tvxe", pages); }, 2,
       BoxKind::infoBox, u"a link that leads nowhere!"},
      {"empty, -d", [&] { testsupport::TempFolder::write(pages, ""); }, 0, BoxKind::error, u"the file is empty!"},
      {"empty, -de", [&] { testsupport::TempFolder::write(pages, ""); }, 2, BoxKind::error, u"the file is empty!"},
      {"not there, -de", [] {}, 2, BoxKind::infoBox, u"no such file!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(pages);
    c.make();
    expectRefusal(start(2, c.operation, "<DimFlashORMA>4</DimFlashORMA>"), c.box, (head + Str(c.reason)).c_str());
  }
  EXPECT_TRUE(dialogs.shown().empty()) << "no warning that the pages are missing where they are needed";
}

// Modes 0, 1 and 3 would write the pages file as the program; the catalogue's pages size says
// whether the product has pages at all, whatever its mode.
TEST_F(LocalStartTest, PagesDownloadNeedsAPagesAreaInTheCatalogue) {
  request.options.selectedPath = folder.touch("pages.bin", "PAGES");
  folder.touch("pages.tvxe", "PAGE");
  struct Case {
    int mode;
    std::string processor;
  };
  for (const Case& c : {Case{0, ""}, Case{1, ""}, Case{3, ""}, Case{2, "<DimFlashORMA>0</DimFlashORMA>"}}) {
    SCOPED_TRACE(c.mode);
    reads.clear();
    expectRefusal(start(c.mode, 2, c.processor), BoxKind::error, u"This controller has no area for display pages!");
    EXPECT_TRUE(reads.empty()) << "refused before the kernel or the pages are read";
  }
  EXPECT_TRUE(start(0, 0).job) << "the program download of the same product";
  EXPECT_TRUE(start(2, 2, "<DimFlashORMA>4</DimFlashORMA>").job);
  EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(LocalStartTest, DeviceCountOnlyInInteractiveTerminalModes) {
  request.options.selectedPath = folder.touch("app.shr");
  devices = 2;
  expectRefusal(start(3, 0), BoxKind::error,
                u"The system has detected more than one connected device, keep connected only the selected device and retry.");
  EXPECT_EQ(counts, 1);
  request.options.selectedPath = folder.touch("app.bin");
  EXPECT_TRUE(start(0, 0).job);
  EXPECT_TRUE(start(1, 0).job);
  EXPECT_EQ(counts, 1);
  request.options.unattendedRun = true;
  EXPECT_TRUE(start(2, 0).job);
  EXPECT_EQ(counts, 1);
}

TEST_F(LocalStartTest, ExceptionsBecomeInfoBoxes) {
  services.saveSettings = [] { throw Varnu::Excpt("f", "g", 1, u"Cannot create file x. No space left", false); };
  expectRefusal(start(0, 4), BoxKind::infoBox, u"Cannot create file x. No space left");
  services.saveSettings = [] { throw 42; };
  expectRefusal(start(0, 4), BoxKind::infoBox, u"STR_MSG_EXCEPTION_NOT_MANAGED");
  services.saveSettings = [] {};
  const LocalStart noProduct = startDwlOp(ProductList{}, request, services);
  expectRefusal(noProduct, BoxKind::infoBox, u"Select a product!");
}

// Without a language database the box shows the key itself; the shipped one has its text.
TEST(NotManagedText, ReadsInEachLanguageOfTheShippedDatabase) {
  const testsupport::TextRow<int> rows[] = {
      {0, u"Unexpected error: the job was not started!", "STR_MSG_EXCEPTION_NOT_MANAGED"}};
  testsupport::expectEachLanguage(rows, [](int) { return notManagedText(); });
}

TEST_F(LocalStartTest, WhatTheJobIsGiven) {
  request.options.selectedPath = folder.touch("app.tvxb", std::string(120000, 'x'));
  request.options.userProgramMode = 2;
  request.reportRequested = true;
  request.showReportAfterDwl = true;
  request.uploadTarget = {true, true, false};
  request.level = 2;
  const LocalStart download = start(0, 0, "<TimeActiveReset>2000</TimeActiveReset>");
  ASSERT_TRUE(download.job);
  const LocalJobRequest& job = *download.job;
  EXPECT_EQ(job.comPort, Str(u"COM3"));
  EXPECT_EQ(job.programImage.size(), 120000u);
  EXPECT_EQ(job.estimateSeconds, 22);
  EXPECT_TRUE(job.reportRequested);
  EXPECT_TRUE(job.showReport);
  EXPECT_EQ(job.uploadTarget, 0);
  EXPECT_EQ(job.parameters.at(u"UserProgramMode"), Str(u"2"));
  EXPECT_EQ(job.parameters.at(u"prgPath"), request.options.selectedPath);

  request.options.selectedPath = folder.file("read-back.tvxb");
  ASSERT_TRUE(start(2, 1).job);
  EXPECT_EQ(start(2, 1).job->uploadTarget, 1);
  request.level = 1;
  EXPECT_EQ(start(2, 1).job->uploadTarget, 0);

  const LocalStart info = start(0, 4);
  ASSERT_TRUE(info.job);
  EXPECT_TRUE(info.job->programImage.empty());
  EXPECT_TRUE(info.job->secondImage.empty());
  EXPECT_FALSE(info.job->reportRequested);
  EXPECT_EQ(info.job->estimateSeconds, 9);
}

TEST_F(LocalStartTest, WebSite) {
  request.options.webSingleFile = false;
  request.webSiteDir = folder.file("missing-site");
  const LocalStart missing = start(2, 3);
  expectRefusal(missing, BoxKind::error, u"The selected folder/file does not exists!");
  EXPECT_TRUE(missing.refusal->webCheck);
  // A file named as the folder is there: the refusal says what it is.
  request.webSiteDir = folder.touch("page.htm");
  expectRefusal(start(2, 3), BoxKind::error,
                (Str(u"Cannot read web-site folder \"") + request.webSiteDir + Str(u"\": Not a directory!")).c_str());

  request.webSiteDir = folder.file("site");
  std::filesystem::create_directory(folder.temp / "site");
  folder.touch("site/index.htm", std::string(101, 'x'));
  expectRefusal(start(2, 3), BoxKind::error,
                (Str(u"The folder exceeds the maximum allowed size \"") + request.webSiteDir +
                 Str(u"\": 101 bytes, more than the 100 bytes allowed!")).c_str());
  folder.touch("site/index.htm", std::string(100, 'x'));
  folder.touch("site/" + std::string(25, 'n'), "");
  expectRefusal(start(2, 3), BoxKind::error,
                (Str(u"Cannot send web-site file \"") + folder.file("site/" + std::string(25, 'n')) +
                 Str(u"\": the name is longer than the 24 characters the controller's web area holds!")).c_str());
  std::filesystem::remove(folder.temp / "site" / std::string(25, 'n'));
  const LocalStart site = start(2, 3);
  ASSERT_TRUE(site.job);
  EXPECT_EQ(site.job->webFiles, (WebFiles{{u"index.htm", bVect(100, 'x')}}));
  EXPECT_TRUE(site.job->programImage.empty());

  // The path reaches the file whatever its script: it is never narrowed to one byte a letter.
  request.options.webSingleFile = true;
  std::filesystem::create_directory(folder.temp / "\xD1\x81\xD0\xB0\xD0\xB9\xD1\x82");
  request.webSiteFile = folder.touch("\xD1\x81\xD0\xB0\xD0\xB9\xD1\x82/page.htm", "page");
  const LocalStart single = start(2, 3);
  ASSERT_TRUE(single.job);
  EXPECT_EQ(single.job->webFiles, (WebFiles{{u"page.htm", bVect{'p', 'a', 'g', 'e'}}}));
  EXPECT_EQ(single.job->parameters.at(u"DwlSingleFile_WEB"), Str(u"1"));
  EXPECT_EQ(single.job->estimateSeconds, 9);

  request.options.eraseOnly = true;
  request.webSiteFile = folder.file("none");
  const LocalStart erase = start(2, 3);
  ASSERT_TRUE(erase.job);
  EXPECT_TRUE(erase.job->webFiles.empty());
  EXPECT_EQ(erase.job->parameters.at(u"OnlyFormat_WEB"), Str(u"1"));
}

// A site download formats the web area before its first file: a folder of which nothing would be
// sent is refused, and every entry left out is named with its reason.
TEST_F(LocalStartTest, SiteFolderWithNothingToSend) {
  const char16_t* nothing = u"The web-site folder holds no file to send: nothing to download!";
  request.options.webSingleFile = false;
  std::filesystem::create_directory(folder.temp / "empty");
  request.webSiteDir = folder.file("empty");
  const LocalStart empty = start(2, 3);
  expectRefusal(empty, BoxKind::error, nothing);
  EXPECT_TRUE(empty.refusal->webCheck);
  // A product without a web area is told so first, in every mode.
  ethernet = false;
  expectRefusal(start(2, 3), BoxKind::error, u"This controller has no web area!");
  ethernet = true;
  expectRefusal(start(0, 3), BoxKind::error, u"This controller has no web area!");

  std::filesystem::create_directories(folder.temp / "site" / "images");
  folder.touch("site/images/logo.png", std::string(200, 'x'));
  folder.touch("site/.htaccess");
  request.webSiteDir = folder.file("site");
  testing::internal::CaptureStderr();
  expectRefusal(start(2, 3), BoxKind::error, nothing);
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_NE(told.find("kestra: \"images\" is a sub-folder: not sent, the controller's web area holds no folders\n"),
            std::string::npos) << told;
  EXPECT_NE(told.find("kestra: \".htaccess\" is a hidden file: not sent\n"), std::string::npos) << told;

  // The start has the job send "load_file.html", so a site of that page alone goes; the
  // sub-folder's 200 bytes, twice the web area, count toward nothing.
  folder.touch("site/load_file.html");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(start(2, 3).job);
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("load_file"), std::string::npos);
  EXPECT_TRUE(dialogs.shown().empty());
}

}  // namespace
