// The receive buffer the port's notification fills, and the one write every frame goes through.
#include <gtest/gtest.h>

#include <stdexcept>

#include "ctrlJet/support/JobSupport.h"
#include "ctrlJet/support/ScriptedLine.h"
#include "links/serial/SioFakeBackend.h"
#include "support/RecordingDialogs.h"

namespace ctrljettest {
namespace {

using testsupport::RecordingDialogs;

class ReceiveBuffer : public ::testing::Test {
 protected:
  ReceiveBuffer() {
    line.attach(*job);
    job->open(u"COM1");
  }
  // The controller's bytes, delivered while the job waits on its inbox.
  void arrive(const bVect& bytes) {
    line.feedAt(line.monotonicMs() + 1, bytes);
    job->pollWindow(10, nullptr);
  }

  ScriptedLine line;
  std::unique_ptr<DwlJet> job = makeJob({}, 0);
  RecordingDialogs dialogs;
};

TEST_F(ReceiveBuffer, BytesComeOutInArrivalOrderAndOnlyWhole) {
  arrive({0x01, 0x02, 0x03});
  EXPECT_TRUE(job->readBytes(0).empty());
  EXPECT_TRUE(job->readBytes(4).empty());
  EXPECT_EQ(job->readBytes(1), bVect{0x01});
  EXPECT_EQ(job->readBytes(2), (bVect{0x02, 0x03}));
  EXPECT_TRUE(job->readBytes(1).empty());
}

TEST_F(ReceiveBuffer, FlushedInputStaysEmptyUntilNewBytes) {
  arrive({0x01, 0x02});
  job->flushInput();
  EXPECT_TRUE(job->readBytes(1).empty());
  arrive({0x07});
  EXPECT_EQ(job->readBytes(1), bVect{0x07});
}

TEST_F(ReceiveBuffer, AFrameThatFitsTheOutputBufferExactlyIsSent) {
  const bVect frame(4096, 0x55);
  EXPECT_TRUE(job->writeBlock(frame));
  line.settle();
  ASSERT_EQ(line.sent.size(), 1u);
  EXPECT_EQ(line.sent[0].bytes, frame);
  EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(ReceiveBuffer, ALargerFrameIsRefusedWithTheBoxAndNothingSent) {
  EXPECT_FALSE(job->writeBlock(bVect(4097, 0x55)));
  line.settle();
  EXPECT_TRUE(line.sent.empty());
  EXPECT_EQ(dialogs.texts(RecordingDialogs::Box::Error), std::vector<Str>{u"write::NO SPACE"});
}

TEST_F(ReceiveBuffer, AClosedPortRefusesWithoutABox) {
  job->close();
  EXPECT_FALSE(job->writeBlock({0x01}));
  EXPECT_TRUE(dialogs.shown().empty());
}

const Str Warning(u"The controller may hold an incomplete program: download it again!");

// What ends the wait for a frame that erases or writes the store to leave the port.
struct WaitEnd {
  const char* name;
  std::function<void()> onWait;
};

void PrintTo(const WaitEnd& end, std::ostream* out) { *out << end.name; }

class TouchingFrame : public ReceiveBuffer, public ::testing::WithParamInterface<WaitEnd> {};

// The frame is in the port's hands when its wait fails, and goes out after: the warning is up
// however the wait ended.
TEST_P(TouchingFrame, RaisesTheWarningHoweverItsWaitEnds) {
  job->holdIncompleteOnceSent(Warning);
  line.onWait(GetParam().onWait);
  try {
    job->writeBlock({0x01, 0x02});
  } catch (const DwlJet::Abort&) {
    // The job's abort goes on past the write, as it does in a road.
  }
  EXPECT_EQ(job->heldIncomplete(), Warning);
  line.onWait(nullptr);
  line.settle();
  ASSERT_EQ(line.sent.size(), 1u);
  EXPECT_EQ(line.sent[0].bytes, (bVect{0x01, 0x02}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, TouchingFrame,
    ::testing::Values(WaitEnd{"Left", nullptr},
                      WaitEnd{"PortFailed", [] { throw std::runtime_error("the port failed"); }},
                      WaitEnd{"Aborted", [] { throw DwlJet::Abort(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Real time: the port's notification is given up after 3000 ms when the job does not take it.
TEST(ReceiveBufferRealTime, BytesThatArriveWhileTheJobSleepsAreReadAfter) {
  auto device = std::make_shared<platform::serial::FakeDevice>();
  std::unique_ptr<DwlJet> job = makeJob({}, 0);
  job->useDispatcher([device](TSioCustomComPort& owner) {
    return std::make_unique<TSioLinuxDispatcher>(&owner, FakeSerialBackend({{"COM1", device}}));
  });
  job->open(u"COM1");
  device->feed(std::string_view("\x31\x32", 2));
  job->pause(3500);
  job->processMessages();
  EXPECT_EQ(job->readBytes(2), (bVect{0x31, 0x32}));
}

}  // namespace
}  // namespace ctrljettest
