// Each fault switch makes the controller fail the way the host must survive.
#include "SimFixture.h"
#include "tools/ctrlsim/sim/Checksums.h"
#include "tools/ctrlsim/sim/RtuFramer.h"

namespace ctrlsim::test {
namespace {

// Arms the simulated controller with fault switches, plays the host's side of a dialogue and
// checks what goes wrong and what stays right. The fixtures bring a controller of the wanted
// download mode to the point where the fault can show, and time moves only as the tests let it
// pass, so delays can be checked from both sides. A table then runs dialogues with and without
// their switch, to prove that the switch alone makes the difference. The last tests leave the
// controller out: they check how switches are parsed, counted and matched to the replies, modes
// and lines they can act on.
Profile mode(int downloadMode) {
  Profile p;
  p.downloadMode = downloadMode;
  p.flash = {{0x4000, 0x4400}};
  return p;
}

class FaultTest : public SimTest {
 protected:
  // Mode 0, boot ROM entered, kernel loaded and running.
  void mode0Kernel(const std::vector<std::string>& faults) {
    // Each call starts a controller anew with its switches unspent, so one test can go through
    // several faults in turn. The answers to the frames below are not checked here; a kernel that
    // failed to start shows in the caller's expectations.
    start(mode(0), faults).setModemLines(true, false);
    exchange({0x00, 0x80, 0x00, 0x00, 0x04, 0x11, 0x22, 0x33, 0x44, 0x2E});
    exchange({0x40, 0x00, 0x00, 0x00, 0x00});
  }
  // Mode 1, kernel running.
  void mode1Kernel(const std::vector<std::string>& faults) {
    start(mode(1), faults).setModemLines(true, false);
    // The connection frame has to come first, as the boot ROM of mode 1 leaves other frames
    // unanswered until then.
    exchange({0x00, 0x55, 0x66, 0x77, 0x88});
    exchange(bootLoadFrame(0x0300, {0xAB}));
    // The jump address goes low byte first, so 00 03 is 0x0300, where the single kernel byte was
    // just loaded.
    exchange(withBootChecksum({0x9F, 0x00, 0x03, 0x00}));
  }
};

struct BootReplyCase {
  const char* fault;
  bVect first;   // the answer to the first sync
  bVect second;  // the answer to the next one
};

TEST_F(FaultTest, BootReplyFaults) {
  // A switch fires once unless times= says otherwise, so most rows get the true 0x11 on the second
  // sync. Corruption flips bits in the answer (0x11 ^ 0x5A = 0x4B), while noise puts three bytes
  // before an intact one. With on=kernel the boot ROM's replies are left alone, and skip=1 lets
  // the first reply pass and hits the second.
  const BootReplyCase cases[] = {
      {"drop-reply", {}, {0x11}},
      {"corrupt-reply", {0x11 ^ 0x5A}, {0x11}},
      {"noise", {0x00, 0xF0, 0x0F, 0x11}, {0x11}},
      {"drop-reply,on=kernel", {0x11}, {0x11}},
      {"drop-reply,skip=1", {0x11}, {}},
      {"drop-reply,times=always", {}, {}},
  };
  for (const BootReplyCase& c : cases) {
    SCOPED_TRACE(c.fault);
    // Starting anew for each row matters: the state of a spent switch must not reach the next row.
    start(mode(0), {c.fault}).setModemLines(true, false);
    EXPECT_EQ(exchange({0x18}), c.first);
    EXPECT_EQ(exchange({0x18}), c.second);
  }
}

TEST_F(FaultTest, LateReplyComesAfterItsDelay) {
  start(mode(0), {"late-reply=300"}).setModemLines(true, false);
  EXPECT_EQ(exchange({0x18}), bVect{});
  // Brackets the delay of 300 ms: still silent after 290, answered by 310.
  pass(290);
  EXPECT_EQ(wire.take(), bVect{});
  pass(20);
  EXPECT_EQ(wire.take(), bVect{0x11});
}

TEST_F(FaultTest, ARepeatedReplyComesAgainAfterItsDelay) {
  start(mode(0), {"twice=20"}).setModemLines(true, false);
  EXPECT_EQ(exchange({0x18}), bVect{0x11});
  // The copy is due after 20 ms: 15 are too few, 10 more are enough.
  pass(15);
  EXPECT_EQ(wire.take(), bVect{});
  pass(10);
  EXPECT_EQ(wire.take(), bVect{0x11});
  EXPECT_EQ(exchange({0x18}), bVect{0x11}) << "once only";
  // Well past another 20 ms, so a copy of the second answer would have shown up here.
  pass(50);
  EXPECT_EQ(wire.take(), bVect{});
}

// However long it waits, a held reply goes out only when let go, and what the controller said
// after it waits behind it.
TEST_F(FaultTest, AHeldReplyGoesOutWhenLetGoAndFirst) {
  start(mode(0), {"hold-reply"}).setModemLines(true, false);
  EXPECT_EQ(exchange({0x18}), bVect{});
  EXPECT_EQ(exchange({0x18}), bVect{});
  // Ten minutes of simulated time, to show that a held reply has no time limit of its own.
  pass(600000);
  EXPECT_EQ(wire.take(), bVect{});
  sim->letHeldRepliesGo();
  pass(1);
  // Both answers arrive in one take: the held one and, queued behind it, the one to the second
  // sync.
  EXPECT_EQ(wire.take(), (bVect{0x11, 0x11}));
}

TEST_F(FaultTest, KernelChecksumAndStatus) {
  mode0Kernel({"bad-checksum"});
  // The switch is meant for kernel and Modbus replies, so the boot ROM's answers during
  // mode0Kernel have not used it up. Both checksum bytes come out one too high (FE 00 becomes FF
  // 01) while the payload stays right. The expected bytes stand in parentheses because the macro
  // would otherwise split them at their commas.
  EXPECT_EQ(exchange({0xFE, 0x07, 0x1B, 0x00}), (bVect{0xFE, 0x8C, 0xFF, 0x01}));
  EXPECT_EQ(exchange({0xFE, 0x07, 0x1B, 0x00}), (bVect{0xFE, 0x8C, 0xFE, 0x00}));

  mode0Kernel({"kernel-status=2"});
  // Programming 0xFF asks no cell to change, so the status 2 can come only from the switch. The
  // checksum bytes are the same as in a reply with another status.
  EXPECT_EQ(exchange(withKernelTrailer({0xED, 0x00, 0x40, 0x00, 0x01, 0x00, 0xFF})), (bVect{0xED, 0x02, 0xED, 0x00}));
}

TEST_F(FaultTest, NotBlankEvenAfterErase) {
  mode1Kernel({"not-blank"});
  exchange({0x38, 0x00, 0x40, 0x00});
  pass(100);
  // The erase itself still reports its yes, 0x31; only the blank check after it lies, with 0x34.
  EXPECT_EQ(wire.take(), bVect{0x31});
  EXPECT_EQ(exchange({0x48, 0x00, 0x40, 0x00}), bVect{0x34});
}

TEST_F(FaultTest, ReadReplyWithoutEndByteOrWithABadCrc) {
  mode1Kernel({"no-end-byte"});
  bVect reply = exchange({0x28, 0x00, 0x40, 0x00});
  // A full read reply has 516 bytes: the yes, 512 of data, two of CRC and the end byte. Here the
  // last one is missing.
  ASSERT_EQ(reply.size(), 515u);
  EXPECT_EQ(reply.front(), 0x31);

  mode1Kernel({"bad-checksum"});
  reply = exchange({0x28, 0x00, 0x40, 0x00});
  ASSERT_EQ(reply.size(), 516u);
  // The CRC covers the 512 data bytes only, hence the step over the leading yes; it is sent high
  // byte first, at 513 and 514.
  uint16_t crc = crc16Xmodem(reply.data() + 1, 512);
  EXPECT_NE(reply[513] << 8 | reply[514], crc);
}

TEST_F(FaultTest, StatusLetterOfAMode2Transfer) {
  // The letter P is left out, being the one that reports success.
  for (char letter : {'D', 'O', 'C', 'F', 'A', 'R', 'W', 'V', 'H', 'T', '?'}) {
    SCOPED_TRACE(letter);
    start(mode(2), {std::string("status=") + letter});
    exchange(text("program\r\n"));
    sim->receive(bVect(100, 0x42));
    // Silence for fileEndIdleMs is what ends the file; the status letter follows once the
    // programming time is over. The 10 ms are slack.
    pass(sim->profile().fileEndIdleMs + sim->profile().programMs + 10);
    std::string out = asString(wire.take());
    EXPECT_NE(out.find(std::string("file transfer closed\r\n") + letter + "\r\n"), std::string::npos) << out;
    EXPECT_TRUE(sim->storage().program.empty()) << "only P takes the program";
    EXPECT_FALSE(sim->restarting());
  }
}

// Two files one after the other, as a host sends them: each command, its one block of 100 bytes
// 150 ms later, and the next command right after the file's end (its status letter, for pages).
struct TypedCase {
  // Switches armed together for the row; the last one also names the row in a failure message.
  std::vector<std::string> faults;
  const char* command;  // "orma", or "snd 2:" for the web files a.htm and b.htm
  std::string typed;    // everything the terminal typed, in order
  const char* note;     // what the transcript says of the switch; null for none
};

// The host's 100 bytes earn two '*', where the 10 bytes of the no-close test below earn one. The
// file's end is typed straight after them.
const std::string kPages = "orma\r\nsend file to program orma pages\r\n**file transfer closed\r\n";
const std::string kStored = "P\r\n>";
const std::string kPagesStored = kPages + kStored;
// A web file gets no status letter: the prompt follows its closing line at once.
const std::string kClosedWeb = "file transfer closed\r\n>";

TEST_F(FaultTest, LinesOfItsOwnAndEndsTypedAgain) {
  // The expected text is the whole output of both files, so a line too many, a line missing or a
  // changed order fails the row. On the terminal the echo counts as the first reply and the
  // invitation as the second, which is why skip=1 with on=terminal hits the invitation. A copy of
  // a file's end for pages brings the status letter and the prompt along.
  const TypedCase cases[] = {
      {{}, "orma", kPagesStored + kPagesStored, nullptr},
      {{"status=F,times=1", "say=Please wait,on=status"}, "orma", kPages + "Please wait\r\nF\r\n>" + kPagesStored,
       "fault: line \"Please wait\" typed before the status letter"},
      {{"status=C,skip=1,times=1", "say=PLC busy,on=status,skip=1"}, "orma", kPagesStored + kPages + "PLC busy\r\nC\r\n>",
       "typed before the status letter"},
      {{"say=,on=status,times=2"}, "orma", kPages + "\r\n" + kStored + kPages + "\r\n" + kStored, "fault: line \"\" typed"},
      {{"say=Kelm ready,on=terminal,skip=1"}, "orma",
       "orma\r\nKelm ready\r\nsend file to program orma pages\r\n**file transfer closed\r\n" + kStored + kPagesStored,
       "fault: line \"Kelm ready\" typed before the reply"},
      // The copy of the first end comes after the next command's echo and invitation.
      {{"again=100,on=close"}, "orma",
       kPagesStored + "orma\r\nsend file to program orma pages\r\nfile transfer closed\r\n" + kStored +
           "**file transfer closed\r\n" + kStored,
       "fault: the file's end typed again 100 ms later"},
      {{"again=100,on=close,skip=1"}, "orma", kPagesStored + kPagesStored + "file transfer closed\r\n" + kStored,
       "fault: typed again: "},
      {{"again=400,on=close"}, "snd 2:",
       "snd 2:a.htm\r\n**" + kClosedWeb + "snd 2:b.htm\r\n" + kClosedWeb + "**" + kClosedWeb,
       "fault: the file's end typed again 400 ms later"},
      // A reply typed again lets what comes meanwhile go first.
      {{"again=200,on=terminal,skip=1"}, "orma",
       "orma\r\nsend file to program orma pages\r\n**send file to program orma pages\r\nfile transfer closed\r\n" + kStored +
           kPagesStored,
       "fault: reply typed again 200 ms later"},
  };
  for (const TypedCase& c : cases) {
    // back() on an empty vector is undefined, so the row without faults needs its own label.
    SCOPED_TRACE(c.faults.empty() ? "no fault" : c.faults.back());
    start(mode(2), c.faults);
    // Converted to a string first, since comparing two char pointers would compare addresses and
    // not the text.
    const bool web = std::string(c.command) == "snd 2:";
    for (const char* name : {"a.htm", "b.htm"}) {
      sim->receive(text(std::string(c.command) + (web ? name : "") + "\r\n"));
      // Decides where copies land. A copy due 100 ms after the first file's end comes within this
      // pause, before the second file's data. An invitation repeated after 200 ms comes 50 ms
      // after the data, between its '*' marks and the closing line.
      pass(150);
      sim->receive(bVect(100, 0x41));
      // For a web file the next command leaves about 310 ms after the closing line. A copy due
      // after 400 ms therefore lands some 90 ms into the following pause, behind the second
      // command's echo.
      pass(sim->profile().fileEndIdleMs + (web ? 310 : sim->profile().programMs + 10));
    }
    // Leaves time for the copy of the second file's end, and for output that should not be there
    // at all.
    pass(500);
    EXPECT_EQ(asString(wire.take()), c.typed);
    if (c.note) {
      EXPECT_TRUE(sim->transcript().contains(c.note)) << c.note;
    }
  }
}

TEST_F(FaultTest, ResultCodeOfAMode3Update) {
  // Code 0 is missing because it marks a successful update, as the other mode 3 tests expect it.
  for (int code : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12}) {
    SCOPED_TRACE(code);
    start(mode(3), {"result=" + std::to_string(code)});
    exchange(text("program\r"));
    sim->receive(bVect(100, 0x42));
    // The log with the result comes only after the restart, so the wait adds up the file's end,
    // the restart, the delay before the log and twice the programming time.
    pass(sim->profile().fileEndIdleMs + sim->profile().restartMs + sim->profile().logDelayMs + 2 * sim->profile().programMs + 10);
    std::string out = asString(wire.take());
    EXPECT_NE(out.find("Program END (" + std::to_string(code) + ")"), std::string::npos) << out;
    EXPECT_TRUE(sim->storage().program.empty());
    // The report has to agree with the code in the log: a failed update may not leave a success
    // behind.
    EXPECT_NE(sim->storage().report.find("NO UPDATE"), std::string::npos);
  }
}

TEST_F(FaultTest, RefusedBlockMissingCloseAndSilentTerminal) {
  start(mode(2), {"nak-block"});
  exchange(text("snd 2:a.htm\r\n"));
  sim->receive(bVect(100, 0x41));
  pass(sim->profile().ackGapMs + 5);
  // The same 100 bytes that otherwise earn two '*' are refused with two 'X'.
  EXPECT_EQ(wire.take(), bVect(2, 'X'));

  start(mode(2), {"no-close"});
  exchange(text("orma\r\n"));
  sim->receive(bVect(10, 0x41));
  pass(sim->profile().fileEndIdleMs + sim->profile().programMs + 10);
  // Only the closing line is lost: the status letter and the prompt still come, so a host waiting
  // for the line sees the dialogue go on without it.
  EXPECT_EQ(asString(wire.take()), "*P\r\n>");

  start(mode(3), {"silent"});
  // A break and a carriage return are both tried, and neither may draw an answer.
  sim->breakRequested();
  EXPECT_EQ(exchange({'\r'}), bVect{});
}

TEST_F(FaultTest, PortVanishesDuringTheRestart) {
  start(mode(2), {"vanish"});
  exchange(text("program\r\n"));
  sim->receive(bVect(64, 0x42));
  pass(sim->profile().fileEndIdleMs + sim->profile().programMs + 10);
  // With no output at all, substr(0, 1) gives an empty string and the check fails as it should.
  EXPECT_EQ(asString(wire.take()).substr(0, 1), "*");
  EXPECT_EQ(wire.vanished, 0) << "the status letter goes out first";
  // Half a second into the restart the port has gone but is not back yet, which the checks on both
  // counters pin down.
  pass(500);
  EXPECT_EQ(wire.vanished, 1);
  EXPECT_NE(wire.driveReport.find("Result: UPDATE OK"), std::string::npos) << "the drive shows the new report";
  EXPECT_TRUE(wire.driveReadable);
  EXPECT_EQ(wire.reappeared, 0);
  pass(sim->profile().restartMs);
  EXPECT_EQ(wire.reappeared, 1);
  EXPECT_TRUE(sim->transcript().contains("the port is back"));
}

// The port leaves the bus during the update's restart, shows no drive, and comes back as the
// restart ends; the log waits for the host to open it.
TEST_F(FaultTest, RenumberedPortLeavesWithoutADriveAndComesBackAfterTheRestart) {
  start(mode(3), {"renumber"});
  exchange(text("program\r"));
  sim->receive(bVect(64, 0x42));
  pass(sim->profile().fileEndIdleMs + 10);
  // Mode 3 acknowledges the 64 bytes and their length before the restart, so this must be taken
  // while the port is still there.
  EXPECT_EQ(asString(wire.take()), "64\r\nlen=64\r\n");
  sim->portClosed();
  pass(500);
  EXPECT_EQ(wire.renumbered, 1);
  // Separates the two switches: a renumbered port must not also count as vanished, the case in
  // which a drive is shown.
  EXPECT_EQ(wire.vanished, 0);
  pass(sim->profile().restartMs);
  EXPECT_EQ(wire.reappeared, 1);
  sim->portOpened();
  // Counted from the moment the port is opened again, not from the restart, as the log does not
  // start without a host.
  pass(sim->profile().logDelayMs + 2 * sim->profile().programMs);
  EXPECT_NE(asString(wire.take()).find("Program END (0)"), std::string::npos);
}

TEST_F(FaultTest, TheDriveShownDuringTheRestartHoldsNoFileSystem) {
  start(mode(2), {"vanish", "unreadable-drive"});
  exchange(text("program\r\n"));
  sim->receive(bVect(64, 0x42));
  // The 10 ms of slack and the half second until the port has gone, which the vanish test passes
  // separately, in one go.
  pass(sim->profile().fileEndIdleMs + sim->profile().programMs + 510);
  EXPECT_EQ(wire.vanished, 1);
  EXPECT_FALSE(wire.driveReadable);
}

TEST_F(FaultTest, NoUpdateReport) {
  start(mode(2), {"no-update"});
  exchange(text("program\r\n"));
  sim->receive(bVect(64, 0x42));
  // The report is read straight from the storage, so there is no need to wait for the restart to
  // end.
  pass(sim->profile().fileEndIdleMs + sim->profile().programMs + 10);
  EXPECT_NE(sim->storage().report.find("Result: NO UPDATE"), std::string::npos);
}

TEST_F(FaultTest, RemoteWindowFaults) {
  // Two independent faults in one run: the first is checked before the transfer begins, the second
  // after its end.
  start(mode(2), {"regs-mismatch", "remote-result=0"});
  auto writeRegister = [&](uint16_t address, uint16_t value) { return exchange(writeRegisterRequest(address, value)); };
  auto readRegister = [&](uint16_t address) {
    bVect reply = exchange(withModbusCrc({0x01, 0x03, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address), 0, 1}));
    // A good answer for one register has 7 bytes: address, function, byte count, two of data, two
    // of CRC. Any other length gives -1, which no 16-bit register value can equal.
    return reply.size() == 7 ? reply[3] << 8 | reply[4] : -1;
  };
  writeRegister(0xFF9D, 1);
  // The write went through as 1, and reading the same register gives 2.
  EXPECT_EQ(readRegister(0xFF9D), 2);
  writeRegister(0xFF90, 2);
  writeRegister(0xFF92, 2);
  writeRegister(0xFF97, 1);
  writeRegister(0xFF94, 0);
  // Function 0x10 writes one register, two bytes, at 0xFF96. These bytes become the program image,
  // high byte first. 0xFF97 is set to 1 before the data and to 2 after it, and the result is read
  // only once resultDelayMs has passed.
  exchange(withModbusCrc({0x01, 0x10, 0xFF, 0x96, 0x00, 0x01, 0x02, 0xAB, 0xCD}));
  writeRegister(0xFF97, 2);
  pass(sim->profile().resultDelayMs + 10);
  EXPECT_EQ(readRegister(0xFF99), 0);
  EXPECT_EQ(sim->storage().program, (bVect{0xAB, 0xCD})) << "the image arrived; only the result is wrong";
}

