// Who the remote job talks to before it connects, against the simulated controller: the
// identification and its two log lines, the program password, the device information text, and
// replies that come too late to be taken for another register's.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>

#include "ctrlJet/support/SimWindow.h"
#include "links/modbus/support/EnglishTexts.h"

namespace remotetest {
namespace {

constexpr const char* PartialInfo =
    "Application Project:  -1 BB 3.7\nFirmware Library:  500 2.4(1234)\nHardware Version:  80 1.0\n"
    "Serial Number:  4711\nTest Result:  ?\n\nTavrix Version:  -\nVendor ID:  1";
constexpr const char* NoAnswerInfo =
    "Application Project:  0  0.0\nFirmware Library:  0 0.0(0)\nHardware Version:  0 0.0\n"
    "Serial Number:  0\nTest Result:  ?\n\nTavrix Version:  \nVendor ID:  0";
constexpr const char* AllFailedInfo =
    "Application Project:  -1  -1.-1\nFirmware Library:  -1 -1.-1(-1)\nHardware Version:  -1 -1.-1\n"
    "Serial Number:  -1\nTest Result:  ?\n\nTavrix Version:  -\nVendor ID:  -1";

// The values of an information line: the pieces between spaces, dots and brackets.
std::vector<std::string> values(const std::string& line) {
  std::vector<std::string> pieces(1);
  for (const char c : line) {
    if (std::string(" .()").find(c) == std::string::npos) pieces.back() += c;
    else pieces.emplace_back();
  }
  return pieces;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) found.push_back(line);
  return found;
}

// Every value of the information text is the controller's own or the one a failed read gives.
bool eachValueOwnOrFailed(const std::string& text) {
  const std::vector<std::string> got = lines(text), own = lines(FullInfo), failed = lines(AllFailedInfo);
  if (got.size() != own.size()) return false;
  for (std::size_t row = 0; row < got.size(); ++row) {
    if (got[row] == own[row] || got[row] == failed[row]) continue;
    const std::vector<std::string> g = values(got[row]), o = values(own[row]), f = values(failed[row]);
    if (g.size() != o.size() || g.size() != f.size()) return false;
    for (std::size_t at = 0; at < g.size(); ++at)
      if (g[at] != o[at] && g[at] != f[at]) return false;
  }
  return true;
}

bool holds(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&text](const std::string& line) { return line.find(text) != std::string::npos; });
}

// The identification, then the device information, as operation 5 runs them.
struct InfoRead {
  int32_t result = -1;
  Str text;
};

InfoRead identifyAndReadInfo(const JobSettings& settings, const JobLogs& logs, uint16_t com) {
  InfoRead read;
  runJob(settings, logs, [&](TestJob& job) {
    job.checkHwCompatibility(com);
    read.result = job.readDeviceInfo(com, read.text);
  });
  return read;
}

class RemoteIdentification : public ::testing::TestWithParam<Link> {
 protected:
  std::shared_ptr<TestJob> run(JobSettings settings, TestJob::Body body) {
    return runJob(settings, logs, std::move(body));
  }
  // The transcript's mark of a link the reader opened.
  static std::string opening(Link link) { return link == Link::Tcp ? "TCP connection accepted" : "port opened by the host"; }

  modbustest::EnglishTexts english;
  SkippedSleeps clock;
  JobLogs logs;
};

TEST_P(RemoteIdentification, NamesTheControllerInTheProgramLogAndTheJobLog) {
  SimWindow sim(GetParam());
  run(sim.settings(), [](TestJob& job) { job.result = job.checkHwCompatibility(7); });
  const std::string line = "Controller connected: SIM CPU (HwF: SIMFAM)";
  // The reader's own link writes its lines between them over TCP.
  EXPECT_EQ("Checking Controller...", logs.lines().front());
  EXPECT_EQ(line, logs.lines().back());
  EXPECT_TRUE(holds(logs.programLog().entries(), line));
  EXPECT_EQ(Str(u"SIM CPU"), status().remoteModelName);
  EXPECT_EQ(Str(u"SIMFAM"), status().remoteFamilyName);
  EXPECT_TRUE(status().remoteHwChecked);
  EXPECT_EQ(1u, sim.count(opening(GetParam())));
}

