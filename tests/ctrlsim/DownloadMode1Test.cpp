// The boot ROM and RAM kernel of download mode 1, fed the frames of the protocol description.
#include "SimFixture.h"

namespace ctrlsim::test {
namespace {

constexpr uint8_t kYes = 0x31;

class Mode1 : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    start(profile()).setModemLines(true, false);
  }

  static Profile profile() {
    Profile p;
    p.downloadMode = 1;
    p.flash = {{0x4000, 0x4400}, {0x8000, 0x8400}};
    p.flashFill = 0x00;
    return p;
  }

  void bootKernel() {
    ASSERT_EQ(exchange({0x00, 0x55, 0x66, 0x77, 0x88}), bVect{0x46});
    ASSERT_EQ(exchange({0x00, 0x55, 0x87, 0x00, 0x78}), bVect{0x69});
    ASSERT_EQ(exchange({0x90, 0x00, 0x00, 0xFF, 0x01, 0x6E}), bVect{0x69});
    ASSERT_EQ(exchange(bootLoadFrame(0xFF00, bVect(256, 0xA5))), bVect{0x69});
    ASSERT_EQ(exchange(bootLoadFrame(0x0000, bVect(44, 0x5A))), bVect{0x69});
    ASSERT_EQ(exchange(withBootChecksum({0x9F, 0x00, 0xFF, 0x00})), bVect{0x69});
    ASSERT_EQ(sim->state(), Controller::State::Kernel);
  }

  static bVect block(uint8_t seed) {
    bVect data(512);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(seed + i);
    return data;
  }
};

TEST_F(Mode1, BootRomLoadsAKernelOf300BytesAndRunsIt) {
  bootKernel();
  EXPECT_EQ(sim->storage().ram[0xFF00], 0xA5);
  EXPECT_EQ(sim->storage().ram[0xFFFF], 0xA5);
  EXPECT_EQ(sim->storage().ram[0x0000], 0x5A) << "the load address wraps at 16 bits";
  EXPECT_EQ(sim->storage().ramBytesLoaded, 300u);
}

TEST_F(Mode1, BootRomWantsTheConnectionFirst) {
  EXPECT_EQ(exchange({0x00, 0x55, 0x87, 0x00, 0x78}), bVect{});
  EXPECT_EQ(exchange({0x00, 0x55, 0x66, 0x77, 0x88}), bVect{0x46});
  EXPECT_EQ(exchange({0x00, 0x55, 0x87, 0x00, 0x79}), bVect{}) << "wrong checksum";
}

TEST_F(Mode1, KernelBlankCheckEraseWriteAndRead) {
  bootKernel();
  EXPECT_EQ(exchange({0xE8}), bVect{kYes});
  EXPECT_EQ(exchange({0x48, 0x00, 0x40, 0x00}), bVect{0x34}) << "old contents: not blank";
  EXPECT_EQ(exchange({0x38, 0x00, 0x40, 0x00}), bVect{});
  pass(100);
  EXPECT_EQ(wire.take(), bVect{kYes});
  EXPECT_EQ(exchange({0x48, 0x00, 0x40, 0x00}), bVect{kYes});

  EXPECT_EQ(exchange({0x08, 0x00, 0x42, 0x00}), bVect{kYes});
  EXPECT_EQ(exchange(withXmodemCrc(block(7))), bVect{kYes});
  EXPECT_EQ(sim->flash().read(0x4200, 512), block(7));

  bVect expected{kYes};
  expected << withXmodemCrc(block(7)) << bVect{kYes};
  EXPECT_EQ(exchange({0x28, 0x00, 0x42, 0x00}), expected);
}

TEST_F(Mode1, KernelRefusesABlockWithAWrongCrcAndTakesTheResentOne) {
  bootKernel();
  exchange({0x38, 0x00, 0x40, 0x00});
  pass(100);
  wire.take();
  bVect damaged = withXmodemCrc(block(1));
  damaged.back() ^= 1;
  EXPECT_EQ(exchange({0x08, 0x00, 0x40, 0x00}), bVect{kYes});
  EXPECT_EQ(exchange(damaged), bVect{});
  EXPECT_EQ(exchange({0x08, 0x00, 0x40, 0x00}), bVect{kYes});
  EXPECT_EQ(exchange(withXmodemCrc(block(1))), bVect{kYes});
  EXPECT_EQ(sim->flash().read(0x4000, 512), block(1));
}

// After a second without the data the kernel is back at its commands: before a host that missed
// the yes sends the command again (it waits 1.5 s for it).
TEST_F(Mode1, AWriteCommandWhoseDataNeverCameDoesNotSwallowTheNextCommand) {
  bootKernel();
  EXPECT_EQ(exchange({0x08, 0x00, 0x40, 0x00}), bVect{kYes});
  pass(1100);
  EXPECT_EQ(exchange({0xE8}), bVect{kYes});
}

struct DataWaitCase {
  const char* name;
  std::vector<std::string> faults;
  bool programmed;
};

void PrintTo(const DataWaitCase& c, std::ostream* out) { *out << c.name; }

