#pragma once
// The side channel to a controller simulator of another process. A simulator that serves a
// pseudo-terminal bound to a COM name registers a Unix socket for that name in the registry file
// beside the binding:
//   [HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM\LinePeer]
//   COM9 = "/tmp/ctrlsim-4711-COM9.sock"
// A port opened on the bound device path announces itself there before it marks its tty
// exclusive, then sends its DTR, RTS and break requests and its line settings, one text line
// each, and waits for the simulator to take each before it goes on (so a request always reaches
// the controller before the bytes written after it); the simulator sends the modem inputs it sets
// whenever they change. The port asks how many of the bytes it wrote the simulator still holds
// back from its controller (a controller on USB that takes them slower than they come), which a
// pseudo-terminal cannot tell; the answer takes the place of the request's OK:
//   host:      OPEN | DTR 1 | RTS 0 | BREAK 1 | SETTINGS <rate> <byte size> <parity> <stop bits> | HELD
//   simulator: OK (one per request) | HELD <bytes> (for HELD) | INPUTS <status bits>
// A simulator that knows no HELD answers OK, which holds nothing back.
// A client is a port from its first request on, and its going is that port's close. A client that
// connects and leaves without a request (the check whether a simulator is gone) is no port: the
// simulated controller never hears of it.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/Registry.h"
#include "platform/serial/LinePeer.h"

namespace platform::serial {

inline constexpr std::string_view kLinePeerKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM\\LinePeer";

// A COM name as one reading of the registry file binds it: its device path, and the side channel
// of the simulator that serves it, when one does. Both come from the same reading, so that a
// simulator that takes the name over meanwhile cannot pair its side channel with the
// pseudo-terminal of the one before.
struct BoundPort {
  std::string devicePath;
  std::optional<std::string> simulatorSocket;
};
std::optional<BoundPort> resolveBoundPort(const std::string& comName, const Registry& registry);

// True when nothing listens at the socket any more: its simulator has ended or was killed, and
// the pseudo-terminal its binding names may belong to another program by now. A socket this
// process may not reach, or whose simulator is too busy to accept, is not gone.
bool simulatorGone(const std::string& socketPath);

// One request as a line of the side channel, and back; nothing when the line is none.
std::string requestLine(const LineEvent& event);
std::string requestLine(const DeviceControlBlock& dcb);
struct ParsedRequest {
  std::optional<LineRequest> line;
  std::optional<DeviceControlBlock> settings;
  bool heldOutput = false;
};
ParsedRequest parseRequestLine(const std::string& line);
inline constexpr std::string_view kHeldOutputRequest = "HELD\n";
std::string heldOutputAnswer(uint32_t bytes);

class SimulatorLink {
 public:
  // Connected to the socket, the port announced; nullptr when nothing listens there.
  static std::unique_ptr<SimulatorLink> connect(const std::string& socketPath);
  ~SimulatorLink();
  SimulatorLink(const SimulatorLink&) = delete;
  SimulatorLink& operator=(const SimulatorLink&) = delete;

  // The port's side: what is recorded here goes to the simulator.
  std::shared_ptr<LinePeer> peer() const { return peer_; }

 private:
  explicit SimulatorLink(int fd);
  void send(const std::string& line);
  // The line sent and its answer awaited for timeout at most; its number among the requests, 0
  // when it could not go.
  uint64_t exchange(std::unique_lock<std::mutex>& guard, std::string_view line, std::chrono::milliseconds timeout);
  uint32_t askHeldOutput();
  void readReplies();
  void take(const std::string& line);

  int fd_;
  std::shared_ptr<LinePeer> peer_ = std::make_shared<LinePeer>();
  std::mutex lock_;
  std::condition_variable acknowledged_;
  uint64_t sent_ = 0;
  uint64_t acks_ = 0;
  // The last HELD answer, and the number of the request it answered.
  uint32_t held_ = 0;
  uint64_t heldAnswered_ = 0;
  bool gone_ = false;
  std::thread reader_;
};

}  // namespace platform::serial
