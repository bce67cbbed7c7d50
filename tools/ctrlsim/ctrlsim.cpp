// ctrlsim: plays a controller of the maker on a pseudo-terminal and/or Modbus TCP, so that the
// program can be tried and tested without one. See --help.
#include <linux/close_range.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Registry.h"
#include "tools/ctrlsim/sim/ComBinding.h"
#include "tools/ctrlsim/sim/Simulator.h"
#include "tools/ctrlsim/usb/ControllerOnUsb.h"

namespace {

const char* const kUsage = R"(Usage: ctrlsim --profile FILE [--pty [--com COMn] [--registry FILE]] [--tcp PORT] [options]
       ctrlsim --profile FILE --usb [--registry FILE] [options] -- COMMAND [ARGUMENTS...]

Plays a controller on a serial line (a pseudo-terminal) and/or on Modbus TCP: the
identification registers and the remote register window in run mode, the boot ROM and
RAM kernel of download modes 0 and 1, the firmware terminal of modes 2 and 3.

  --profile FILE       the simulated product (tools/ctrlsim/profiles/*.ini)
  --mode N             override the profile's download mode (0 to 3)
  --restart-ms MS      the restart after a download takes MS milliseconds, in place of the
                       profile's RestartMs; refused for a product that never restarts after
                       a download (download modes 0 and 1)
  --pty                serve the serial line on a new pseudo-terminal; prints "pty: PATH"
  --com COMn           bind COMn to that pseudo-terminal in the registry file's port map,
                       with a side channel beside it (both taken out again at exit); prints
                       "com: COMn": a program that opens COMn sends its DTR, RTS and break
                       requests and its line settings there, as a real port puts them on
                       the wire, and sees the modem inputs. The side channel's socket goes
                       to $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp: the first this
                       user may write in
  --registry FILE      the registry file to bind in (default: $KESTRA_REGISTRY, else
                       ~/.config/kestra/registry)
  --usb                be a controller on USB for COMMAND, which runs under umockdev-wrapper
                       (ctrlsim starts itself under it), where a mocked /sys and /dev show it:
                       it starts as one just plugged in that shows its drive; once COMMAND
                       has lifted the drive's medium-removal lock, the drive goes and the
                       virtual COM port comes, a node the simulator serves (ttyACM1), bound
                       with a side channel under its automatic name (COM32). A mode-2 update
                       shows the drive again, its FAT volume holding the report as INFO.TXT
                       (--fault unreadable-drive: no file system); the port stays through a
                       mode-3 update (--fault renumber: it comes back as the next node, under
                       another name). Prints "pty: NODE" and "com: COMn" for each node; ends
                       when COMMAND ends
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
                       NAME[=VALUE][,on=ON][,skip=N][,times=N|always], ON one of boot,
                       kernel, modbus, terminal, block (the blocks' replies), status (the
                       status letters after mode-2 files) and close (the ends of the files
                       the terminal received: its closing line, and the status letter and
                       prompt after a mode-2 program or pages); a TEXT holds no comma
                       a switch that can never fire is refused: one of another download
                       mode, one aimed (on=) at replies it is not taken on or that the
                       product never sends, one for the serial line without --pty or --usb,
                       one for the drive without --usb
%s  --signal-host SPEC   SIGNAL,pid-file=PATH,after=TEXT[,nth=N][,ms=MS]: send SIGNAL (TERM,
                       INT or HUP) to the process whose id PATH holds, MS milliseconds (0 by
                       default) after the transcript's N-th line (the first by default) that
                       holds TEXT; what that process asked before it is noted first, then
                       "signal SIGNAME sent to the host": a test of what a host does once it
                       is stopped reads what came after that line
  --strict             report duplicate frames as errors; exit status 3 when any came
  --transcript FILE    write what crosses the line, and what the controller does, to FILE
  --flash-load FILE    start with the flash of download modes 0 and 1 holding FILE, laid
                       out as --flash-dump writes it (an old program of any shape)
  --flash-dump FILE    at exit, write the flash of download modes 0 and 1 to FILE: the
                       bytes of each range of the profile, in the profile's order
  --images DIR         at exit, write what the terminal of modes 2 and 3 stored to DIR:
                       program.bin and pages.bin, each when one was stored, and the web
                       area's files in DIR/web under their names (a byte no file name can
                       hold, or '%%', as %%XX)
  --help               this text

Runs until SIGINT or SIGTERM (with --usb: until COMMAND ends); SIGUSR1 lets the replies
that hold-reply keeps back go. Exit status: 0 after a
signal, 1 on a start-up error, 2 on bad arguments, 3 in a strict run that saw duplicate
frames; with --usb, COMMAND's exit status unless one of those applies.
)";

struct Arguments {
  std::string profile;
  std::optional<int> mode;
  std::optional<uint32_t> restartMs;
  std::string com;
  std::string registry;
  std::vector<ctrlsim::Fault> faults;
  std::string transcript;
  std::string flashLoad;
  std::string flashDump;
  std::string images;
  bool usb = false;
  std::vector<std::string> command;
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

// After --mode, which may make a product one that restarts or one that never does.
void setRestart(ctrlsim::Profile& profile, uint32_t ms) {
  if (!ctrlsim::restartsAfterDownload(profile))
    throw UsageError("--restart-ms never fires on " + profile.name + ", a controller of download mode " +
                     std::to_string(profile.downloadMode) + ": only download modes 2 and 3 restart after a download");
  profile.restartMs = ms;
}

ctrlsim::Fault fault(const std::string& spec) {
  try {
    return ctrlsim::Faults::parse(spec);
  } catch (const ctrlsim::FaultError& error) {
    throw UsageError(error.what());
  }
}

ctrlsim::HostSignal hostSignal(const std::string& spec) {
  try {
    return ctrlsim::parseHostSignal(spec);
  } catch (const std::invalid_argument& error) {
    throw UsageError(error.what());
  }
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
    else if (option == "--restart-ms") args.restartMs = static_cast<uint32_t>(number(value(), 0, 3600000, "restart time"));
    else if (option == "--pty") args.options.pty = true;
    else if (option == "--com") args.com = value();
    else if (option == "--registry") args.registry = value();
    else if (option == "--tcp") args.options.tcpPort = static_cast<int>(number(value(), 0, 65535, "TCP port"));
    else if (option == "--boot") args.options.startInBootRom = true;
    else if (option == "--pace") parsePace(value(), args.options);
    else if (option == "--fault") args.faults.push_back(fault(value()));
    else if (option == "--signal-host") args.options.hostSignal = hostSignal(value());
    else if (option == "--strict") args.options.strict = true;
    else if (option == "--transcript") args.transcript = value();
    else if (option == "--flash-load") args.flashLoad = value();
    else if (option == "--flash-dump") args.flashDump = value();
    else if (option == "--images") args.images = value();
    else if (option == "--usb") args.usb = true;
    else if (option == "--") {
      args.command.assign(argv + i + 1, argv + argc);
      break;
    }
    else throw UsageError("unknown option " + option);
  }
  if (args.profile.empty()) throw UsageError("--profile is required");
  if (args.usb != !args.command.empty()) throw UsageError("--usb and a command after -- go together");
  if (args.usb && (args.options.pty || !args.com.empty())) throw UsageError("--usb serves a port of its own: leave out --pty and --com");
  if (!args.usb && !args.options.pty && args.options.tcpPort < 0) throw UsageError("give --pty, --tcp PORT, --usb or a combination");
  if (!args.com.empty() && !args.options.pty) throw UsageError("--com needs --pty");
  return args;
}

class Command;
ctrlsim::Simulator* running = nullptr;
Command* runningCommand = nullptr;
volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int);
void onLetGo(int);

// From the start: a signal that comes while the simulator binds its name must still let it
// unbind, or its binding would outlive it.
void handleSignals() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A test holds a reply back (--fault hold-reply) until it has done what must happen meanwhile.
  action.sa_handler = onLetGo;
  sigaction(SIGUSR1, &action, nullptr);
}

// The user's runtime folder, else the temporary folder the user chose, else /tmp: the first one
// this user may create the socket in. A runtime folder can be another user's: runuser and su from
// a login keep its XDG_RUNTIME_DIR.
std::string sideChannelFolder() {
  for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"})
    if (const char* value = std::getenv(variable); value && *value && access(value, W_OK | X_OK) == 0) return value;
  return "/tmp";
}

std::string sideChannelPath(const std::string& com) {
  return sideChannelFolder() + "/ctrlsim-" + std::to_string(getpid()) + "-" + com + ".sock";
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

// An old program of any shape, which the profile's one fill byte cannot give: erased cells take
// any bytes.
void loadFlash(const std::string& path, const ctrlsim::Profile& profile, ctrlsim::Simulator& simulator) {
  std::ifstream in(path, std::ios::binary);
  const bVect bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in) throw std::runtime_error("cannot read the flash to load " + path);
  size_t size = 0;
  for (const ctrlsim::Flash::Range& range : profile.flash) size += range.end - range.start;
  if (bytes.size() != size)
    throw UsageError("--flash-load " + path + " holds " + std::to_string(bytes.size()) + " bytes, the profile's flash " +
                     std::to_string(size));
  simulator.inspect([&](ctrlsim::Controller& c) {
    c.flash().eraseAll();
    const uint8_t* from = bytes.data();
    for (const ctrlsim::Flash::Range& range : profile.flash) {
      c.flash().program(range.start, from, range.end - range.start);
      from += range.end - range.start;
    }
  });
}

void writeFile(const std::string& path, const bVect& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// A name of the web area as a file name of this machine, which holds no '/' and is no "." or "..":
// such a byte, one outside printable ASCII, or '%' becomes %XX.
std::string webFileName(const std::string& name) {
  const bool dotsOnly = name.find_first_not_of('.') == std::string::npos;
  std::string escaped;
  for (unsigned char byte : name) {
    if (byte == '/' || byte == '%' || byte < 0x20 || byte > 0x7E || dotsOnly) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", byte);
      escaped += hex;
    } else {
      escaped += static_cast<char>(byte);
    }
  }
  return escaped;
}

// What the terminal of modes 2 and 3 stored, for a script to compare with the files it sent.
void writeImages(const std::string& folder, ctrlsim::Simulator& simulator) {
  simulator.inspect([&](ctrlsim::Controller& c) {
    const std::pair<const char*, const bVect*> images[] = {{"program.bin", &c.storage().program}, {"pages.bin", &c.storage().pages}};
    for (const auto& [name, bytes] : images)
      if (!bytes->empty()) writeFile(folder + "/" + name, *bytes);
    if (c.storage().webArea.empty()) return;
    std::filesystem::create_directories(folder + "/web");
    for (const auto& [name, bytes] : c.storage().webArea) writeFile(folder + "/web/" + webFileName(name), bytes);
  });
}

// The controller on USB starts as one just plugged in that shows its drive: the job's search
// releases the drive, and the port comes back. It shows the drive again after a mode-2 update,
// where the job finds the drive or the port, whichever comes first. After a mode-3 update the port
// stays on the bus, as umockdev cannot give a removed tty's name back the way the kernel does;
// with --fault renumber it leaves and comes back under the next node, as Linux numbers a port anew
// while its old node is still held.
constexpr uint32_t kPlugInMs = 500;
constexpr std::chrono::milliseconds kPlugInWaitMs{5000};

std::string usbVanishing(int downloadMode) { return downloadMode == 2 ? "vanish,times=always" : "vanish"; }

void tell(const std::string& takenOver) {
  if (!takenOver.empty()) std::cerr << "ctrlsim: " << takenOver << std::endl;
}

// The command of --usb, started beside the simulator once ready() has returned; the simulator
// stops when it ends.
class Command {
 public:
  Command(std::vector<std::string> words, ctrlsim::Simulator& simulator, std::function<void()> ready) {
    waiter_ = std::thread([this, words = std::move(words), &simulator, ready = std::move(ready)]() mutable {
      ready();
      if (start(words)) waitForIt();
      simulator.stop();
    });
  }
  ~Command() { end(); }
  // Asks a command that still runs to end, waits for it and gives its exit status.
  int end() {
    interrupt();
    if (waiter_.joinable()) waiter_.join();
    return status_;
  }
  // Safe from a signal handler. Until the command is reaped, its process id is its own.
  void interrupt() const {
    if (const pid_t pid = pid_; pid > 0) kill(pid, SIGTERM);
  }

 private:
  bool start(std::vector<std::string>& words) {
    // The simulator's descriptors (the pty masters above all) stay with the simulator: a copy
    // in the command would keep a port open that the controller has let go.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (const int error = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ)) {
      std::cerr << "ctrlsim: cannot start " << words[0] << ": " << std::strerror(error) << std::endl;
      status_ = 127;
      return false;
    }
    pid_ = pid;
    return true;
  }

  void waitForIt() {
    const pid_t pid = pid_;
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::atomic<pid_t> pid_{-1};
  int status_ = 0;
  std::thread waiter_;
};

void onSignal(int) {
  stopRequested = 1;
  if (running) running->stop();
  if (runningCommand) runningCommand->interrupt();
}

void onLetGo(int) {
  if (running) running->letHeldRepliesGo();
}

int serve(Arguments args) {
  handleSignals();
  ctrlsim::Profile profile = ctrlsim::loadProfile(args.profile);
  if (args.mode) profile.downloadMode = *args.mode;
  if (args.restartMs) setRestart(profile, *args.restartMs);
  ctrlsim::Faults faults;
  const ctrlsim::SimulatorLines lines{args.options.pty || args.usb, args.options.tcpPort >= 0, args.usb};
  for (const ctrlsim::Fault& fault : args.faults) {
    if (std::string never = ctrlsim::Faults::neverFires(fault, profile, lines); !never.empty()) throw UsageError(never);
    faults.add(fault);
  }
  const std::string registry = args.registry.empty() ? platform::registryFilePath() : args.registry;
  std::unique_ptr<ctrlsim::ControllerOnUsb> usb;
  if (args.usb) {
    usb = std::make_unique<ctrlsim::ControllerOnUsb>(registry, sideChannelPath("usb"));
    usb->configure(args.options);
    faults.add(ctrlsim::Faults::parse(usbVanishing(profile.downloadMode)));
  }
  if (!args.com.empty()) args.options.linePeerSocket = sideChannelPath(args.com);
  ctrlsim::Simulator simulator(profile, std::move(faults), args.options);
  simulator.inspect([&](ctrlsim::Controller& c) {
    if (!args.transcript.empty() && !c.transcript().writeTo(args.transcript))
      throw std::runtime_error("cannot write the transcript " + args.transcript);
    c.transcript().keepLines(false);
  });
  if (!args.flashLoad.empty()) loadFlash(args.flashLoad, profile, simulator);

  std::unique_ptr<ctrlsim::ComBinding> binding;
  if (!args.com.empty()) {
    binding = std::make_unique<ctrlsim::ComBinding>(registry, args.com, args.options.linePeerSocket);
    tell(binding->bind(simulator.ptyPath()));
  }
  if (usb) tell(usb->bind(simulator.ptyPath()));
  simulator.onNewPtyPath([&binding, &usb](const std::string& path) {
    try {
      // While the port is away its name is bound to nothing, as an unplugged port's: the pty it
      // had may be another program's by now. A USB port's node stays with the test bed.
      if (path.empty()) {
        if (binding) binding->unbind();
        return;
      }
      // Bound before it is told, so that whoever reads the line finds the name bound.
      if (binding) binding->bind(path);
      std::cout << "pty: " << path << std::endl;
      if (usb) {
        tell(usb->bind(path));
        std::cout << "com: " << usb->comName() << std::endl;
      }
    } catch (const std::runtime_error& error) {
      std::cerr << "ctrlsim: " << error.what() << std::endl;
    }
  });
  if (args.options.pty || usb) std::cout << "pty: " << simulator.ptyPath() << std::endl;
  if (!args.com.empty()) std::cout << "com: " << args.com << std::endl;
  if (usb) std::cout << "com: " << usb->comName() << std::endl;
  if (args.options.tcpPort >= 0) std::cout << "tcp: 127.0.0.1:" << simulator.tcpPort() << std::endl;

  if (usb) simulator.inspect([](ctrlsim::Controller& c) { c.restart(kPlugInMs, nullptr); });
  running = &simulator;
  if (stopRequested) simulator.stop();
  std::optional<Command> command;
  if (usb) {
    command.emplace(args.command, simulator, [&usb] { usb->waitUntilAway(kPlugInWaitMs); });
    runningCommand = &*command;
  }
  simulator.run();
  running = nullptr;
  runningCommand = nullptr;
  const int commandStatus = command ? command->end() : 0;
  if (!args.flashDump.empty()) writeFlashDump(args.flashDump, profile, simulator);
  if (!args.images.empty()) writeImages(args.images, simulator);

  size_t duplicates = simulator.inspect([](ctrlsim::Controller& c) { return c.duplicates(); });
  if (args.options.strict && duplicates > 0) {
    std::cerr << "ctrlsim: " << duplicates << " duplicate frames" << std::endl;
    return 3;
  }
  return stopRequested ? 0 : commandStatus;
}

// The test bed stands in for /sys and /dev only in a process that has umockdev's preload
// library from its start: --usb starts ctrlsim again under umockdev-wrapper.
void restartUnderUmockdev(char** argv) {
  std::error_code error;
  std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (self.empty()) self = argv[0];
  std::vector<char*> wrapped{const_cast<char*>("umockdev-wrapper"), self.data()};
  for (char** word = argv + 1; *word; ++word) wrapped.push_back(*word);
  wrapped.push_back(nullptr);
  execvp(wrapped[0], wrapped.data());
  throw std::runtime_error(std::string("--usb needs umockdev-wrapper (Debian package umockdev): ") + std::strerror(errno));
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
    if (args.usb && !ctrlsim::underUmockdev()) restartUnderUmockdev(argv);
    return serve(args);
  } catch (const UsageError& error) {
    std::cerr << "ctrlsim: " << error.what() << std::endl;
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "ctrlsim: " << error.what() << std::endl;
    return 1;
  }
}
