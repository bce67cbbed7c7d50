// Who the remote job talks to before it connects, against the simulated controller: the
// identification and its two log lines, the program password, the device information text, and
// replies that come too late to be taken for another register's.
#include <gtest/gtest.h>

#include <algorithm>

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

// The first reply comes two seconds after its 3 s read has given up, in the middle of the next
// read's wait: the reads after it must get their own registers, not that reply. A reader that is
// held back past its deadline and then finds its reply there takes it, rightly: the two seconds
// keep that from happening on a loaded machine, where a half second did not. (Over RTU, where no
// transaction tells replies apart, the link's own tests show a late reply let pass.)
TEST(RemoteIdentificationLate, ALateReplyIsNeverTakenForTheNextRegister) {
  modbustest::EnglishTexts english;
  testsupport::FastIdleWaits clock;
  JobLogs logs;
  SimWindow first(Link::Tcp, {"late-reply=5000,on=modbus"});
  runJob(first.settings(), logs, [](TestJob& job) { job.checkHwCompatibility(0); });
  EXPECT_EQ(Str(u"SIM CPU"), status().remoteModelName);
  EXPECT_EQ(Str(u"SIMFAM"), status().remoteFamilyName);
  EXPECT_EQ(2u, first.count("addr=FDE8"));

  SimWindow second(Link::Tcp, {"late-reply=5000,on=modbus"});
  Str text;
  int32_t result = -1;
  runJob(second.settings(), logs, [&](TestJob& job) { result = job.readDeviceInfo(0, text); });
  EXPECT_EQ(1, result);
  EXPECT_EQ(FullInfo, text.toUtf8());
}

// Every reply comes two seconds after its read has given up, while a later read waits for its own:
// nothing is taken for another register's, every value keeps its failure.
TEST(RemoteIdentificationLate, RepliesThatAreAllLateLeaveEveryValueFailed) {
  modbustest::EnglishTexts english;
  testsupport::FastIdleWaits clock;
  JobLogs logs;
  SimWindow sim(Link::Tcp, {"late-reply=5000,on=modbus,times=always"});
  const InfoRead read = identifyAndReadInfo(sim.settings(), logs, 0);
  EXPECT_TRUE(holds(logs.lines(), "Controller connected: Unknown Controller"));
  EXPECT_EQ(Str(), status().remoteFamilyName);
  EXPECT_EQ(2, read.result);
  EXPECT_EQ(AllFailedInfo, read.text.toUtf8());
  EXPECT_TRUE(holds(logs.lines(), "Discarded reply of transaction")) << "no late reply reached a later read";
}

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
