// The port component under a download job's load, over real pseudo-terminal pairs: flushes with
// a notification on its way, an opening thread busy for seconds, a flood nobody reads, a far end
// that goes away while the opening thread works the port, and a master on its own thread reading
// a paced line while the dispatch thread announces the same bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "SioPortSupport.h"
#include "SioTestSupport.h"

namespace {

using namespace std::chrono_literals;

class PtyLoad : public ::testing::Test {
 protected:
  PtyLoad() : registry("COM7 = \"" + pty.slavePath() + "\"\n") {}
  void SetUp() override {
    port.SetAutoOpen(false);
    port.SetComNumber(7);
    port.SetOnTriggerAvail([this](TSioCustomComPort& cp, uint16_t count) { take(cp, count); });
  }
  void take(TSioCustomComPort& cp, uint16_t count) {
    size_t at = received.size();
    received.resize(at + count);
    cp.GetBlock(received.data() + at, count);
  }

  PtyPair pty;
  RegistryScope registry;
  TSioComPort port;
  std::string received;
};

// The far end writes one piece over and over, as fast as the pty takes it or a pause apart, until
// it is stopped; sent is what the pty took.
class FarEndWriter {
 public:
  FarEndWriter(int master, size_t pieceSize, std::chrono::milliseconds pause) {
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    thread_ = std::thread([this, master, pieceSize, pause] {
      std::vector<uint8_t> bytes = pattern(pieceSize);
      std::string piece(bytes.begin(), bytes.end());
      while (running_) {
        struct pollfd ready = {master, POLLOUT, 0};
        if (poll(&ready, 1, 20) <= 0) continue;
        ssize_t written = ::write(master, piece.data(), piece.size());
        if (written > 0) sent_.append(piece, 0, static_cast<size_t>(written));
        std::this_thread::sleep_for(pause);
      }
    });
  }
  ~FarEndWriter() { stop(); }
  const std::string& stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    return sent_;
  }

 private:
  std::atomic<bool> running_{true};
  std::string sent_;
  std::thread thread_;
};

// The opening thread does something else for a while: it pumps nothing.
void stayBusy(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

uint64_t processCpuUs() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  auto us = [](const timeval& t) { return uint64_t(t.tv_sec) * 1000000 + uint64_t(t.tv_usec); };
  return us(usage.ru_utime) + us(usage.ru_stime);
}

uint64_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  uint64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * uint64_t(sysconf(_SC_PAGESIZE));
}

// A transaction as the job runs it: a late duplicate of the last answer arrives and is being
// announced while the job is busy; the job flushes, sends its request and pumps for the reply.
TEST_F(PtyLoad, AFlushWithANotificationOnItsWayLeavesNoStaleByteForTheReply) {
  port.SetOpen(true);
  std::atomic<bool> answering{true};
  std::thread farEnd([&] {
    while (answering)
      if (pty.read(1, 50) == "Q") pty.writeAll("1");
  });
  int staleReplies = 0;
  for (int round = 0; round < 50; ++round) {
    received.clear();
    pty.writeAll("0");
    while (port.InBuffUsed() == 0) stayBusy(1ms);
    stayBusy(10ms);
    port.FlushInBuffer();
    port.PutString("Q");
    ASSERT_TRUE(pumpUntil([&] { return !received.empty(); }));
    if (received[0] != '1') ++staleReplies;
  }
  answering = false;
  farEnd.join();
  EXPECT_EQ(staleReplies, 0);
}

// Past the send's 3000 ms the notification is withdrawn; it is offered again, not lost until
// another byte comes.
TEST_F(PtyLoad, AReplyIsAnnouncedAfterTheOpenerWasBusyForSeconds) {
  port.SetOpen(true);
  pty.writeAll("hello");
  stayBusy(3500ms);
  EXPECT_TRUE(pumpUntil([&] { return received == "hello"; }));
}

TEST_F(PtyLoad, AFloodIntoABusyOpenerHoldsMemoryAndTheProcessorAndIsAnnouncedAfter) {
  port.SetOpen(true);
  FarEndWriter flood(pty.master(), 4096, 0ms);
  uint64_t residentBefore = residentBytes();
  uint64_t cpuBefore = processCpuUs();
  // Long enough for the first notification to be withdrawn and the ring to stay full.
  stayBusy(4500ms);
  uint64_t cpuUs = processCpuUs() - cpuBefore;
  uint64_t grownBytes = residentBytes() - std::min(residentBefore, residentBytes());
  const std::string& sent = flood.stop();
  EXPECT_LT(cpuUs, 500000u);
  EXPECT_LT(grownBytes, 16u << 20);
  ASSERT_TRUE(pumpUntil([&] { return received.size() >= sent.size(); }));
  EXPECT_TRUE(received == sent);
}

