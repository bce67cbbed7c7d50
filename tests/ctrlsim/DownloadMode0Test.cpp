// The boot ROM and RAM kernel of download mode 0, fed the frames of the protocol description.
#include "SimFixture.h"

namespace ctrlsim::test {
namespace {

// Drives a simulated controller in download mode 0 with raw frames and checks its answers, state,
// RAM and flash. With DTR asserted it sits in the boot ROM; a load frame and then a jump frame
// start the kernel, which the erase and write tests need first. The flash starts filled with 0x00,
// so an erase shows and data written before one would be refused.
class Mode0 : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    Profile profile;
    profile.downloadMode = 0;
    profile.flash = {{0x10000, 0x10400}, {0x11000, 0x11400}};
    profile.flashFill = 0x00;
    start(profile).setModemLines(true, false);  // "Set Download": DTR asserted
  }

  // A failed ASSERT leaves only this helper; the calling test runs on.
  void loadKernelAndJump() {
    ASSERT_EQ(exchange({0x18}), bVect{0x11});
    // Address 0x8000, length 4, the data, then the sum's low byte: 0x80 + 0x04 + 0xAA = 0x12E
    // gives 0x2E.
    ASSERT_EQ(exchange({0x00, 0x80, 0x00, 0x00, 0x04, 0x11, 0x22, 0x33, 0x44, 0x2E}), bVect{0x01});
    ASSERT_EQ(exchange({0x40, 0x00, 0x00, 0x00, 0x00}).size(), 1u);
    ASSERT_EQ(sim->state(), Controller::State::Kernel);
  }
};

TEST_F(Mode0, BootRomSyncLoadAndJump) {
  EXPECT_EQ(sim->state(), Controller::State::BootRom);
  loadKernelAndJump();
  EXPECT_EQ(sim->storage().ram[0x8000], 0x11);
  EXPECT_EQ(sim->storage().ram[0x8003], 0x44);
}

TEST_F(Mode0, BootRomIgnoresALoadFrameWithAWrongChecksum) {
  EXPECT_EQ(exchange({0x00, 0x80, 0x00, 0x00, 0x04, 0x11, 0x22, 0x33, 0x44, 0x2F}), bVect{});
  EXPECT_EQ(sim->storage().ramBytesLoaded, 0u);
  EXPECT_EQ(exchange({0x40, 0x00, 0x00, 0x00, 0x00}), bVect{}) << "nothing loaded, nothing to run";
}

TEST_F(Mode0, PartialFrameIsDroppedAfterSilenceSoTheResentFrameWorks) {
  sim->receive({0x00, 0x80, 0x00, 0x00, 0x04, 0x11});
  pass(200);
  EXPECT_EQ(exchange({0x00, 0x80, 0x00, 0x00, 0x04, 0x11, 0x22, 0x33, 0x44, 0x2E}), bVect{0x01});
}

TEST_F(Mode0, KernelReportsItsTransferUnit) {
  loadKernelAndJump();
  EXPECT_EQ(exchange({0xFE, 0x07, 0x1B, 0x00}), (bVect{0xFE, 0x8C, 0xFE, 0x00}));
}

TEST_F(Mode0, KernelIgnoresACommandWithAWrongTrailer) {
  loadKernelAndJump();
  EXPECT_EQ(exchange({0xFE, 0x07, 0x1B, 0x01}), bVect{});
}

TEST_F(Mode0, KernelErasesTheChipAfterItsEraseTime) {
  loadKernelAndJump();
  EXPECT_EQ(exchange(withKernelTrailer({0xEF, 0x00, 0x00, 0x01})), bVect{});
  pass(100);
  bVect reply = wire.take();
  ASSERT_EQ(reply.size(), 5u);
  EXPECT_EQ(reply[0], 0xEF);
  EXPECT_EQ(reply[2], 0x00) << "status";
  EXPECT_EQ(reply[3], reply[1]) << "the checksum covers only the byte after the echo";
  EXPECT_EQ(reply[4], 0x00);
  EXPECT_TRUE(sim->flash().isBlank());
}

TEST_F(Mode0, KernelWritesFlashWithNorSemantics) {
  loadKernelAndJump();
  exchange(withKernelTrailer({0xEF, 0x00, 0x00, 0x01}));
  pass(100);
  // Discards the erase's late reply, so the next exchange sees the write's answer alone.
  wire.take();
  // Address and count go low byte first: 80 00 01 is 0x10080, 03 00 is three bytes.
  EXPECT_EQ(exchange(withKernelTrailer({0xED, 0x80, 0x00, 0x01, 0x03, 0x00, 0xA1, 0xB2, 0xC3})), (bVect{0xED, 0x00, 0xED, 0x00}));
  EXPECT_EQ(sim->flash().read(0x10080, 3), (bVect{0xA1, 0xB2, 0xC3}));
  // The cell holds 0xA1; programming 0xFF would have to turn zeros back into ones, which takes an
  // erase.
  EXPECT_EQ(exchange(withKernelTrailer({0xED, 0x80, 0x00, 0x01, 0x01, 0x00, 0xFF})), (bVect{0xED, 0x01, 0xED, 0x00}))
      << "setting cleared bits fails the program verify";
  EXPECT_EQ(exchange(withKernelTrailer({0xED, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00})), (bVect{0xED, 0x01, 0xED, 0x00}))
      << "outside the flash";
}

TEST_F(Mode0, ReleasingDtrReturnsToRunMode) {
  loadKernelAndJump();
  sim->setModemLines(false, false);
  EXPECT_EQ(sim->state(), Controller::State::Run);
}

}  // namespace
}  // namespace ctrlsim::test