TEST_F(FaultTest, ModbusReplyWithABadCrc) {
  start(mode(3), {"bad-checksum,on=modbus"});
  bVect request = withModbusCrc({0x01, 0x03, 0xFF, 0x41, 0x00, 0x01});
  bVect damaged = exchange(request);
  // The length is checked first: the reply is complete and only its CRC is wrong.
  ASSERT_EQ(damaged.size(), 7u);
  EXPECT_FALSE(RtuFramer::crcValid(damaged));
  // The same request again gets a valid reply, so the switch was used up by the first.
  EXPECT_TRUE(RtuFramer::crcValid(exchange(request)));
}

TEST_F(FaultTest, WithheldRegistersStayUnansweredWhateverReadCoversThem) {
  start(mode(0), {"withhold=0xFF43"});
  auto read = [&](uint16_t first, uint8_t count) {
    return exchange(withModbusCrc({0x01, 0x03, static_cast<uint8_t>(first >> 8), static_cast<uint8_t>(first), 0, count}));
  };
  EXPECT_TRUE(read(0xFF43, 1).empty());
  // Reads 0xFF42 and 0xFF43 together: one withheld register in the range silences the whole
  // request, although 0xFF42 alone is answered below.
  EXPECT_TRUE(read(0xFF42, 2).empty());
  // Unlike the reply faults, this switch is not spent after firing once.
  EXPECT_TRUE(read(0xFF43, 1).empty()) << "every time";
  EXPECT_EQ(read(0xFF42, 1).size(), 7u);
  EXPECT_EQ(read(0xFF44, 1).size(), 7u);
}

