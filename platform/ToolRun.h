#pragma once
// Another program of the system, run to its end and bounded: started without a shell (its words
// reach it as they are), with nothing on its standard input and none of this process's other
// descriptors, what it writes kept up to a bound, and killed when it runs past its time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct ToolRun {
  bool started = false;
  bool timedOut = false;
  bool cut = false;     // it wrote more than the bound to its standard output
  int exitStatus = -1;  // -1 unless it exited by itself
  int waitError = 0;    // the errno of a wait that failed: how it ended is unknown
  std::string output;   // its standard output, at most the bound
  std::string errors;   // its standard error, at most the bound; why it did not start

  bool succeeded() const { return started && !timedOut && !cut && exitStatus == 0; }
  // What went wrong, for a log: "/usr/bin/mtype ended with exit status 1: <its standard error>",
  // "cannot start /usr/bin/mtype: No such file or directory".
  std::string failure(const std::string& name) const;
};

// words[0] is the program's absolute path, never looked up on PATH, where anyone who can write a
// folder named there could stand in for it; a name that is not such a path is not started. At the
// time limit the program and everything it started in its process group are killed. The time is
// real time, whatever clock the program runs on: the program runs in it.
ToolRun runTool(const std::vector<std::string>& words, uint32_t timeoutMs, size_t maxBytes);

// For a run that ends without waiting for its jobs: every program runTool started and has not yet
// seen end is killed with everything in its process group, and none starts after (runTool then
// fails to start it). Returns once the runs have seen them end, or after boundMs.
void stopRunningTools(uint32_t boundMs);

}  // namespace platform