class Mode1DataWait : public Mode1, public ::testing::WithParamInterface<DataWaitCase> {};

// The kernel waits a second for a block's data from its yes, not from the command: a yes that
// went out 1.2 s late still gives the host its full second. One that counts from the command (its
// yes held on the way, as in an adapter) has given up by the time the yes arrives, and takes the
// data for commands.
TEST_P(Mode1DataWait, DataAfterALateYes) {
  Profile erased = profile();
  erased.flashFill = 0xFF;
  start(erased, GetParam().faults).setModemLines(true, false);
  bootKernel();
  EXPECT_EQ(exchange({0x08, 0x00, 0x40, 0x00}), bVect{});
  pass(1200);
  EXPECT_EQ(wire.take(), bVect{kYes});
  pass(900);
  const bVect answer = exchange(withXmodemCrc(block(7)));
  if (GetParam().programmed) {
    EXPECT_EQ(answer, bVect{kYes});
  }
  EXPECT_EQ(sim->flash().read(0x4000, 512), GetParam().programmed ? block(7) : bVect(512, 0xFF));
  EXPECT_EQ(sim->transcript().count("kernel drops"), GetParam().programmed ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, Mode1DataWait,
                         ::testing::Values(DataWaitCase{"FromTheYes", {"late-reply=1200,on=kernel"}, true},
                                           DataWaitCase{"FromTheCommand", {"late-reply=1200,on=kernel", "wait-from-command"}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A pause inside a block's data counts from the kernel's yes too: while the yes is still to go
// out the kernel keeps what came, and does not take the rest for commands (0x38 among them).
TEST_F(Mode1, APauseInABlocksDataCountsFromTheKernelsLateYes) {
  Profile erased = profile();
  erased.flashFill = 0xFF;
  start(erased, {"late-reply=1200,on=kernel"}).setModemLines(true, false);
  bootKernel();
  bVect data = withXmodemCrc(block(7));
  EXPECT_EQ(exchange({0x08, 0x00, 0x40, 0x00}), bVect{});
  EXPECT_EQ(exchange(bVect(data.begin(), data.begin() + 300)), bVect{});
  pass(1200);
  EXPECT_EQ(wire.take(), bVect{kYes});
  EXPECT_EQ(exchange(bVect(data.begin() + 300, data.end())), bVect{kYes});
  EXPECT_EQ(sim->flash().read(0x4000, 512), block(7));
  EXPECT_EQ(sim->transcript().count("kernel drops"), 0u);
  EXPECT_EQ(sim->transcript().count("kernel erases"), 0u);
}

// A kernel keeps the order of its answers: a blank check taken during the erase is answered after
// the erase's own yes, and finds the flash erased.
TEST_F(Mode1, AFrameTakenDuringAnEraseIsAnsweredAfterIt) {
  bootKernel();
  EXPECT_EQ(exchange({0x38, 0x00, 0x40, 0x00}), bVect{});
  EXPECT_EQ(exchange({0x48, 0x00, 0x40, 0x00}), bVect{});
  pass(100);
  EXPECT_EQ(wire.take(), (bVect{kYes, kYes}));
}

// A kernel that waits 5 ms for a block's data takes data that comes later as commands: the 0xE8
// at its start is a hello, answered as a block would be, and nothing is programmed.
TEST_F(Mode1, AKernelThatWaitsLessTakesLateDataAsCommands) {
  Profile erased = profile();
  erased.flashFill = 0xFF;
  start(erased, {"data-wait=5"}).setModemLines(true, false);
  bootKernel();
  bVect data(512, 0x5A);
  data[0] = 0xE8;
  EXPECT_EQ(exchange({0x08, 0x00, 0x40, 0x00}), bVect{kYes});
  pass(10);
  EXPECT_EQ(exchange(withXmodemCrc(data)), bVect{kYes});
  EXPECT_EQ(sim->flash().read(0x4000, 512), bVect(512, 0xFF));
}

TEST_F(Mode1, KernelDoesNotWriteOutsideTheFlash) {
  bootKernel();
  EXPECT_EQ(exchange({0x08, 0x00, 0x43, 0x00}), bVect{}) << "a block reaching past the range's end";
  EXPECT_EQ(exchange({0x28, 0x00, 0x00, 0x01}), bVect{});
}

TEST_F(Mode1, DtrRtsSchemeEntersTheBootRomOnlyWithRtsAsserted) {
  Profile p = profile();
  p.programLines = ProgramLines::DtrRts;
  start(p);
  sim->setModemLines(true, false);  // standby: RTS released, DTR pulsed
  EXPECT_EQ(sim->state(), Controller::State::Reset);
  sim->setModemLines(false, false);
  EXPECT_EQ(sim->state(), Controller::State::Run);
  sim->setModemLines(true, true);  // "Set Download" with two lines
  sim->setModemLines(false, true);
  EXPECT_EQ(sim->state(), Controller::State::BootRom);
  sim->setModemLines(true, false);  // "Set Run"
  sim->setModemLines(false, false);
  EXPECT_EQ(sim->state(), Controller::State::Run);
}

}  // namespace
}  // namespace ctrlsim::test