TEST_F(FaultTest, StrictRunReportsDuplicates) {
  start(mode(0)).setModemLines(true, false);
  sim->setStrict(true);
  bVect load{0x00, 0x80, 0x00, 0x00, 0x04, 0x11, 0x22, 0x33, 0x44, 0x2E};
  EXPECT_EQ(exchange(load), bVect{0x01});
  EXPECT_EQ(exchange(load), bVect{0x01}) << "answered again, idempotently";
  EXPECT_EQ(sim->duplicates(), 1u);
  // The address is reported in decimal: 32768 is the 0x8000 of the load frame.
  EXPECT_TRUE(sim->transcript().contains("ERROR duplicate: boot ROM load at 32768"));
}

// The dialogues of the host steps that wait for a text or reply, each returning what came back.
class FaultRoadTest : public FaultTest {
 public:
  std::string mode2Program() { return asString(exchange(text("program\r\n"))); }

  // What the controller says before the file arrives is dropped with the first exchange, so the
  // returned text starts with the answer to the data.
  std::string mode3Update() {
    const Profile& p = sim->profile();
    exchange(text("program\r"));
    sim->receive(bVect(100, 0x42));
    return outputAfter(p.fileEndIdleMs + p.restartMs + p.logDelayMs + 2 * p.programMs + 10);
  }

