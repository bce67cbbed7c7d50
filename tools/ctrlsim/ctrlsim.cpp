// ctrlsim: plays a controller of the maker on a pseudo-terminal and/or Modbus TCP, so that the
// program can be tried and tested without one. See --help.
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Registry.h"
#include "tools/ctrlsim/sim/ComBinding.h"
#include "tools/ctrlsim/sim/Simulator.h"

namespace {

const char* const kUsage = R"(Usage: ctrlsim --profile FILE [--pty [--com COMn] [--registry FILE]] [--tcp PORT] [options]

Plays a controller on a serial line (a pseudo-terminal) and/or on Modbus TCP: the
identification registers and the remote register window in run mode, the boot ROM and
RAM kernel of download modes 0 and 1, the firmware terminal of modes 2 and 3.

  --profile FILE       the simulated product (tools/ctrlsim/profiles/*.ini)
  --mode N             override the profile's download mode (0 to 3)
  --pty                serve the serial line on a new pseudo-terminal; prints "pty: PATH"
  --com COMn           bind COMn to that pseudo-terminal in the registry file's port map,
                       with a side channel beside it (both taken out again at exit); prints
                       "com: COMn": a program that opens COMn sends its DTR, RTS and break
                       requests and its line settings there, as a real port puts them on
                       the wire, and sees the modem inputs
  --registry FILE      the registry file to bind in (default: $KESTRA_REGISTRY, else
                       ~/.config/kestra/registry)
  --tcp PORT           serve Modbus TCP on 127.0.0.1:PORT, 0 for a free port; prints
                       "tcp: 127.0.0.1:PORT"
  --boot               start with the processor in its boot ROM, and go back to it whenever
                       the host closes the port after a boot ROM or kernel session, so that
                       downloads can be repeated: a program of another process that does
                       not find the side channel (see --com) sends no DTR/RTS, so this stands
                       for the programming-mode line sequence
  --pace BAUD[,FRAME]  take in and send out bytes no faster than a line at BAUD with the
                       character frame FRAME (default 8N1, e.g. 8E1) would
  --fault SPEC         arm a fault switch; may be given several times:
                       NAME[=VALUE][,on=boot|kernel|modbus|terminal][,skip=N][,times=N|always]
%s  --strict             report duplicate frames as errors; exit status 3 when any came
  --transcript FILE    write what crosses the line, and what the controller does, to FILE
  --flash-dump FILE    at exit, write the flash of download modes 0 and 1 to FILE: the
                       bytes of each range of the profile, in the profile's order
  --help               this text

Runs until SIGINT or SIGTERM. Exit status: 0 after a signal, 1 on a start-up error,
2 on bad arguments, 3 in a strict run that saw duplicate frames.
)";

struct Arguments {
  std::string profile;
  std::optional<int> mode;
  std::string com;
  std::string registry;
  std::vector<std::string> faults;
  std::string transcript;
  std::string flashDump;
  ctrlsim::SimulatorOptions options;
};

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

long number(const std::string& text, long min, long max, const char* what) {
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < min || value > max) throw UsageError(std::string("bad ") + what + ": " + text);
  return value;
}

void parsePace(const std::string& text, ctrlsim::SimulatorOptions& options) {
  size_t comma = text.find(',');
  options.paceBaud = static_cast<uint32_t>(number(text.substr(0, comma), 50, 4000000, "rate"));
  std::string frame = comma == std::string::npos ? "8N1" : text.substr(comma + 1);
  options.paceBitsPerChar = ctrlsim::frameBits(frame.c_str());
  if (options.paceBitsPerChar == 0) throw UsageError("bad character frame: " + frame);
}

Arguments parse(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError(option + " needs a value");
      return argv[++i];
    };
    if (option == "--help") throw UsageError("");
    else if (option == "--profile") args.profile = value();
    else if (option == "--mode") args.mode = static_cast<int>(number(value(), 0, 3, "download mode"));
    else if (option == "--pty") args.options.pty = true;
    else if (option == "--com") args.com = value();
    else if (option == "--registry") args.registry = value();
    else if (option == "--tcp") args.options.tcpPort = static_cast<int>(number(value(), 0, 65535, "TCP port"));
    else if (option == "--boot") args.options.startInBootRom = true;
    else if (option == "--pace") parsePace(value(), args.options);
    else if (option == "--fault") args.faults.push_back(value());
    else if (option == "--strict") args.options.strict = true;
    else if (option == "--transcript") args.transcript = value();
    else if (option == "--flash-dump") args.flashDump = value();
    else throw UsageError("unknown option " + option);
  }
  if (args.profile.empty()) throw UsageError("--profile is required");
  if (!args.options.pty && args.options.tcpPort < 0) throw UsageError("give --pty, --tcp PORT or both");
  if (!args.com.empty() && !args.options.pty) throw UsageError("--com needs --pty");
  return args;
}

ctrlsim::Simulator* running = nullptr;
volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int) {
  stopRequested = 1;
  if (running) running->stop();
}

// From the start: a signal that comes while the simulator binds its name must still let it
// unbind, or its binding would outlive it.
void stopOnSignals() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// A place only this process writes to: the user's runtime folder, else /tmp.
std::string sideChannelPath(const std::string& com) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string folder = runtime && *runtime ? runtime : "/tmp";
  return folder + "/ctrlsim-" + std::to_string(getpid()) + "-" + com + ".sock";
}

// What a download left in the flash, for a script to compare with the image it sent.
void writeFlashDump(const std::string& path, const ctrlsim::Profile& profile, ctrlsim::Simulator& simulator) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  simulator.inspect([&](ctrlsim::Controller& c) {
    for (const ctrlsim::Flash::Range& range : profile.flash) {
      const bVect bytes = c.flash().read(range.start, range.end - range.start);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
  });
  if (!out.flush()) throw std::runtime_error("cannot write the flash dump " + path);
}

int serve(Arguments args) {
  stopOnSignals();
  ctrlsim::Profile profile = ctrlsim::loadProfile(args.profile);
  if (args.mode) profile.downloadMode = *args.mode;
  ctrlsim::Faults faults;
  for (const std::string& spec : args.faults) faults.add(ctrlsim::Faults::parse(spec));
  if (!args.com.empty()) args.options.linePeerSocket = sideChannelPath(args.com);
  ctrlsim::Simulator simulator(profile, std::move(faults), args.options);
  simulator.inspect([&](ctrlsim::Controller& c) {
    if (!args.transcript.empty() && !c.transcript().writeTo(args.transcript))
      throw std::runtime_error("cannot write the transcript " + args.transcript);
    c.transcript().keepLines(false);
  });

  std::unique_ptr<ctrlsim::ComBinding> binding;
  if (!args.com.empty()) {
    binding = std::make_unique<ctrlsim::ComBinding>(args.registry.empty() ? platform::registryFilePath() : args.registry, args.com,
                                                    args.options.linePeerSocket);
    const std::string takenOver = binding->bind(simulator.ptyPath());
    if (!takenOver.empty()) std::cerr << "ctrlsim: " << takenOver << std::endl;
  }
  simulator.onNewPtyPath([&binding](const std::string& path) {
    std::cout << "pty: " << path << std::endl;
    try {
      if (binding) binding->bind(path);
    } catch (const std::runtime_error& error) {
      std::cerr << "ctrlsim: " << error.what() << std::endl;
    }
  });
  if (args.options.pty) std::cout << "pty: " << simulator.ptyPath() << std::endl;
  if (!args.com.empty()) std::cout << "com: " << args.com << std::endl;
  if (args.options.tcpPort >= 0) std::cout << "tcp: 127.0.0.1:" << simulator.tcpPort() << std::endl;

  running = &simulator;
  if (stopRequested) simulator.stop();
  simulator.run();
  running = nullptr;
  if (!args.flashDump.empty()) writeFlashDump(args.flashDump, profile, simulator);

  size_t duplicates = simulator.inspect([](ctrlsim::Controller& c) { return c.duplicates(); });
  if (args.options.strict && duplicates > 0) {
    std::cerr << "ctrlsim: " << duplicates << " duplicate frames" << std::endl;
    return 3;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  try {
    args = parse(argc, argv);
  } catch (const UsageError& error) {
    bool help = std::strlen(error.what()) == 0;
    if (!help) std::cerr << "ctrlsim: " << error.what() << "\n\n";
    std::fprintf(help ? stdout : stderr, kUsage, ctrlsim::Faults::help().c_str());
    return help ? 0 : 2;
  }
  try {
    return serve(args);
  } catch (const std::exception& error) {
    std::cerr << "ctrlsim: " << error.what() << std::endl;
    return 1;
  }
}
