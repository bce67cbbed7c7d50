// The signal the simulator sends a host program at a moment of the line: its spec, and the note
// that parts what the host asked before it from what came after.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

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
// child that sleeps, 50 ms after the host's second DTR request. What the host asked before the
// signal is noted before its note, what it asked after the signal after it.
TEST(HostSignal, GoesAtItsMomentAndItsNoteComesAfterWhatTheHostAskedBefore) {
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
  options.hostSignal = parseHostSignal("TERM,pid-file=" + (folder / "host.pid").string() + ",after=-- DTR ,nth=2,ms=50");
  RunningSimulator sim(profile, Faults{}, options);
  std::unique_ptr<ps::SimulatorLink> link = ps::SimulatorLink::connect(options.linePeerSocket);
  ASSERT_TRUE(link);
  link->peer()->record(ps::LineSignal::Dtr, true);
  link->peer()->record(ps::LineSignal::Dtr, false);
  link->peer()->record(ps::LineSignal::Rts, true);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  link->peer()->record(ps::LineSignal::Rts, false);
  const std::vector<std::string> lines = sim->inspect([](Controller& c) { return c.transcript().lines(); });
  std::vector<std::string> notes;
  for (const std::string& line : lines)
    if (line.find("-- DTR ") != std::string::npos || line.find("-- signal") != std::string::npos) notes.push_back(line.substr(13));
  EXPECT_EQ(notes, (std::vector<std::string>{"-- DTR on, RTS off", "-- DTR off, RTS off", "-- DTR off, RTS on",
                                             "-- signal SIGTERM sent to the host", "-- DTR off, RTS off"}));
  const auto stampOf = [&](size_t noteIndex) {
    size_t seen = 0;
    for (const std::string& line : lines)
      if ((line.find("-- DTR ") != std::string::npos || line.find("-- signal") != std::string::npos) && seen++ == noteIndex)
        return std::stod(line.substr(0, 12));
    return 0.0;
  };
  EXPECT_GE(stampOf(3) - stampOf(1), 0.050) << "the signal came before its moment";
}

}  // namespace
}  // namespace ctrlsim::test