  std::string webFormat() {
    exchange(text("format 2\r\n"));
    return outputAfter(sim->profile().formatMs + 5);
  }

  std::string webFile() {
    exchange(text("snd 2:a.htm\r\n"));
    sim->receive(bVect(100, 0x41));
    return outputAfter(sim->profile().fileEndIdleMs + 5);
  }

  std::string uploadSize() {
    // Put straight into the storage, with no transfer first, so that the size asked for is known
    // to be 2500.
    sim->storage().program = bVect(2500, 0x11);
    return asString(exchange(text("getApplication 1,0\r")));
  }

  // Turned into text so that the table can search it like the other dialogues: a full reply gives
  // "4 bytes", one cut short "1 bytes".
  std::string kernelReplyLength() { return std::to_string(exchange({0xFE, 0x07, 0x1B, 0x00}).size()) + " bytes"; }

  std::string readBackOfAWrittenBlock() {
    bVect block(512);
    // The pattern runs through 0x00 to 0xFF twice. It is programmed without an erase, so the flash
    // has to be blank from the start.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i);
    exchange({0x08, 0x00, 0x40, 0x00});
    exchange(withXmodemCrc(block));
    bVect reply = exchange({0x28, 0x00, 0x40, 0x00});
    // The size check comes first because the iterators must stay inside the reply; the data sits
    // between the leading yes and the CRC.
    return reply.size() > 513 && bVect(reply.begin() + 1, reply.begin() + 513) == block ? "flash as written" : "flash differs";
  }