// The opener pumps, but its handler takes nothing: the input the port holds stays bounded and the
// rest waits in the kernel, with nobody reading or polling the device in a loop meanwhile. Input
// that trickles in short pieces is read by the pumping opener itself until the port holds enough.
TEST_F(PtyLoad, InputIntoAPumpingOpenerThatTakesNothingHoldsTheProcessorAndArrivesWhole) {
  bool taking = false;
  port.SetOnTriggerAvail([&](TSioCustomComPort& cp, uint16_t count) {
    if (taking) take(cp, count);
  });
  port.SetOpen(true);
  FarEndWriter trickle(pty.master(), 256, 1ms);
  uint64_t cpuBefore = processCpuUs();
  pumpUntil([] { return false; }, 1500);
  uint64_t cpuUs = processCpuUs() - cpuBefore;
  const std::string& sent = trickle.stop();
  EXPECT_LT(cpuUs, 500000u);
  taking = true;
  // Its notifications went unanswered: the opener takes what is there, as a job does.
  ASSERT_TRUE(pumpUntil(
      [&] {
        if (uint32_t waiting = port.InBuffUsed()) take(port, static_cast<uint16_t>(std::min<uint32_t>(waiting, 60000)));
        return received.size() >= sent.size();
      }));
  EXPECT_TRUE(received == sent);
}

// Run under ThreadSanitizer: the dispatch thread closes the failed device while the opening
// thread purges, sets lines and reads the counts.
TEST_F(PtyLoad, AFailureClosesTheDeviceWhileTheOpenerStillWorksIt) {
  port.SetOpen(true);
  TSioBaseDispatcher* dispatcher = port.Dispatcher();
  pty.closeMaster();
  // As fast as it can, so that its calls fall right beside the close.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  bool dtr = false;
  while (dispatcher->Active() && std::chrono::steady_clock::now() < deadline) {
    dispatcher->FlushInBuffer();
    dispatcher->FlushOutBuffer();
    dispatcher->SetDtr(dtr = !dtr);
    dispatcher->SetBreak(false);
    dispatcher->OutBuffUsed();
  }
  EXPECT_FALSE(dispatcher->Active());
  port.SetOpen(false);
  EXPECT_EQ(port.State(), psClosed);
}

// A master as the RTU link runs it on a job thread: flush, request, then wait for the reply and
// take it as it trickles in, one character time apart (19200 baud, 8E1). Handlers are registered,
// so the dispatch thread announces those bytes to each in turn while the master takes them.
std::atomic<int> notifications{0};
// Each handler takes a while over its notification, as one that updates a window would.
void countNotification(uint32_t, uint32_t, int32_t) {
  ++notifications;
  std::this_thread::sleep_for(100us);
}

std::string replyTo(int frame) { return "R" + std::to_string(1000 + frame) + "#"; }

void answerPaced(PtyPair& pty, int frames) {
  for (int frame = 0; frame < frames; ++frame) {
    if (pty.read(1, 2000).empty()) return;
    for (char c : replyTo(frame)) {
      pty.writeAll(std::string(1, c));
      std::this_thread::sleep_for(570us);
    }
  }
}

// A count the component cannot honour shows as the exception's text in place of the reply.
std::string readReply(TSioComPort& port, size_t length) {
  std::string reply(length, '\0');
  size_t got = 0;
  try {
    while (got < length && port.WaitForInput(1000)) {
      size_t take = std::min<size_t>(port.InBuffUsed(), length - got);
      port.GetBlock(reply.data() + got, static_cast<uint16_t>(take));
      got += take;
    }
  } catch (const std::exception& failure) {
    return failure.what();
  }
  reply.resize(got);
  return reply;
}

TEST(PtyPacedMaster, EveryReplyByteReachesAMasterOnAnotherThreadExactlyOnce) {
  PtyPair pty;
  RegistryScope registry("COM7 = \"" + pty.slavePath() + "\"\n");
  TSioComPort port;
  port.SetAutoOpen(false);
  port.SetComNumber(7);
  port.SetOpen(true);
  for (int handler = 0; handler < 4; ++handler) port.Dispatcher()->RegisterProcTriggerHandler(countNotification);
  notifications = 0;
  constexpr int Frames = 250;
  std::thread farEnd([&] { answerPaced(pty, Frames); });
  std::vector<std::string> wrong;
  std::thread master([&] {
    for (int frame = 0; frame < Frames; ++frame) {
      port.FlushInBuffer();
      port.PutBlock("Q", 1);
      std::string reply = readReply(port, replyTo(frame).size());
      if (reply != replyTo(frame)) wrong.push_back(reply);
    }
  });
  master.join();
  farEnd.join();
  EXPECT_EQ(wrong, std::vector<std::string>{});
  EXPECT_GT(notifications.load(), 0);
}

}  // namespace
