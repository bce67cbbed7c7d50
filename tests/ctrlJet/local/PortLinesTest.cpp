// The job's port: opening by COM name, and the modem-line sequences with their pauses, as the
// device's side channel records them on the virtual clock.
#include <gtest/gtest.h>

#include "ctrlJet/support/JobSupport.h"
#include "ctrlJet/support/ScriptedLine.h"
#include "framework/Excpt.h"
#include "platform/serial/SerialErrors.h"
#include "support/TempProgramLog.h"

namespace ctrljettest {
namespace {

using platform::serial::LineEvent;
using platform::serial::LineSignal;

// A line change at a time counted from the start of the sequence.
struct Change {
  uint64_t afterMs;
  LineSignal signal;
  bool on;
  // Compares time, signal and level, so comparing two vectors of changes also checks their order.
  bool operator==(const Change&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints a mismatch as, for example, "+50
// DTR off".
void PrintTo(const Change& c, std::ostream* out) {
  *out << "+" << c.afterMs << (c.signal == LineSignal::Dtr ? " DTR " : c.signal == LineSignal::Rts ? " RTS " : " BRK ")
       << (c.on ? "on" : "off");
}

// Members are built in declaration order before the constructor body runs, so the job exists when
// the line attaches to it. They are destroyed in reverse, so the job goes before the line it was
// attached to.
class PortLines : public ::testing::Test {
 protected:
  PortLines() { line.attach(*job); }
  // Records the clock and the number of events already logged, so that line changes made by the
  // open itself stay out of what changes() returns. Call it before changes() or took().
  void openPort() {
    job->open(u"COM1");
    startMs = line.monotonicMs();
    seen = line.device->linePeer().events().size();
  }
  // The changes since the port opened, and how long the sequence took.
  std::vector<Change> changes() const {
    std::vector<LineEvent> events = line.device->linePeer().events();
    std::vector<Change> result;
    for (size_t i = seen; i < events.size(); ++i) result.push_back({events[i].timeMs - startMs, events[i].signal, events[i].on});
    return result;
  }
  // Counts up to the moment of the call, so a pause after the last line change is included.
  uint64_t took() { return line.monotonicMs() - startMs; }

  testsupport::TempProgramLog programLog;
  ScriptedLine line;
  std::unique_ptr<DwlJet> job = makeJob({{u"TimeActiveReset", u"1500"}}, 0);
  uint64_t startMs = 0;
  size_t seen = 0;
};

TEST_F(PortLines, OpeningLeavesBothLinesReleased) {
  openPort();
  EXPECT_TRUE(job->isOpen());
  EXPECT_FALSE(line.device->linePeer().level(Dtr));
  EXPECT_FALSE(line.device->linePeer().level(Rts));
}

// One row of the table: the calls to make on an open port, the exact changes they must cause, and
// the total time including the closing pause.
struct Sequence {
  const char* name;
  std::function<void(DwlJet&)> run;
  std::vector<Change> changes;
  uint64_t tookMs;
};

class LineSequences : public PortLines, public ::testing::WithParamInterface<Sequence> {};

void PrintTo(const Sequence& s, std::ostream* out) { *out << s.name; }

TEST_P(LineSequences, DriveTheLinesWithTheirPauses) {
  openPort();
  // The run sequences start from the lines the download sequence of their count leaves.
  GetParam().run(*job);
  EXPECT_EQ(changes(), GetParam().changes);
  // Exact equality holds because the pauses pass on the virtual clock, not in real time.
  EXPECT_EQ(took(), GetParam().tookMs);
}

// An argument of 0 to setDTR or setRTS switches the line on, as the first change of the Run and
// Standby rows shows. Download0 lasts 1500 ms, the fixture's TimeActiveReset. Download2 raises
// both lines, drops DTR after 50 ms and waits 50 more, 100 in all, with RTS left on; Run2
// therefore starts by raising RTS. Standby makes its last change at 100 ms and then waits another
// 500, which gives 600.
INSTANTIATE_TEST_SUITE_P(
    Table, LineSequences,
    ::testing::Values(
        Sequence{"Download0", [](DwlJet& j) { j.setDownloadLines(0); }, {{0, Dtr, true}}, 1500},
        Sequence{"Download1", [](DwlJet& j) { j.setDownloadLines(1); }, {{0, Dtr, true}}, 50},
        Sequence{"Download2", [](DwlJet& j) { j.setDownloadLines(2); }, {{0, Dtr, true}, {0, Rts, true}, {50, Dtr, false}}, 100},
        Sequence{"Download3DoesNothing", [](DwlJet& j) { j.setDownloadLines(3); }, {}, 0},
        Sequence{"Run0", [](DwlJet& j) { j.setDTR(0); j.setRunLines(0); }, {{0, Dtr, true}, {0, Dtr, false}}, 0},
        Sequence{"Run1", [](DwlJet& j) { j.setDTR(0); j.setRunLines(1); }, {{0, Dtr, true}, {0, Dtr, false}}, 100},
        Sequence{"Run2", [](DwlJet& j) { j.setRTS(0); j.setRunLines(2); }, {{0, Rts, true}, {0, Dtr, true}, {0, Rts, false}, {50, Dtr, false}}, 100},
        Sequence{"Run3DoesNothing", [](DwlJet& j) { j.setRunLines(3); }, {}, 0},
        Sequence{"Standby", [](DwlJet& j) { j.setRTS(0); j.putZizazInStandby(); }, {{0, Rts, true}, {0, Rts, false}, {50, Dtr, true}, {100, Dtr, false}}, 600}),
    [](const auto& info) { return std::string(info.param.name); });

const std::string NoSuchPort = ": the port does not exist (is the controller or its adapter plugged in?)";

struct NamedPort {
  const char16_t* name;
  std::string message;
};

class OpenErrors : public PortLines, public ::testing::WithParamInterface<NamedPort> {};

// The number is read from the digits after "COM" up to the first other character: "COM12b" gives
// 12, while "7", "COMx" and "COM" give 0. For 0 the message carries no cause.
TEST_P(OpenErrors, NameTheNumberThePortWouldHave) {
  try {
    job->open(GetParam().name);
    // FAIL() returns from the test body instead of throwing, so the handler below sees only what
    // open() threw.
    FAIL() << "opened";
  } catch (const Varnu::RunTimeError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
  EXPECT_FALSE(job->isOpen());
}

INSTANTIATE_TEST_SUITE_P(Table, OpenErrors,
                         ::testing::Values(NamedPort{u"COM7", "Cannot open COM port 7" + NoSuchPort},
                                           NamedPort{u"7", "Cannot open COM port 0"},
                                           NamedPort{u"COMx", "Cannot open COM port 0"},
                                           NamedPort{u"COM", "Cannot open COM port 0"},
                                           NamedPort{u"COM12b", "Cannot open COM port 12" + NoSuchPort}));

// The port layer's answer to the open, and what the job's text adds to the port's number.
struct RefusedOpen {
  // The error is the code the backend's Open returns; the cause is the exact text expected after
  // the port number, empty when the code adds none.
  const char* name;
  int error;
  std::string cause;
};

class OpenCauses : public ::testing::TestWithParam<RefusedOpen> {};

TEST_P(OpenCauses, FollowThePortsNumber) {
  testsupport::TempProgramLog programLog;
  std::unique_ptr<DwlJet> job = makeJob({}, 0);
  const int error = GetParam().error;
  // The dispatcher is replaced before the open, so no real port is involved. The code is captured
  // by value because the lambdas are stored and called later.
  job->useDispatcher([error](TSioCustomComPort& owner) {
    TSioDeviceBackend refusing;
    refusing.Open = [error](const std::string&, const TSioOpenRequest&, std::shared_ptr<platform::serial::SerialDevice>&) {
      return error;
    };
    // The port is reported as present, so even the Missing row gets its text from the code that
    // Open returns.
    refusing.Exists = [](const std::string&) { return true; };
    return std::make_unique<TSioLinuxDispatcher>(&owner, refusing, false);
  });
  try {
    job->open(u"COM9");
    FAIL() << "opened";
  } catch (const Varnu::RunTimeError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open COM port 9" + GetParam().cause);
  }
}

// Two causes repeat the name COM9, so they must change together with the name opened in the test.
// DeviceFailure expects the message to end right after the number.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenCauses,
    ::testing::Values(
        RefusedOpen{"Missing", platform::serial::kErrorFileNotFound, NoSuchPort},
        RefusedOpen{"InUse", platform::serial::kErrorAccessDenied, ": the port is in use by another program (close it and try again)"},
        RefusedOpen{"NotPermitted", platform::serial::kErrorInvalidAccess,
                    ": permission denied: this user may not open the port (add the user to the dialout group: "
                    "sudo usermod -aG dialout $USER, then log in again)"},
        RefusedOpen{"SimulatorGone", platform::serial::kErrorSimulatorGone, ": the simulator serving COM9 is gone (start it again)"},
        RefusedOpen{"NotASerialDevice", platform::serial::kErrorNotSerialDevice,
                    ": COM9 is bound to a path that is no serial device (correct its line in the port map of the "
                    "registry file)"},
        RefusedOpen{"DeviceFailure", platform::serial::kErrorGenFailure, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ctrljettest