  // A block of 0xF0 over one of 0x0F: the cells keep 0x00.
  std::string blockOverOldContents() {
    for (uint8_t fill : {0x0F, 0xF0}) {
      exchange({0x08, 0x00, 0x40, 0x00});
      // In a sound kernel the first block passes and the second is refused, as 0xF0 needs ones
      // where 0x0F left zeros. With the check switched off it gets its yes, and the read finds
      // 0x0F & 0xF0 = 0x00.
      if (exchange(withXmodemCrc(bVect(512, fill))) != bVect{0x31}) return "no yes to the second block";
    }
    const bVect reply = exchange({0x28, 0x00, 0x40, 0x00});
    return reply.size() > 513 && bVect(reply.begin() + 1, reply.begin() + 513) == bVect(512, 0x00) ? "yes, old and new bits kept"
                                                                                                  : "yes, flash unexpected";
  }

  std::string blockAcknowledged() {
    exchange({0x08, 0x00, 0x40, 0x00});
    return exchange(withXmodemCrc(bVect(512, 0x5A))) == bVect{0x31} ? "block acknowledged" : "no yes to the block";
  }

  void startIn(int downloadMode, const std::vector<std::string>& faults) {
    // Modes 0 and 1 need a running kernel before their dialogues make sense; the terminal of modes
    // 2 and 3 takes commands right after the start.
    if (downloadMode == 0) return mode0Kernel(faults);
    if (downloadMode == 1) return mode1Kernel(faults);
    start(mode(downloadMode), faults);
  }

