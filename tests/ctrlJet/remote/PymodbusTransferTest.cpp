// A second, independent controller: pymodbus plays its identification and its window in a Python
// process of its own, over TCP.
#include <gtest/gtest.h>

#include "ctrlJet/support/RemoteJob.h"
#include "links/modbus/support/EnglishTexts.h"
#include "support/PymodbusServer.h"

namespace remotetest {
namespace {

// Runs jobs over TCP against the Python server and checks what the window shows and which bytes
// reach the server. The fixture starts the server with a path prefix inside a temporary folder,
// and SetUp copies its port into the settings before a test uses them. The download tests then
// read the server's .program and .pages files back through arrived().
class PymodbusWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so no job tries to connect to port 0.
    ASSERT_NE(server.port(), 0) << "pymodbus did not start";
    settings.tcpPort = server.port();
    settings.params[Str(u"numRegister")] = Str(u"50");
  }
  std::string arrived(const char* suffix) const { return testsupport::TempFolder::read(imagePath + suffix); }

  modbustest::EnglishTexts english;
  testsupport::TempFolder folder;
  // Members are built in this order and destroyed in reverse: the path needs the folder, the
  // server needs the path, and the server goes before the folder.
  const std::string imagePath = (folder / "image").string();
  testsupport::PymodbusServer server{KESTRA_SOURCE_DIR "/tests/ctrlJet/remote/remote_window_server.py", {imagePath}};
  JobLogs logs;
  JobSettings settings;
};

TEST_F(PymodbusWindow, AProgramTransferArrivesByteIdentical) {
  // 50 registers of two bytes make 100 bytes a block, so 1001 bytes leave one odd byte after ten
  // blocks. The modulus 251 gives each block another start (block 0 begins with 0, block 3 with
  // 49), so a swapped or repeated block would show.
  bVect image(1001);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i % 251);
  const auto job = runJob(settings, logs, [&](TestJob& job) {
    job.connectIP();
    job.result = job.StartDownload(Str(u"PROGRAM"), image);
    job.disconnect();
  });
  EXPECT_TRUE(job->result) << job->raised;
  EXPECT_EQ(std::string(image.begin(), image.end()), arrived(".program"));
}

TEST_F(PymodbusWindow, AWholeDownloadOfBothImagesEndsDone) {
  SkippedSleeps clock;
  // Different lengths and fill bytes make images that land in each other's file fail the
  // comparison.
  const bVect program(333, 0x42), pages(120, 0x17);
  runWholeJob(settings, logs, program, pages);

  const Varnu::CTRLJET::RemoteStatus s = status();
  EXPECT_EQ(2, s.remoteJobState);
  EXPECT_EQ(Str(u"PROGRAM - Download completed. Waiting for unlock parameters command"), s.remoteMessageText);
  EXPECT_EQ(Str(u"PYM CPU"), s.remoteModelName);
  EXPECT_EQ(Str(u"PYMFAM"), s.remoteFamilyName);
  EXPECT_EQ(std::string(program.begin(), program.end()), arrived(".program"));
  EXPECT_EQ(std::string(pages.begin(), pages.end()), arrived(".pages"));
}

TEST_F(PymodbusWindow, TheDeviceInformationIsTheSevenLineText) {
  SkippedSleeps clock;
  settings.operation = 5;
  runWholeJob(settings, logs);
  EXPECT_EQ(2, status().remoteJobState);
  EXPECT_EQ(Str(u"Application Project:  21 AC 4.9\nFirmware Library:  600 3.1(77)\nHardware Version:  90 2.5\n"
                u"Serial Number:  815\nTest Result:  OK\n\nTavrix Version:  3.0.1.8\nVendor ID:  5"),
            status().remoteInfoText);
}

}  // namespace
}  // namespace remotetest