TEST_P(RemoteIdentification, AnEmptyFamilyUsesAllFiveAttemptsEachOnANewLink) {
  SimWindow sim(GetParam(), {"no-family"});
  run(sim.settings(), [](TestJob& job) { job.checkHwCompatibility(7); });
  EXPECT_EQ("Controller connected: SIM CPU (HwF: --)", logs.lines().back());
  EXPECT_EQ(5u, sim.count(opening(GetParam())));
  EXPECT_EQ(5u, sim.count("addr=FDF0"));
  EXPECT_EQ(1u, sim.count("addr=FDE8"));
}

TEST_P(RemoteIdentification, PartialDeviceInformationShowsTheFailureValues) {
  SimWindow sim(GetParam(), {"refuse-register=0xFF30,times=always", "refuse-register=0xFF39,times=always",
                             "refuse-register=0xFF43,times=always"});
  Str text;
  int32_t result = -1;
  run(sim.settings(), [&](TestJob& job) { result = job.readDeviceInfo(7, text); });
  EXPECT_EQ(2, result);
  EXPECT_EQ(PartialInfo, text.toUtf8());
  EXPECT_EQ(5u, sim.count(opening(GetParam())));
}

// The first reply comes after its read has given up, and before a later read would: over TCP
// half a second after the job's 3 s (the test clock moves in steps of 200 ms while a read waits,
// so the half second keeps the reply on that side of the give-up however the threads are
// scheduled); over RTU 50 ms after the identification's 100 ms, on the real clock. The reads after
// it must get their own registers, not that reply: over TCP its transaction tells it apart, over
// RTU, where nothing does, it is let pass before the next request.
class RemoteIdentificationLate : public ::testing::TestWithParam<Link> {
 protected:
  RemoteIdentificationLate() {
    if (GetParam() == Link::Tcp) fastClock.emplace();
    else realClock.emplace();
  }
  std::string lateReply() const { return GetParam() == Link::Tcp ? "late-reply=3500,on=modbus" : "late-reply=150,on=modbus"; }

  modbustest::EnglishTexts english;
  std::optional<testsupport::FastIdleWaits> fastClock;
  std::optional<SkippedSleeps> realClock;
  JobLogs logs;
};

TEST_P(RemoteIdentificationLate, ALateReplyIsNeverTakenForTheNextRegister) {
  SimWindow first(GetParam(), {lateReply()});
  runJob(first.settings(), logs, [](TestJob& job) { job.checkHwCompatibility(7); });
  EXPECT_EQ(Str(u"SIM CPU"), status().remoteModelName);
  EXPECT_EQ(Str(u"SIMFAM"), status().remoteFamilyName);

  SimWindow second(GetParam(), {lateReply()});
  Str text;
  int32_t result = -1;
  runJob(second.settings(), logs, [&](TestJob& job) { result = job.readDeviceInfo(7, text); });
  EXPECT_EQ(1, result);
  EXPECT_EQ(FullInfo, text.toUtf8());
}

// Every reply comes late, each after its read has given up. Over TCP most come while a later read
// waits for its own, and every value keeps its failure. Over RTU each would reach the next read
// alone: nothing may be taken for another register's, so each value is its own, or the failure
// value where a late reply was let pass.
TEST_P(RemoteIdentificationLate, RepliesThatAreAllLateAreNeverTakenForAnotherRegister) {
  SimWindow sim(GetParam(), {lateReply() + ",times=always"});
  const InfoRead read = identifyAndReadInfo(sim.settings(), logs, 7);
  if (GetParam() == Link::Tcp) {
    EXPECT_TRUE(holds(logs.lines(), "Controller connected: Unknown Controller"));
    EXPECT_EQ(2, read.result);
    EXPECT_EQ(AllFailedInfo, read.text.toUtf8());
    EXPECT_TRUE(holds(logs.lines(), "Discarded reply of transaction")) << "no late reply reached a later read";
  } else {
    EXPECT_TRUE(eachValueOwnOrFailed(read.text.toUtf8())) << read.text.toUtf8();
  }
}

INSTANTIATE_TEST_SUITE_P(Links, RemoteIdentificationLate, ::testing::Values(Link::Tcp, Link::Rtu), linkName);