 private:
  std::string outputAfter(uint64_t ms) {
    pass(ms);
    return asString(wire.take());
  }
};

// One road a host step takes when a text or reply it waits for does not come or is wrong. Each
// row runs its dialogue twice: without the switch the awaited text is there, with it the host
// meets what the row says instead.
struct FaultRoad {
  const char* fault;
  int downloadMode;
  // The dialogues are public for the sake of these pointers: a TEST_F body belongs to a derived
  // class, which may not form a pointer to a protected member through the base's name.
  std::string (FaultRoadTest::*dialogue)();
  const char* awaited;  // there without the switch, missing with it
  const char* instead;  // there with the switch
};

TEST_F(FaultRoadTest, EveryRoadOfTheHostCanBeProduced) {
  // The awaited text must be one the armed output cannot contain by chance. The other column may
  // be weaker: "0\r\n>" also ends a correct "2500\r\n>", so for size-zero it is the missing "2500"
  // that proves the fault.
  const FaultRoad roads[] = {
      {"no-invite", 2, &FaultRoadTest::mode2Program, "send file to program user space", "program\r\n"},
      {"no-len", 3, &FaultRoadTest::mode3Update, "len=100", "Program END (0)"},
      {"wrong-len", 3, &FaultRoadTest::mode3Update, "len=100", "len=99"},
      {"no-start", 3, &FaultRoadTest::mode3Update, "Program START", "Program END (0)"},
      {"no-end", 3, &FaultRoadTest::mode3Update, "Program END", " (0)"},
      {"no-code", 3, &FaultRoadTest::mode3Update, "Program END (0)", "Program END\r\n>"},
      {"end-line=PROGRAM END (x)", 3, &FaultRoadTest::mode3Update, "Program END (0)", "PROGRAM END (x)\r\n>"},
      {"no-format-ok", 2, &FaultRoadTest::webFormat, "format ok", "\r\n>"},
      {"no-close", 2, &FaultRoadTest::webFile, "file transfer closed\r\n", "*"},
      {"no-echo", 2, &FaultRoadTest::uploadSize, "getApplication 1,0\r\n", "2500\r\n"},
      {"no-size", 2, &FaultRoadTest::uploadSize, "2500\r\n", "getApplication 1,0\r\n"},
      {"size-zero", 2, &FaultRoadTest::uploadSize, "2500\r\n", "0\r\n>"},
      {"short-reply,on=kernel", 0, &FaultRoadTest::kernelReplyLength, "4 bytes", "1 bytes"},
      {"flash-differs", 1, &FaultRoadTest::readBackOfAWrittenBlock, "flash as written", "flash differs"},
      {"unchecked-program", 1, &FaultRoadTest::blockOverOldContents, "no yes to the second block", "yes, old and new bits kept"},
      {"drop-block-ack", 1, &FaultRoadTest::blockAcknowledged, "block acknowledged", "no yes to the block"},
  };
  for (const FaultRoad& road : roads) {
    SCOPED_TRACE(road.fault);
    // The run without the switch comes first and shows that the dialogue does reach the awaited
    // text; its absence in the armed run then means something.
    for (bool armed : {false, true}) {
      startIn(road.downloadMode, armed ? std::vector<std::string>{road.fault} : std::vector<std::string>{});
      std::string out = (this->*road.dialogue)();
      // Found must equal not armed, so this one line checks presence in the first run and absence
      // in the second.
      EXPECT_EQ(out.find(road.awaited) != std::string::npos, !armed) << (armed ? "armed: " : "not armed: ") << out;
      if (armed) {
        EXPECT_NE(out.find(road.instead), std::string::npos) << out;
      }
    }
  }
}

