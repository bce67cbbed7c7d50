// What a host that sends again gets from each frame parser: a frame cut short is dropped after
// the line goes quiet, so the whole frame sent again is answered; a frame taken already is
// answered again the same way, and a strict run reports it.
#include "SimFixture.h"

namespace ctrlsim::test {
namespace {

bVect block512() {
  bVect data(512);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 5 + 3);
  return withXmodemCrc(data);
}

const bVect kLoad0{0x00, 0x80, 0x00, 0x00, 0x04, 0x11, 0x22, 0x33, 0x44, 0x2E};
// One kernel byte, 0xAB, at 0x0300.
const bVect kLoad1 = bootLoadFrame(0x0300, {0xAB});
const bVect kJump1 = withBootChecksum({0x9F, 0x00, 0x03, 0x00});

struct ResendCase {
  const char* name;
  int downloadMode;
  // Brings the controller to where the message is taken; the host's earlier frames.
  std::vector<bVect> prelude;
  // The frames the host sends (again) and everything the controller answers to them.
  std::vector<bVect> message;
  bVect answer;
};

std::vector<ResendCase> cases() {
  bVect blockData{0x01, 0x10, 0xFF, 0x96, 0x00, 0x01, 0x02, 0xAB, 0xCD};
  return {
      {"mode-0 boot ROM load", 0, {}, {kLoad0}, {0x01}},
      {"mode-0 kernel write", 0, {kLoad0, {0x40, 0, 0, 0, 0}},
       {withKernelTrailer({0xED, 0x00, 0x00, 0x01, 0x03, 0x00, 0xA1, 0xB2, 0xC3})}, {0xED, 0x00, 0xED, 0x00}},
      {"mode-1 boot ROM kernel frame", 1, {{0x00, 0x55, 0x66, 0x77, 0x88}}, {kLoad1}, {0x69}},
      {"mode-1 kernel block", 1, {{0x00, 0x55, 0x66, 0x77, 0x88}, kLoad1, kJump1},
       {{0x08, 0x00, 0x00, 0x01}, block512()}, {0x31, 0x31}},
      {"remote block over RTU", 2,
       {writeRegisterRequest(0xFF9D, 1), writeRegisterRequest(0xFF90, 2), writeRegisterRequest(0xFF92, 2),
        writeRegisterRequest(0xFF97, 1), writeRegisterRequest(0xFF94, 0)},
       {withModbusCrc(blockData)}, withModbusCrc({0x01, 0x10, 0xFF, 0x96, 0x00, 0x01})},
  };
}

class ResendTest : public SimTest {
 protected:
  void startAt(const ResendCase& c) {
    Profile profile;
    profile.downloadMode = c.downloadMode;
    start(profile).setModemLines(c.downloadMode <= 1, false);
    for (const bVect& frame : c.prelude) exchange(frame);
    wire.take();
  }
  bVect send(const std::vector<bVect>& frames) {
    bVect answer;
    for (const bVect& frame : frames) answer << exchange(frame);
    return answer;
  }
};

TEST_F(ResendTest, AFrameCutShortIsDroppedOnceTheLineIsQuiet) {
  for (const ResendCase& c : cases()) {
    SCOPED_TRACE(c.name);
    startAt(c);
    const bVect& first = c.message.front();
    EXPECT_EQ(exchange(bVect(first.begin(), first.begin() + static_cast<long>(first.size() / 2))), bVect{});
    pass(sim->profile().interByteTimeoutMs + 10);
    EXPECT_EQ(send(c.message), c.answer);
    EXPECT_EQ(sim->duplicates(), 0u) << "the broken frame was never taken";
  }
}

TEST_F(ResendTest, AFrameTakenAlreadyIsAnsweredAgainAndAStrictRunReportsIt) {
  for (const ResendCase& c : cases()) {
    SCOPED_TRACE(c.name);
    startAt(c);
    sim->setStrict(true);
    EXPECT_EQ(send(c.message), c.answer);
    EXPECT_EQ(sim->duplicates(), 0u);
    EXPECT_EQ(send(c.message), c.answer) << "the same answer again";
    EXPECT_EQ(sim->duplicates(), 1u);
    EXPECT_EQ(sim->transcript().count("ERROR duplicate"), 1u);
  }
}

// A host held back between the kernel's yes and the block's data: the data is still the block's,
// never commands for the kernel to obey.
TEST_F(ResendTest, ABlocksDataThatComesAWhileAfterItsCommandIsStillTheBlock) {
  ResendCase c = cases()[3];
  startAt(c);
  EXPECT_EQ(exchange(c.message.front()), bVect{0x31});
  pass(sim->profile().interByteTimeoutMs + 200);
  EXPECT_EQ(exchange(c.message.back()), bVect{0x31});
  EXPECT_EQ(sim->flash().read(0x10000, 512), bVect(c.message.back().begin(), c.message.back().begin() + 512));
  EXPECT_EQ(sim->transcript().count("kernel ignores"), 0u);
}

TEST_F(ResendTest, TheSameBlockAtAnotherAddressIsNoDuplicate) {
  ResendCase c = cases()[3];
  startAt(c);
  sim->setStrict(true);
  EXPECT_EQ(send(c.message), c.answer);
  EXPECT_EQ(send({{0x08, 0x00, 0x02, 0x01}, block512()}), c.answer);
  EXPECT_EQ(sim->duplicates(), 0u);
  EXPECT_EQ(sim->flash().read(0x10200, 512), sim->flash().read(0x10000, 512));
}

}  // namespace
}  // namespace ctrlsim::test