TEST(RemoteIdentificationSilent, AControllerThatNeverAnswersIsUnknownAndItsInformationEmpty) {
  modbustest::EnglishTexts english;
  SkippedSleeps clock;
  JobLogs logs;
  SimWindow sim(Link::Rtu, {"drop-reply,on=modbus,times=always"});
  const InfoRead read = identifyAndReadInfo(sim.settings(), logs, 7);
  EXPECT_EQ("Controller connected: Unknown Controller", logs.lines().back());
  EXPECT_TRUE(holds(logs.programLog().entries(), "Controller connected: Unknown Controller"));
  EXPECT_EQ(2, read.result);
}

TEST(RemoteIdentificationUnreachable, NoLinkGivesResultZeroAndAnEmptyText) {
  modbustest::EnglishTexts english;
  SkippedSleeps clock;
  JobLogs logs;
  JobSettings settings;
  settings.connectionType = MODBUS::ConnectionSerial;
  settings.comPort = "COM41";
  const InfoRead read = identifyAndReadInfo(settings, logs, 41);
  EXPECT_EQ("Controller connected: Unknown Controller", logs.lines().back());
  EXPECT_EQ(0, read.result);
  EXPECT_EQ(NoAnswerInfo, read.text.toUtf8());
}

INSTANTIATE_TEST_SUITE_P(Links, RemoteIdentification, ::testing::Values(Link::Tcp, Link::Rtu), linkName);

// The program password of a protected controller (4242) against the project's.
class RemotePassword : public ::testing::TestWithParam<Link> {
 protected:
  static void protect(ctrlsim::Profile& profile) {
    profile.id.protectionFlag = 1;
    profile.id.password = 4242;
  }
  JobSettings settings(SimWindow& sim, const char* password, int operation = 0) {
    JobSettings s = sim.settings();
    s.params[Str(u"ProtectionMode")] = Str(u"1");
    s.params[Str(u"ProgramPassword")] = Str(password);
    s.operation = operation;
    return s;
  }

  modbustest::EnglishTexts english;
  SkippedSleeps clock;
  JobLogs logs;
};

TEST_P(RemotePassword, TheSamePasswordIsVerified) {
  SimWindow sim(GetParam(), {}, protect);
  bool passed = false;
  runJob(settings(sim, "0x1092"), logs, [&](TestJob& job) { passed = job.checkHwPassword(7); });
  EXPECT_TRUE(passed);
  EXPECT_EQ(Str(u"Password verified"), status().remoteMessageText);
}

TEST_P(RemotePassword, ADifferentPasswordEndsTheJobBeforeItConnects) {
  SimWindow sim(GetParam(), {}, protect);
  runWholeJob(settings(sim, "4243"), logs);
  const auto s = status();
  EXPECT_EQ(3, s.remoteJobState);
  EXPECT_EQ(Str(u"Error: Wrong Password"), s.remoteMessageText);
  EXPECT_EQ(Str(u"Wrong Password"), s.remoteResultText);
  EXPECT_EQ(0, s.remoteProgress);
  // Only the reader's protection reads reached the controller; the job opened nothing of its own.
  EXPECT_EQ(sim.count("addr=FF4F"), sim.requests().size() - sim.count("addr=FF50"));
  EXPECT_EQ(1u, sim.count(GetParam() == Link::Tcp ? "TCP connection accepted" : "port opened by the host"));
  EXPECT_FALSE(holds(logs.lines(), "Connecting"));
  EXPECT_FALSE(holds(logs.lines(), "Open COM"));
}

TEST_P(RemotePassword, AnUnprotectedControllerLetsTheJobGoOn) {
  SimWindow sim(GetParam());
  bool passed = false;
  runJob(settings(sim, "1"), logs, [&](TestJob& job) { passed = job.checkHwPassword(7); });
  EXPECT_TRUE(passed);
  EXPECT_EQ(Str(u"Protection data not recognized"), status().remoteMessageText);
  EXPECT_TRUE(holds(logs.programLog().entries(), "Protection data not recognized (0)"));
}

TEST_P(RemotePassword, OtherOperationsReadNothing) {
  SimWindow sim(GetParam(), {}, protect);
  for (int operation = 1; operation <= 5; ++operation) {
    bool passed = false;
    runJob(settings(sim, "1", operation), logs, [&](TestJob& job) { passed = job.checkHwPassword(7); });
    EXPECT_TRUE(passed) << operation;
  }
  EXPECT_TRUE(sim.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Links, RemotePassword, ::testing::Values(Link::Tcp, Link::Rtu), linkName);

}  // namespace
}  // namespace remotetest