// A switch on the blocks' replies counts those alone; one on the terminal counts them among the
// terminal's other replies.
TEST(FaultSpec, ASwitchOnTheBlocksCountsTheirRepliesAlone) {
  Faults blocks;
  blocks.add(Faults::parse("twice=5,on=block,skip=1"));
  // A terminal reply neither fires the switch nor uses up its skip. If it did, the next line would
  // already fire.
  EXPECT_FALSE(blocks.take(FaultKind::Twice, Channel::Terminal));
  EXPECT_FALSE(blocks.take(FaultKind::Twice, Channel::Block));
  EXPECT_EQ(blocks.take(FaultKind::Twice, Channel::Block), 5);
  Faults terminal;
  terminal.add(Faults::parse("drop-reply,on=terminal,skip=1"));
  EXPECT_FALSE(terminal.take(FaultKind::DropReply, Channel::Terminal));
  // The other way round, a block's reply does count for a switch on the terminal: the skip went to
  // the reply before, so this one is dropped.
  EXPECT_TRUE(terminal.take(FaultKind::DropReply, Channel::Block));
}

TEST(FaultSpec, MistakesAreRefused) {
  // Among the mistakes are an unknown switch, a value missing or not wanted, an unknown reply or
  // key, a count that is zero or no number, and say or again without the on= they need.
  for (const char* spec : {"bogus", "late-reply", "drop-reply=3", "drop-reply,on=usb", "drop-reply,times=x", "drop-reply,when=1",
                           "drop-reply,times=0", "say=Please wait", "say,on=status", "again=300", "again=soon,on=close",
                           "end-line"})
    EXPECT_THROW(Faults::parse(spec), FaultError) << spec;
  Fault fault = Faults::parse("status=H,times=2,skip=1,on=terminal");
  EXPECT_EQ(fault.kind, FaultKind::StatusLetter);
  // The letter is kept as its character code in the field that holds numbers for other switches.
  EXPECT_EQ(fault.value, 'H');
  EXPECT_EQ(fault.times, 2);
  EXPECT_EQ(fault.skip, 1);
  EXPECT_EQ(fault.channel, Channel::Terminal);
}

struct TextCase {
  const char* spec;
  std::string text;
  Channel channel;
  int skip;
  int times;
};

// A text keeps its blanks, '*' and '='; it ends at the next comma; an empty one is a blank line.
TEST(FaultSpec, ALineToSayIsTakenAsWritten) {
  // Without skip= and times= a switch skips nothing and fires once; times=always is stored as -1.
  const TextCase cases[] = {
      {"say=Please wait,on=status", "Please wait", Channel::Status, 0, 1},
      {"say=,on=status,skip=2,times=3", "", Channel::Status, 2, 3},
      {"say=*** a=b ***,on=terminal,times=always", "*** a=b ***", Channel::Terminal, 0, -1},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.spec);
    const Fault fault = Faults::parse(c.spec);
    EXPECT_EQ(fault.kind, FaultKind::Say);
    EXPECT_EQ(fault.text, c.text);
    EXPECT_EQ(fault.channel, c.channel);
    EXPECT_EQ(fault.skip, c.skip);
    EXPECT_EQ(fault.times, c.times);
  }
  Faults faults;
  faults.add(Faults::parse("say=PLC busy,on=status,skip=1"));
  // Asking for the wrong kind of reply must leave the skip untouched, so the first status letter
  // still passes and the second gets the line.
  EXPECT_FALSE(faults.takeText(FaultKind::Say, Channel::Terminal)) << "a reply is no status letter";
  EXPECT_FALSE(faults.takeText(FaultKind::Say, Channel::Status));
  EXPECT_EQ(faults.takeText(FaultKind::Say, Channel::Status), "PLC busy");
  EXPECT_FALSE(faults.takeText(FaultKind::Say, Channel::Status)) << "once";
}

constexpr SimulatorLines kPty{true, false};
constexpr SimulatorLines kTcpOnly{false, true};
// The third flag marks USB. The first is set as well, since a port on USB also counts as a serial
// line.
constexpr SimulatorLines kUsb{true, false, true};

struct Firing {
  const char* fault;
  int downloadMode;
  SimulatorLines lines;
  // Only a part of the message has to match, so a row can name just the reason that matters to it.
  const char* never;  // why it can never fire; nullptr when it can
};

