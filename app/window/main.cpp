#include "app/window/Startup.h"
#include "platform/TerminationSignals.h"

namespace {

// Run by the dynamic loader before the libraries' static initialisers. The launcher has blocked the
// signals already (app/launcher); this holds them for a run that starts this program directly
// from its first line on: a signal then waits for the run to read it, and a "-prod" run files it.
[[gnu::used, gnu::section(".preinit_array")]] void (*blockSignalsFirst)() = platform::blockTerminationSignalsAtStart;

}  // namespace

int main(int argc, char** argv) { return kestra::window::runKestra(argc, argv); }
