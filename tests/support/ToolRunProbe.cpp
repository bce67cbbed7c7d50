// Stands in for the window program behind the launcher: runs a tool that fails and one that
// succeeds, and prints how each ended as the program's tool runner saw it.
#include <cstdio>

#include "platform/ToolRun.h"

int main() {
  for (const std::string tool : {"/bin/false", "/bin/true"}) {
    const platform::ToolRun run = platform::runTool({tool}, 60000, 1024);
    std::printf("%s\n", run.succeeded() ? (tool + " succeeded").c_str() : run.failure(tool).c_str());
  }
}
