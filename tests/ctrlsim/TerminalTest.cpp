// The firmware terminal of download modes 2 and 3, driven with the host's texts and blocks.
#include "SimFixture.h"

namespace ctrlsim::test {
namespace {

bVect pattern(size_t size, uint8_t seed = 0) {
  bVect data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(seed + i * 7);
  return data;
}

class TerminalTest : public SimTest {
 protected:
  Controller& startMode(int mode, const std::vector<std::string>& faults = {}) {
    Profile profile;
    profile.downloadMode = mode;
    return start(profile, faults);
  }

  // Sends one block and returns what came back once the controller saw the pause after it.
  bVect block(const bVect& bytes) {
    sim->receive(bytes);
    pass(sim->profile().ackGapMs + 5);
    return wire.take();
  }

  bVect endOfFile() {
    pass(sim->profile().fileEndIdleMs);
    return wire.take();
  }

  // Waits, as a host does, until as many bytes as expected came (3 s at most), and returns all
  // that came.
  bVect awaitReply(const bVect& expected) {
    for (int waited = 0; waited < 3000 && wire.sent.size() < expected.size(); waited += 5) pass(5);
    return wire.take();
  }
};

TEST_F(TerminalTest, BreakWakesTheTerminalWithItsBanner) {
  startMode(2);
  sim->breakRequested();
  EXPECT_EQ(asString(wire.take()), "\r\nKelm terminal\r\n>");
}

TEST_F(TerminalTest, Mode2ProgramTransfer) {
  startMode(2);
  bVect image = pattern(5000);
  EXPECT_EQ(asString(exchange(text("program\r\n"))), "program\r\nsend file to program user space\r\n");
  EXPECT_EQ(block(bVect(image.begin(), image.begin() + 2048)), bVect(32, '*'));
  EXPECT_EQ(block(bVect(image.begin() + 2048, image.begin() + 4096)), bVect(32, '*'));
  EXPECT_EQ(block(bVect(image.begin() + 4096, image.end())), bVect(15, '*'));
  EXPECT_EQ(asString(endOfFile()), "file transfer closed\r\n");
  pass(sim->profile().programMs);
  EXPECT_EQ(asString(wire.take()), "P\r\n>");
  EXPECT_EQ(sim->storage().program, image) << "the LF after the command is no part of the file";
  EXPECT_TRUE(sim->restarting()) << "a new program makes the controller restart";
  pass(sim->profile().restartMs);
  EXPECT_FALSE(sim->restarting());
}

TEST_F(TerminalTest, Mode2PagesTransferAndCrcQuery) {
  startMode(2);
  bVect pages = pattern(100);
  pages.insert(pages.end(), {0x78, 0x56, 0x34, 0x12});
  EXPECT_EQ(asString(exchange(text("orma\r\n"))), "orma\r\nsend file to program orma pages\r\n");
  EXPECT_EQ(block(bVect(pages.begin(), pages.begin() + 100)), bVect(2, '*'));
  EXPECT_EQ(block(bVect(pages.begin() + 100, pages.end())), bVect(1, '*'));
  endOfFile();
  pass(sim->profile().programMs);
  EXPECT_EQ(asString(wire.take()), "P\r\n>");
  EXPECT_FALSE(sim->restarting()) << "pages take no restart";
  EXPECT_EQ(asString(exchange(text("CRCE\r\n"))), "CRCE\r\n12345678\r\n>");
}

TEST_F(TerminalTest, WebAreaFormatAndFile) {
  startMode(2);
  sim->storage().webArea["old.html"] = text("old");
  sim->breakRequested();
  wire.take();
  EXPECT_EQ(asString(exchange(text("format 2\r\n"))), "format 2\r\n");
  pass(sim->profile().formatMs);
  EXPECT_EQ(asString(wire.take()), "format ok\r\n>");
  EXPECT_TRUE(sim->storage().webArea.empty());

  bVect page = text("<html><body>Hello</body></html>\n");
  EXPECT_EQ(asString(exchange(text("snd 2:index.html\r\n"))), "snd 2:index.html\r\n");
  EXPECT_EQ(block(page), bVect(1, '*'));
  EXPECT_EQ(asString(endOfFile()), "file transfer closed\r\n>");
  EXPECT_EQ(sim->storage().webArea["index.html"], page);
}

// A file of 1124 bytes in blocks of the default length: 1024 bytes wait for 16 acknowledgement
// bytes, the remaining 100 for 2.
TEST_F(TerminalTest, WebFileInBlocksOfTheDefaultLength) {
  startMode(2);
  sim->breakRequested();
  EXPECT_EQ(asString(wire.take()), "\r\nKelm terminal\r\n>");
  bVect command{0x73, 0x6E, 0x64, 0x20, 0x32, 0x3A, 's', 'i', 't', 'e', '.', 'c', 's', 's', 0x0D, 0x0A};
  EXPECT_EQ(exchange(command), command) << "echoed";
  bVect file = pattern(1124, 9);
  EXPECT_EQ(block(bVect(file.begin(), file.begin() + 1024)), bVect(16, '*'));
  EXPECT_EQ(block(bVect(file.begin() + 1024, file.end())), bVect(2, '*'));
  EXPECT_EQ(asString(endOfFile()), "file transfer closed\r\n>");
  EXPECT_EQ(sim->storage().webArea["site.css"], file);
}

TEST_F(TerminalTest, EmptyWebFileIsStoredEmpty) {
  startMode(2);
  exchange(text("snd 2:empty.txt\r\n"));
  EXPECT_EQ(asString(endOfFile()), "file transfer closed\r\n>");
  ASSERT_EQ(sim->storage().webArea.count("empty.txt"), 1u);
  EXPECT_TRUE(sim->storage().webArea["empty.txt"].empty());
}

TEST_F(TerminalTest, UploadAnswersSizeThenBlocksWithEchoAndTrailer) {
  startMode(2);
  bVect program = pattern(2500, 3);
  sim->storage().program = program;
  EXPECT_EQ(asString(exchange(text("getApplication 1,0\r"))), "getApplication 1,0\r\n2500\r\n>");
  bVect result;
  for (size_t expected : {1000u, 1000u, 500u}) {
    bVect reply = exchange(text("getApplication 1,1000\r"));
    ASSERT_EQ(reply.size(), 23 + expected + 3);
    EXPECT_EQ(asString(bVect(reply.begin(), reply.begin() + 23)), "getApplication 1,1000\r\n");
    result.insert(result.end(), reply.begin() + 23, reply.end() - 3);
  }
  EXPECT_EQ(result, program);
  EXPECT_EQ(asString(exchange(text("getApplication 2,0\r"))), "getApplication 2,0\r\n0\r\n>");
}

TEST_F(TerminalTest, ReportIsTypedWithEchoAndPrompt) {
  startMode(2);
  sim->storage().report = "line one\r\nNO UPDATE\r\n";
  EXPECT_EQ(asString(exchange(text("type 1:\\info.txt\r\n"))), "type 1:\\info.txt\r\nline one\r\nNO UPDATE\r\n\r\n>");
}

TEST_F(TerminalTest, Mode3WakesOnCarriageReturn) {
  startMode(3);
  EXPECT_EQ(asString(exchange({'\r'})), "\r\nUnknown command\r\n>");
}

TEST_F(TerminalTest, Mode3ImageTransferRestartAndLog) {
  startMode(3);
  bVect image = pattern(2049);
  EXPECT_EQ(asString(exchange(text("program\r"))), "program\r\n");
  EXPECT_EQ(asString(block(bVect(image.begin(), image.begin() + 2048))), "2048\r\n");
  EXPECT_EQ(asString(block(bVect(image.begin() + 2048, image.end()))), "2049\r\n");
  EXPECT_EQ(asString(endOfFile()), "len=2049\r\n");
  sim->portClosed();
  pass(sim->profile().restartMs + 2000);
  EXPECT_TRUE(wire.take().empty()) << "the log waits for the host to open the port again";
  sim->portOpened();
  pass(sim->profile().logDelayMs + 2 * sim->profile().programMs);
  EXPECT_EQ(asString(wire.take()), "Program START\r\nExtracting img.shr\r\nProgram END (0)\r\n>");
  EXPECT_EQ(sim->storage().program, image);
  EXPECT_NE(sim->storage().report.find("UPDATE OK"), std::string::npos);
}

TEST_F(TerminalTest, ProfileRefusesEveryImage) {
  Profile profile;
  profile.downloadMode = 3;
  profile.resultCode = 4;
  start(profile);
  exchange(text("program\r"));
  sim->receive(pattern(100));
  pass(sim->profile().fileEndIdleMs);
  sim->portClosed();
  pass(sim->profile().restartMs);
  sim->portOpened();
  pass(sim->profile().logDelayMs + 2 * sim->profile().programMs);
  EXPECT_NE(asString(wire.take()).find("Program END (4)\r\n>"), std::string::npos);
  EXPECT_TRUE(sim->storage().program.empty());
}

TEST_F(TerminalTest, BreakAbortsAFileUnderWay) {
  startMode(2);
  exchange(text("program\r\n"));
  sim->receive(pattern(100));
  sim->breakRequested();
  EXPECT_EQ(asString(wire.take()), "\r\nKelm terminal\r\n>");
  endOfFile();
  EXPECT_TRUE(sim->storage().program.empty());
}

// A terminal that receives a break as a UART does takes it as a 0x00 byte of the file; the file
// ends only at the silence after it, closed and stored as any file its silence ends. Outside a
// file the break still wakes the terminal.
TEST_F(TerminalTest, BreakInFileIsAByteOfTheFileThatItsSilenceEnds) {
  startMode(2, {"break-in-file"});
  exchange(text("program\r\n"));
  sim->receive(pattern(100));
  pass(sim->profile().fileEndIdleMs / 2);
  sim->breakRequested();
  pass(sim->profile().fileEndIdleMs / 2 + 1);
  EXPECT_EQ(asString(wire.take()), "***") << "the break restarted the silence, and counts in the block";
  EXPECT_EQ(asString(endOfFile()), "file transfer closed\r\nP\r\n>");
  bVect cut = pattern(100);
  cut.push_back(0);
  EXPECT_EQ(sim->storage().program, cut);
  pass(sim->profile().restartMs);
  sim->breakRequested();
  EXPECT_EQ(asString(wire.take()), "\r\nKelm terminal\r\n>");
}

// The host stops after a refused block, waits for the closing line and the letter, and tries
// again from the wake-up.
TEST_F(TerminalTest, Mode2RefusedBlockKeepsTheOldProgramAndTheRetrySucceeds) {
  Profile profile;
  profile.downloadMode = 2;
  profile.program = pattern(300, 9);
  start(profile, {"nak-block"});
  bVect image = pattern(3000);
  bVect first(image.begin(), image.begin() + 2048);
  bVect rest(image.begin() + 2048, image.end());

  sim->breakRequested();
  wire.take();
  EXPECT_EQ(asString(exchange(text("program\r\n"))), "program\r\nsend file to program user space\r\n");
  EXPECT_EQ(block(first), bVect(32, 'X'));
  EXPECT_EQ(asString(endOfFile()), "file transfer closed\r\n");
  pass(sim->profile().programMs);
  EXPECT_EQ(asString(wire.take()), "C\r\n>") << "the profile's failure letter";
  EXPECT_EQ(sim->storage().program, pattern(300, 9)) << "the old program is intact";
  EXPECT_FALSE(sim->restarting());

  sim->breakRequested();
  EXPECT_EQ(asString(wire.take()), "\r\nKelm terminal\r\n>");
  EXPECT_EQ(asString(exchange(text("program\r\n"))), "program\r\nsend file to program user space\r\n");
  EXPECT_EQ(block(first), bVect(32, '*'));
  EXPECT_EQ(block(rest), bVect(15, '*'));
  endOfFile();
  pass(sim->profile().programMs);
  EXPECT_EQ(asString(wire.take()), "P\r\n>");
  EXPECT_EQ(sim->storage().program, image);
}

// A unit refused alone leaves a hole in the file, and the terminal stores it all the same: only the
// reply's "X" tells the host.
TEST_F(TerminalTest, RefusedUnitIsDroppedFromAFileThatGoesOn) {
  startMode(2, {"refuse-unit,skip=1"});
  const bVect image = pattern(3000);
  exchange(text("program\r\n"));
  EXPECT_EQ(block(bVect(image.begin(), image.begin() + 2048)), bVect(32, '*'));
  bVect refusal(15, '*');
  refusal[1] = 'X';
  EXPECT_EQ(block(bVect(image.begin() + 2048, image.end())), refusal);
  endOfFile();
  pass(sim->profile().programMs);
  EXPECT_EQ(asString(wire.take()), "P\r\n>");
  bVect holed = image;
  holed.erase(holed.begin() + 2048 + 64, holed.begin() + 2048 + 128);
  EXPECT_EQ(sim->storage().program, holed);
}

TEST_F(TerminalTest, ABlockOfOneUnitHasItRefused) {
  startMode(2, {"refuse-unit"});
  exchange(text("snd 2:a.htm\r\n"));
  EXPECT_EQ(block(pattern(10)), bVect(1, 'X'));
  endOfFile();
  EXPECT_EQ(sim->storage().webArea.at("a.htm"), bVect{});
}

// The terminal's pauses count from its own last reply too: a host waiting for a late invitation
// or a late acknowledgement is not taken for a host that has finished its file.
TEST_F(TerminalTest, PausesCountFromTheTerminalsLateReply) {
  struct Case {
    const char* late;
    int skip;
  };
  for (const Case& c : {Case{"invitation", 1}, Case{"first block's acknowledgement", 2}}) {
    SCOPED_TRACE(c.late);
    Profile profile;
    profile.downloadMode = 2;
    start(profile, {"late-reply=1500,on=terminal,skip=" + std::to_string(c.skip)});
    bVect image = pattern(3000);
    const std::string invitation = "program\r\nsend file to program user space\r\n";
    sim->receive(text("program\r\n"));
    EXPECT_EQ(asString(awaitReply(text(invitation))), invitation);
    sim->receive(bVect(image.begin(), image.begin() + 2048));
    EXPECT_EQ(awaitReply(bVect(32, '*')), bVect(32, '*'));
    sim->receive(bVect(image.begin() + 2048, image.end()));
    EXPECT_EQ(awaitReply(bVect(15, '*')), bVect(15, '*'));
    EXPECT_EQ(asString(endOfFile()), "file transfer closed\r\n");
    pass(sim->profile().programMs);
    EXPECT_EQ(asString(wire.take()), "P\r\n>");
    EXPECT_EQ(sim->storage().program, image);
  }
}

// The host's abort leaves a file unfinished; the controller then keeps what it had.
TEST_F(TerminalTest, FileCutShortByTheHostChangesNothing) {
  for (int mode : {2, 3}) {
    SCOPED_TRACE(mode);
    Profile profile;
    profile.downloadMode = mode;
    profile.program = pattern(300, 9);
    start(profile);
    exchange(text(mode == 2 ? "program\r\n" : "program\r"));
    block(pattern(2048));
    sim->portClosed();
    pass(sim->profile().fileEndIdleMs + sim->profile().restartMs);
    sim->portOpened();
    std::string log = asString(endOfFile());
    EXPECT_EQ(sim->storage().program, pattern(300, 9));
    EXPECT_TRUE(sim->transcript().contains("cut short"));
    if (mode == 3) {
      EXPECT_NE(log.find("Program END (8)"), std::string::npos) << log;
    }
  }
}

// A terminal that does not see the host close its port ends the file at its silence and stores
// what came, as it stores any file that ends there: a program of either mode, a web file.
TEST_F(TerminalTest, FileCutByAnUnseenCloseIsStoredCut) {
  struct Row {
    int mode;
    std::string command;
    std::string webName;
  };
  for (const Row& row : {Row{2, "program\r\n", ""}, Row{3, "program\r", ""}, Row{2, "snd 2:site.css\r\n", "site.css"}}) {
    SCOPED_TRACE(row.command);
    Profile profile;
    profile.downloadMode = row.mode;
    profile.program = pattern(300, 9);
    start(profile, {"close-unseen"});
    exchange(text(row.command));
    block(pattern(2048));
    sim->portClosed();
    pass(sim->profile().fileEndIdleMs + sim->profile().programMs + 10);
    const Storage& stored = sim->storage();
    EXPECT_EQ(row.webName.empty() ? stored.program : stored.webArea.at(row.webName), pattern(2048));
    EXPECT_TRUE(sim->transcript().contains("unseen"));
  }
}

// Each line of the report comes after a pause longer than the 2 s after which a host might take
// the report for ended; the prompt, on a line of its own, last.
TEST_F(TerminalTest, ASlowReportComesLineByLineWithLongPauses) {
  Profile profile;
  profile.downloadMode = 3;
  start(profile, {"report-slow"});
  sim->storage().report = "Boot: loader -> app\r\nNO UPDATE\r\n";
  EXPECT_EQ(asString(exchange(text("type 1:\\info.txt\r"))), "type 1:\\info.txt\r\n");
  std::vector<std::string> lines;
  uint64_t lastAt = 0;
  for (uint64_t at = 5; at <= 15000; at += 5) {
    pass(5);
    if (wire.sent.empty()) continue;
    if (!lines.empty()) {
      EXPECT_GT(at - lastAt, 2000u) << lines.back();
    }
    lines.push_back(asString(wire.take()));
    lastAt = at;
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"Boot: loader -> app\r\n", "NO UPDATE\r\n", "\r\n", ">"}));
}

// A late report: nothing, not even the echo, until the delay is over; then the echo and the
// report with its prompt. Other commands are answered at once.
TEST_F(TerminalTest, ALateReportIsAnsweredWholeAfterItsDelay) {
  startMode(2, {"report-late=3000"});
  sim->storage().report = "NO UPDATE\r\n";
  EXPECT_EQ(asString(exchange(text("\r"))), "\r\nUnknown command\r\n>");
  sim->receive(text("type 1:\\info.txt\r\n"));
  pass(2990);
  EXPECT_TRUE(wire.sent.empty());
  pass(20);
  EXPECT_EQ(asString(wire.take()), "type 1:\\info.txt\r\nNO UPDATE\r\n\r\n>");
}

TEST_F(TerminalTest, ModbusRequestsAreAnsweredBetweenCommands) {
  startMode(3);
  bVect reply = exchange(withModbusCrc({0x01, 0x03, 0xFF, 0x41, 0x00, 0x01}));
  ASSERT_EQ(reply.size(), 7u);
  EXPECT_EQ(reply[3] << 8 | reply[4], sim->profile().id.identCode);
  EXPECT_EQ(asString(exchange({'\r'})), "\r\nUnknown command\r\n>");
}

}  // namespace
}  // namespace ctrlsim::test
