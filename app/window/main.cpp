#include "app/window/Startup.h"
#include "platform/TerminationSignals.h"

namespace {

// Run by the dynamic loader before the libraries' static initialisers: a termination signal in the
// program's first milliseconds then waits for the run to read it, and a "-prod" run files it.
[[gnu::used, gnu::section(".preinit_array")]] void (*blockSignalsFirst)() = platform::blockTerminationSignalsAtStart;

}  // namespace

int main(int argc, char** argv) { return kestra::window::runKestra(argc, argv); }
