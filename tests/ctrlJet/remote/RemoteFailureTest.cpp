// How a transfer and the link fail against the simulator: every failed request is named in the
// job log and ends the transfer; nothing is written after a refused block size.
#include <gtest/gtest.h>

#include <algorithm>

#include "ctrlJet/support/SimWindow.h"

namespace remotetest {
namespace {

// Drives single transfers and link calls, without the rest of the job's body, and checks the error
// text that ends them. transfer() connects and sends ten bytes, the returned job keeps the result
// and the raised text, and retryLines() picks this prefix out of the job log to show how many
// attempts failed. The simulator's request list and its program image then tell how much reached
// the controller. No English texts are loaded, so messages appear under their text names.
const std::string Retry = "STR_MSG_ERROR_ON_RESPONSE. STR_MSG_REMAINING_RETRIES: ";

// The body holds the settings by reference, so it has to be finished when this returns; callers
// read result and raised at once.
std::shared_ptr<TestJob> transfer(JobSettings settings, const JobLogs& logs) {
  return runJob(settings, logs, [&](TestJob& job) {
    connect(job, settings);
    job.result = job.StartDownload(Str(u"PROGRAM"), bVect(10, 0x11));
  });
}

// Keeps only what follows the prefix: a line ending in "RETRIES: 2" gives "2". The order of the
// log is kept, so the countdown can be compared as a whole.
std::vector<std::string> retryLines(const JobLogs& logs) {
  std::vector<std::string> found;
  for (const std::string& line : logs.lines())
    if (line.rfind(Retry, 0) == 0) found.push_back(line.substr(Retry.size()));
  return found;
}

TEST(RemoteFailure, ARequestFailingEveryAttemptEndsTheTransferWithItsStep) {
  // Three silences use up the first attempt and both retries; with fewer, the request would still
  // succeed.
  SimWindow window(Link::Tcp, {"mute-register=0xFF92,times=3"});
  JobLogs logs;
  const auto job = transfer(window.settings(), logs);
  EXPECT_EQ("Error PROGRAM - STR_MSG_SEND_FILE_SIZE (LO)", job->raised);
  EXPECT_EQ((std::vector<std::string>{"2", "1", "0"}), retryLines(logs));
  EXPECT_EQ("Error PROGRAM - STR_MSG_SEND_FILE_SIZE (LO)", logs.lines().back());
  // The counter has already moved past the third attempt when the transfer gives up.
  EXPECT_EQ(4, status().remoteAttempt);
  EXPECT_EQ(Str(u"---"), status().remoteDeviceStatusText);
  // These are the bytes the simulator starts with, so no part of the image was stored.
  EXPECT_EQ(bVect({0xDE, 0xAD}), window.program());
}

TEST(RemoteFailure, ARequestAnsweredAtItsSecondAttemptGoesOn) {
  // Without a times value the register stays silent once, so a single line with 2 retries left is
  // expected.
  SimWindow window(Link::Rtu, {"mute-register=0xFF90"});
  JobLogs logs;
  const auto job = transfer(window.settings(), logs);
  EXPECT_TRUE(job->result) << job->raised;
  EXPECT_EQ(std::vector<std::string>{"2"}, retryLines(logs));
  EXPECT_EQ(bVect(10, 0x11), window.program());
}

TEST(RemoteFailure, AnExceptionReplyOnEveryAttemptFailsTheStep) {
  // A refusal is an answer, yet it is retried like a silence and counts down the same way.
  SimWindow window(Link::Tcp, {"refuse-register=0xFF90,times=always"});
  JobLogs logs;
  const auto job = transfer(window.settings(), logs);
  EXPECT_EQ("Error PROGRAM - STR_MSG_SEND_FILE_TYPE", job->raised);
  EXPECT_EQ((std::vector<std::string>{"2", "1", "0"}), retryLines(logs));
}

TEST(RemoteFailure, ABlockSizeReadBackThatDiffersStopsBeforeAnythingElseIsWritten) {
  SimWindow window(Link::Tcp, {"regs-mismatch"});
  JobLogs logs;
  const auto job = transfer(window.settings(), logs);
  EXPECT_EQ("Error PROGRAM - STR_MSG_NUM_REGISTER_NOT_CORRESPONDING", job->raised);
  // The whole exchange: function 6 writes the block size 100, function 3 reads it back. The
  // differing value is not retried, and neither file type nor size follows.
  EXPECT_EQ((std::vector<std::string>{"1 fn=06 addr=FF9D value=100", "2 fn=03 addr=FF9D value=1"}), window.requests());
}

TEST(RemoteFailure, NoRegistersPerBlockIsRefusedBeforeAnyRequest) {
  SimWindow window(Link::Tcp);
  JobLogs logs;
  JobSettings settings = window.settings();
  settings.params[Str(u"numRegister")] = Str(u"0");
  const auto job = transfer(settings, logs);
  EXPECT_EQ("Error PROGRAM - STR_MSG_NUM_REGISTER_NOT_CORRESPONDING", job->raised);
  // The message is the same as for a differing read-back, so only the empty request list shows
  // that the zero was caught before being sent.
  EXPECT_TRUE(window.requests().empty());
}

TEST(RemoteLink, ARefusedConnectNamesTheServerInBothLogs) {
  JobLogs logs;
  JobSettings settings;
  // The temporary simulator lives until the end of this statement; just its port number is kept.
  settings.tcpPort = SimWindow(Link::Tcp).settings().tcpPort;  // nothing listens there any more
  const auto job = runJob(settings, logs, [](TestJob& job) { job.connectIP(); });
  const std::string message = "Connection failed 127.0.0.1:" + std::to_string(settings.tcpPort);
  EXPECT_EQ(message, job->raised);
  const auto lines = logs.lines();
  EXPECT_EQ(1, std::count(lines.begin(), lines.end(), message));
  const auto entries = logs.programLog().entries();
  // The job log is searched for the exact line, the program log for entries that contain it, and
  // there it appears twice.
  EXPECT_EQ(2, std::count_if(entries.begin(), entries.end(),
                             [&](const std::string& entry) { return entry.find(message) != std::string::npos; }));
}

TEST(RemoteLink, APortNameWithoutANumberRaisesTheConversionError) {
  JobLogs logs;
  // No simulator is needed, since the name fails before a port is opened. In a whole job the same
  // error ends as "Unknown error".
  const auto job = runJob(JobSettings{}, logs, [](TestJob& job) { job.openCOM(Str(u"COMx")); });
  EXPECT_EQ("conversion error", job->raised);
}

// The identification reader and the serial open read the name one way: "XCOM2" is port 2 for both.
// The controller answers on the number in the name only, so the job identifies it and reads its
// project information there, or it misses one of the two.
TEST(RemoteLink, ThePortOpenedIsTheNumberTheIdentificationUses) {
  SkippedSleeps clock;
  JobLogs logs;
  // Each pair is the name given to the job and the port the simulator listens on; a bare "5"
  // stands for COM5.
  const std::pair<const char*, const char*> names[] = {{"COM7", "COM7"}, {"XCOM2", "COM2"}, {"5", "COM5"}};
  for (const auto& [name, bound] : names) {
    SimWindow sim(Link::Rtu, {}, nullptr, bound);
    JobSettings settings = sim.settings();
    // Replaces the simulator's own port name, so the job has to work out the number from the given
    // spelling.
    settings.comPort = name;
    settings.operation = 1;  // the project information: read through the job's own port
    runWholeJob(settings, logs);
    EXPECT_EQ(Str(u"SIM CPU"), status().remoteModelName) << name;
    EXPECT_EQ(Str(u"Num: 12 - Ver: 3 - Rev: 7 - Check: 41"), status().remoteProjectInfoText) << name;
  }
}

TEST(RemoteLink, ClosingWritesItsEntryAndNeverRaisesWhenNothingIsOpen) {
  JobLogs logs;
  // Both jobs write to the same log, so this order decides which entry comes first below.
  for (const int32_t connection : {MODBUS::ConnectionSerial, MODBUS::ConnectionTcp}) {
    JobSettings settings;
    settings.connectionType = connection;
    const auto job = runJob(settings, logs, [](TestJob& job) { job.disconnect(); });
    EXPECT_EQ("", job->raised);
  }
  EXPECT_EQ("Close COM", logs.lines().front());
  EXPECT_EQ("Connection closed", logs.lines().at(1));
}

}  // namespace
}  // namespace remotetest
