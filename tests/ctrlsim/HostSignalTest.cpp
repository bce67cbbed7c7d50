// The signal the simulator sends a host program at a moment of the line: its spec, and the note
// that parts what the host asked before it from what came after.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/serial/SimulatorLink.h"
#include "support/TempFolder.h"
#include "tools/ctrlsim/sim/HostSignal.h"
#include "tools/ctrlsim/sim/Simulator.h"

extern char** environ;

namespace ctrlsim::test {
namespace {

namespace ps = platform::serial;

struct SpecCase {
  const char* spec;
  const char* refusal;  // nullptr: taken
};

TEST(HostSignalSpec, TakesItsFieldsAndRefusesWhatCannotFire) {
  const HostSignal taken = parseHostSignal("INT,pid-file=/tmp/p,after=boot ROM,nth=2,ms=25");
  EXPECT_EQ(taken.number, SIGINT);
  EXPECT_EQ(taken.name, "INT");
  EXPECT_EQ(taken.pidFile, "/tmp/p");
  EXPECT_EQ(taken.after, "boot ROM");
  EXPECT_EQ(taken.nth, 2u);
  EXPECT_EQ(taken.ms, 25u);
  for (const SpecCase& c : {SpecCase{"KILL,pid-file=/tmp/p,after=x", "no signal the host is sent: KILL"},
                            SpecCase{"TERM,after=x", "the host's signal needs pid-file="},
                            SpecCase{"TERM,pid-file=/tmp/p,after=x,nth=0", "the host's signal needs pid-file="},
                            SpecCase{"TERM,pid-file=/tmp/p,after=x,ms=soon", "bad ms: soon"},
                            SpecCase{"TERM,pid-file=/tmp/p,after=x,when=now", "unknown field of the host's signal: when=now"}}) {
    SCOPED_TRACE(c.spec);
    try {
      parseHostSignal(c.spec);
      ADD_FAILURE() << "taken";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.refusal, 0), 0u) << e.what();
    }
  }
}

// The host stands for a program of another process on the side channel; the signal goes to a
// child that sleeps, 50 ms after the host raised RTS. Its note stands between what the host asked
// before it and what the host asked once the child had ended.
TEST(HostSignal, GoesAtItsMomentToTheProcessNamedAndIsNotedInItsPlace) {
  testsupport::TempFolder folder;
  pid_t child = 0;
  char sleepName[] = "sleep";
  char seconds[] = "60";
  char* argv[] = {sleepName, seconds, nullptr};
  ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
  std::ofstream((folder / "host.pid").string()) << child << "\n";
  Profile profile;
  profile.downloadMode = 1;
  SimulatorOptions options;
  options.pty = true;
  options.linePeerSocket = (folder / "side.sock").string();
  options.hostSignal = parseHostSignal("TERM,pid-file=" + (folder / "host.pid").string() + ",after=RTS on,ms=50");
  RunningSimulator sim(profile, Faults{}, options);
  std::unique_ptr<ps::SimulatorLink> link = ps::SimulatorLink::connect(options.linePeerSocket);
  ASSERT_TRUE(link);
  link->peer()->record(ps::LineSignal::Dtr, true);
  link->peer()->record(ps::LineSignal::Rts, true);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  link->peer()->record(ps::LineSignal::Dtr, false);
  const std::vector<std::string> lines = sim->inspect([](Controller& c) { return c.transcript().lines(); });
  // Each note with its time in milliseconds.
  std::vector<std::pair<long long, std::string>> notes;
  for (const std::string& line : lines)
    if (line.find("-- DTR ") != std::string::npos || line.find("-- signal") != std::string::npos)
      notes.emplace_back(std::llround(std::stod(line.substr(0, 12)) * 1000), line.substr(13));
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(notes[0].second, "-- DTR on, RTS off");
  EXPECT_EQ(notes[1].second, "-- DTR on, RTS on");
  EXPECT_EQ(notes[2].second, "-- signal SIGTERM sent to the host");
  EXPECT_EQ(notes[3].second, "-- DTR off, RTS on");
  EXPECT_GE(notes[2].first - notes[1].first, 50) << "the signal came before its moment";
}

}  // namespace
}  // namespace ctrlsim::test
