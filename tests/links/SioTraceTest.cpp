// The trace ring and the dispatch log, and the text files they write.
#include <gtest/gtest.h>

#include <filesystem>

#include "SioTestSupport.h"
#include "support/TempFolder.h"

namespace {

using testsupport::TempFolder;

// Opens a dispatcher on a fake COM1 without threads, so received bytes move only when a test calls
// port.receive. The tests start the trace or the log, add entries, dump them into a temporary
// folder and compare the file's text. The virtual clock makes the log's times exact.
class Trace : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(port.open(), 0); }
  Varnu::Str fileName(const char* name) {
    std::string path = (folder / name).string();
    return Varnu::Str(path.c_str());
  }

  // Members are built in this order and destroyed in reverse, so the virtual clock is set before
  // the dispatcher exists and until it is gone. d must come after port, whose dispatcher it refers
  // to.
  VirtualClockScope clock;
  FakePort port;
  TSioLinuxDispatcher& d = *port.dispatcher;
  TempFolder folder;
};

TEST_F(Trace, RingKeepsTheNewestEntriesFromTheOldest) {
  ASSERT_EQ(d.InitTracing(4), 0);
  std::string sent = "abcdef";
  // Six entries go into room for four: a and b are overwritten, and the dump starts at c.
  for (char c : sent) d.AddTraceEntry('T', static_cast<uint8_t>(c));
  ASSERT_EQ(d.DumpTrace(fileName("t.trc"), false, false), 0);
  EXPECT_EQ(TempFolder::read(folder / "t.trc"), "Transmit: \ncdef\n");
}

TEST_F(Trace, AnEmptyTraceWritesNoFile) {
  ASSERT_EQ(d.InitTracing(10), 0);
  // An empty trace is no error: the dump returns 0, so only the absent file tells that nothing was
  // written.
  EXPECT_EQ(d.DumpTrace(fileName("none.trc"), true, false), 0);
  EXPECT_FALSE(std::filesystem::exists(folder / "none.trc"));
}

TEST_F(Trace, ReceivedAndSentBytesAreGroupedAndRendered) {
  ASSERT_EQ(d.InitTracing(100), 0);
  std::vector<uint8_t> out = bytesOf("A B");
  ASSERT_EQ(d.PutBlock(out.data(), 3), 0);
  port.receive({0x20, 0x0D, 0xFF});
  uint8_t in[3];
  ASSERT_EQ(d.GetBlock(in, 3), 3);
  ASSERT_EQ(d.DumpTrace(fileName("plain.trc"), false, false), 0);
  // Without the hex flag a space is written as itself, while 0x0D and 0xFF become their decimal
  // codes in brackets. A change of direction starts a new group after a blank line.
  EXPECT_EQ(TempFolder::read(folder / "plain.trc"), "Transmit: \nA B\n\nReceive: \n [13][255]\n");

  port.receive({0x20, 0x0D});
  ASSERT_EQ(d.GetBlock(in, 2), 2);
  ASSERT_EQ(d.DumpTrace(fileName("hex.trc"), true, false), 0);
  // With the hex flag even the space is bracketed. The earlier bytes are absent: a dump empties
  // the trace but leaves tracing on.
  EXPECT_EQ(TempFolder::read(folder / "hex.trc"), "Receive: \n[20][0D]\n");
}

TEST_F(Trace, LongLinesWrapBeforeColumn79) {
  ASSERT_EQ(d.InitTracing(100), 0);
  for (int i = 0; i < 80; ++i) d.AddTraceEntry('R', 'x');
  ASSERT_EQ(d.DumpTrace(fileName("wrap.trc"), false, false), 0);
  EXPECT_EQ(TempFolder::read(folder / "wrap.trc"), "Receive: \n" + std::string(78, 'x') + "\nxx\n");
}

TEST_F(Trace, ATooLargeTraceIsRefused) { EXPECT_EQ(d.InitTracing(4000001), -1002); }

TEST_F(Trace, LogWithALimitDropsItsOldestEntriesFirst) {
  // The two strings that stay hold 12 characters, already more than 10, so the limit is no exact
  // cap on the text kept. The test fixes only which entry goes first.
  d.InitDispatchLogging(10);
  d.AddStringToLog("123456");
  d.AddStringToLog("abcdef");
  d.AddStringToLog("ABCDEF");
  ASSERT_EQ(d.DumpDispatchLog(fileName("d.log"), false, false), 0);
  std::string log = TempFolder::read(folder / "d.log");
  EXPECT_EQ(log.find("123456"), std::string::npos);
  EXPECT_NE(log.find("abcdef"), std::string::npos);
  EXPECT_NE(log.find("ABCDEF"), std::string::npos);
}

TEST_F(Trace, LogFileHasItsHeaderAndColumns) {
  d.DeviceName = u"\\\\.\\COM1";
  d.InitDispatchLogging(0);
  // The log counts time from its start: the clock goes from 1000 to 2234 ms, and the entry reads
  // 0001.234.
  clock.clock.advanceMs(1234);
  d.AddStringToLog("hi");
  uint16_t type = d.AddStatusTrigger(stOutSent);
  ASSERT_EQ(d.DumpDispatchLog(fileName("h.log"), false, false), 0);
  std::string log = TempFolder::read(folder / "h.log");
  // rfind from position 0 compares the start of the file only, which leaves the date itself
  // unchecked.
  EXPECT_EQ(
      log.rfind("APRO v5.00\nCompiler : Unknown\nOperating System : Unknown\nDevice: \\\\.\\COM1\nDate/time: ", 0), 0u);
  EXPECT_NE(log.find("Time      Type      SubType       Data      OtherData\n"
                     "--------  --------  ------------  --------  ---------\n"),
            std::string::npos);
  EXPECT_NE(log.find("0001.234  User                    00000000  hi\n"), std::string::npos);
  char status[80];
  std::snprintf(status, sizeof status, "  StatusTrigger  %08x  (Output sent)\n", type);
  EXPECT_NE(log.find(status), std::string::npos);
  // The first dump emptied the log, so a second one succeeds without creating a file.
  EXPECT_EQ(d.DumpDispatchLog(fileName("again.log"), false, false), 0);
  EXPECT_FALSE(std::filesystem::exists(folder / "again.log"));
}

}  // namespace