// Where each kind of switch has its occasions: the download mode whose controller takes it, the
// replies on= can aim it at, and the lines they come on.
TEST(FaultSpec, ASwitchThatCanNeverFireIsToldWhy) {
  // Some rows come in pairs that differ in one thing, to show which condition decides. Over TCP
  // alone, drop-reply,on=modbus can still fire, while hold-reply and twice need a serial line. For
  // withhold and no-family an on= that does not fit is no obstacle.
  const Firing rows[] = {
      {"silent", 0, kPty, "SIM, a controller of download mode 0: it fires in download mode 2 or 3 only"},
      {"silent", 3, kPty, nullptr},
      {"silent", 2, kTcpOnly, "silent never fires without a serial line (--pty or --usb)"},
      {"kernel-status=1", 1, kPty, "it fires in download mode 0 only"},
      {"not-blank", 0, kPty, "it fires in download mode 1 only"},
      {"no-invite", 3, kPty, "it fires in download mode 2 only"},
      {"result=3", 2, kPty, "it fires in download mode 3 only"},
      {"bad-checksum,on=boot", 0, kPty, "bad-checksum,on=boot never fires on SIM (download mode 0) as served here: it fires on=kernel or on=modbus only"},
      {"bad-checksum,on=terminal", 2, kPty, "it fires on=modbus only"},
      {"bad-checksum", 2, kPty, nullptr},
      {"bad-checksum", 1, kTcpOnly, "without a serial line"},
      {"drop-reply,on=kernel", 3, kPty, "it fires on=modbus or on=terminal only"},
      {"drop-reply,on=boot", 0, kTcpOnly, "it fires on=modbus only"},
      {"drop-reply,on=modbus", 0, kTcpOnly, nullptr},
      {"hold-reply,on=modbus", 0, kTcpOnly, "without a serial line"},
      {"hold-reply,on=modbus", 0, kPty, nullptr},
      {"twice=20,on=modbus", 0, kTcpOnly, "without a serial line"},
      {"data-wait=5", 2, kPty, "it fires in download mode 1 only"},
      {"data-wait=5,on=boot", 1, kPty, "it fires on=kernel only"},
      {"wait-from-command", 3, kPty, "it fires in download mode 1 only"},
      {"wait-from-command,on=terminal", 1, kPty, "it fires on=kernel only"},
      {"wait-from-command", 1, kPty, nullptr},
      {"withhold=5,on=terminal", 0, kPty, nullptr},
      {"withhold=5", 0, kTcpOnly, "without a serial line"},
      {"vanish", 0, kPty, nullptr},
      {"vanish", 3, kTcpOnly, "without a serial line"},
      {"no-family,on=boot", 2, kTcpOnly, nullptr},
      {"unreadable-drive", 2, kUsb, nullptr},
      {"unreadable-drive", 2, kPty, "unreadable-drive never fires without --usb"},
      {"unreadable-drive", 3, kUsb, "it fires in download mode 2 only"},
      {"renumber", 3, kUsb, nullptr},
      {"renumber", 3, kPty, "renumber never fires without --usb: only a port on USB is numbered anew"},
      {"renumber", 2, kUsb, "it fires in download mode 3 only"},
      {"close-unseen", 2, kPty, nullptr},
      {"report-slow", 1, kPty, "it fires in download mode 2 or 3 only"},
      {"report-late=3000", 1, kPty, "it fires in download mode 2 or 3 only"},
      {"report-late=3000", 3, kTcpOnly, "without a serial line"},
      {"report-late=3000", 2, kPty, nullptr},
      {"say=Please wait,on=status", 2, kPty, nullptr},
      {"say=Please wait,on=status", 3, kPty, "it fires on=terminal only"},
      {"say=Please wait,on=terminal", 3, kPty, nullptr},
      {"say=x,on=kernel", 2, kPty, "it fires on=terminal or on=status only"},
      {"again=300,on=close", 3, kPty, nullptr},
      {"again=300,on=close", 1, kPty, "it fires in download mode 2 or 3 only"},
      {"again=300,on=status", 2, kPty, "it fires on=terminal or on=close only"},
      {"drop-reply,on=close", 2, kPty, "it fires on=modbus or on=terminal only"},
  };
  for (const Firing& row : rows) {
    SCOPED_TRACE(std::string(row.fault) + " in mode " + std::to_string(row.downloadMode));
    Profile profile;
    profile.downloadMode = row.downloadMode;
    const std::string never = Faults::neverFires(Faults::parse(row.fault), profile, row.lines);
    // An empty answer means the switch can fire, so rows without a reason demand exactly that.
    if (row.never)
      EXPECT_NE(never.find(row.never), std::string::npos) << never;
    else
      EXPECT_EQ(never, "");
  }
}

TEST(FaultSpec, NoUpdateNeverFiresWhereTheProfileFixesTheReport) {
  Profile profile;
  profile.downloadMode = 2;
  EXPECT_EQ(Faults::neverFires(Faults::parse("no-update"), profile, kPty), "");
  // Nothing but the report changes between the two calls, so the refusal can come only from it.
  profile.report = "Kelm controller report\r\nResult: UPDATE OK\r\n";
  EXPECT_EQ(Faults::neverFires(Faults::parse("no-update"), profile, kPty),
            "no-update never fires on SIM: the report after an update is the one its profile fixes");
}

}  // namespace
}  // namespace ctrlsim::test
