// Whole register-window transfers against the simulator, over Modbus TCP and over RTU on a pty:
// what arrives, what crossed the wire, and what the job log says.
#include <gtest/gtest.h>

#include "ctrlJet/support/SimWindow.h"

namespace remotetest {
namespace {

// Sends images through a real connection to the simulator and compares what it stored, the
// requests it saw and the job log with what is expected. Each transfer connects, downloads and
// disconnects inside one job's body, so the test can look at the simulator and the log afterwards.
// The tests in the parameterized suite run once over TCP and once over RTU.
bVect pattern(std::size_t size) {
  bVect image(size);
  // Seven is odd, so 256 bytes in a row all differ (3, 10, 17 and so on), and a swapped or shifted
  // byte shows in the comparison.
  for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<unsigned char>(i * 7 + 3);
  return image;
}

std::shared_ptr<TestJob> transfer(JobSettings settings, const JobLogs& logs, const char* label, const bVect& image) {
  return runJob(settings, logs, [&](TestJob& job) {
    connect(job, settings);
    job.result = job.StartDownload(Str(label), image);
    job.disconnect();
  });
}

class RemoteTransfer : public ::testing::TestWithParam<Link> {};

TEST_P(RemoteTransfer, ImagesOfEveryShapeArriveByteIdentical) {
  SimWindow window(GetParam());
  JobLogs logs;
  constexpr std::size_t blocks = 3;
  for (const int n : {1, 100}) {
    // Empty, a single byte, exactly three blocks, and one byte more, which leaves a last block
    // with half a register: 0, 1, 6 and 7 bytes for n = 1, and 600 and 601 at the top for n = 100.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, 2 * n * blocks, 2 * n * blocks + 1}) {
      SCOPED_TRACE("n = " + std::to_string(n) + ", " + std::to_string(size) + " bytes");
      JobSettings settings = window.settings();
      settings.params[Str(u"numRegister")] = Str(n);
      const bVect image = pattern(size);
      // The register count also picks the target, so both of the simulator's stores are covered.
      const bool pages = n == 100;
      const auto job = transfer(settings, logs, pages ? "Orma" : "PROGRAM", image);
      EXPECT_TRUE(job->result) << job->raised;
      EXPECT_EQ(image, pages ? window.pages() : window.program());
    }
  }
}

TEST_P(RemoteTransfer, TheWireCarriesTheWindowsRequestsInOrder) {
  SimWindow window(GetParam());
  JobLogs logs;
  JobSettings settings = window.settings();
  settings.params[Str(u"numRegister")] = Str(u"2");
  // Two registers hold 4 bytes, so 5 bytes need two blocks; the second still writes 2 registers
  // though one byte is left.
  transfer(settings, logs, "PROGRAM", pattern(5));
  const bool tcp = GetParam() == Link::Tcp;
  // RTU frames have no transaction id, so a dash stands in its place.
  auto row = [tcp](int id, const char* rest) { return (tcp ? std::to_string(id) : std::string("-")) + " " + rest; };
  const std::vector<std::string> expected = {
      row(1, "fn=06 addr=FF9D value=2"),  row(2, "fn=03 addr=FF9D value=1"),  row(3, "fn=06 addr=FF90 value=2"),
      row(4, "fn=06 addr=FF91 value=0"),  row(5, "fn=06 addr=FF92 value=5"),
      // The program's result read around the start, with the id of the result reads.
      row(1, "fn=03 addr=FF99 value=1"),  row(6, "fn=06 addr=FF97 value=1"),  row(1, "fn=03 addr=FF99 value=1"),
      row(7, "fn=06 addr=FF95 value=0"),  row(8, "fn=06 addr=FF94 value=0"),  row(9, "fn=10 addr=FF96 value=2"),
      row(10, "fn=06 addr=FF95 value=0"), row(11, "fn=06 addr=FF94 value=1"), row(12, "fn=10 addr=FF96 value=2"),
      row(1, "fn=06 addr=FF97 value=2"),
  };
  EXPECT_EQ(expected, window.requests());
}

INSTANTIATE_TEST_SUITE_P(Links, RemoteTransfer, ::testing::Values(Link::Tcp, Link::Rtu), linkName);

TEST(RemoteTransferLog, OneTransfersJobLogHoldsTheJobsAndTheMastersLines) {
  FixedWallClock clock;
  SimWindow window(Link::Tcp);
  JobLogs logs;
  JobSettings settings = window.settings();
  settings.params[Str(u"numRegister")] = Str(u"2");
  transfer(settings, logs, "PROGRAM", pattern(5));
  // The whole log is compared, so a changed wording or order of lines needs the golden file
  // changed too.
  EXPECT_EQ(testsupport::TempFolder::read(KESTRA_SOURCE_DIR "/tests/ctrlJet/remote/golden/transfer_tcp.log"), logs.contents());
}

}  // namespace
}  // namespace remotetest
