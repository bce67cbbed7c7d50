// A COM name bound to a pseudo-terminal by a simulator that has gone (killed, its binding left
// behind): the pty may belong to another program by now, so neither the identification reader
// nor the job opens it, and the job's error says why.
#include <sys/inotify.h>
#include <unistd.h>

#include "ctrlJet/support/OnController.h"
#include "support/PtyPair.h"
#include "support/SideChannelSocket.h"
#include "support/TempFolder.h"

namespace ctrljettest {
namespace {

using Varnu::CTRLJET::DwlOutcome;
using Varnu::CTRLJET::DwlStatus;

class GoneSimulator : public OnController {
 protected:
  GoneSimulator() {
    testsupport::leaveDeadSocket(socketPath);
    testsupport::TempFolder::write(registry.path(), "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\nCOM61 = \"" + ptyPath +
                                                        "\"\n[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM\\LinePeer]\n"
                                                        "COM61 = \"" + socketPath + "\"\n");
    opens = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(inotify_add_watch(opens, ptyPath.c_str(), IN_OPEN), 0);
  }
  ~GoneSimulator() override { ::close(opens); }

  bool ptyOpened() const {
    char events[4096];
    return ::read(opens, events, sizeof events) > 0;
  }

  testsupport::TempFolder folder;
  const std::string socketPath = (folder / "ctrlsim-4711-COM61.sock").string();
  testsupport::PtyPair otherProgram;
  const std::string ptyPath = otherProgram.path();
  int opens = -1;
};

// A download the job would otherwise carry out, so that only the port stops it.
const JobParameters OneBlock{{u"DownloadMode", u"0"}, {u"FlashBlocks", u"1"}, {u"From0", u"0"}, {u"Length0", u"1024"}};

TEST_F(GoneSimulator, TheJobOpensNothingAndSaysTheSimulatorIsGone) {
  const DwlStatus end = runJob(OneBlock, 0, ComName, image(1024));
  EXPECT_EQ(end.dwlJobState, 3);
  EXPECT_EQ(end.outcome, DwlOutcome::Failure);
  const Str text(u"Cannot open COM port 61: the simulator serving COM61 is gone (start it again)");
  EXPECT_EQ(end.dwlResultText, text);
  EXPECT_EQ(end.dwlPhaseText, Str(u"Finished: ") + text);
  EXPECT_FALSE(ptyOpened()) << "the other program's pty was opened";
  EXPECT_TRUE(logged("The simulator serving this port is gone.")) << "the identification reader's open, logged";
}

}  // namespace
}  // namespace ctrljettest
