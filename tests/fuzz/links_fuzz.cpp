// The Modbus master against arbitrary reply bytes, over both links: the first input byte picks
// the link (even: TCP, from a loopback peer that answers the request with the bytes and closes;
// odd: RTU, from a scripted port in place of the serial port), the rest is the reply. A read
// must either fail (nothing) or give exactly the registers of one whole 0x03 reply in the bytes;
// a write must either raise ModbusException or have been answered with its function and address.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "SilentDialogs.h"
#include "framework/Excpt.h"
#include "framework/Log.h"
#include "links/modbus/ModbusJobLog.h"
#include "links/modbus/TModbusMaster.h"
#include "platform/Clock.h"
#include "tests/links/modbus/support/FakeRtuPort.h"

namespace {

constexpr uint8_t Slave = 7;
constexpr uint16_t Register = 0xFF9D;

// Answers each connection's first request with the current reply, then closes it.
class LoopbackPeer {
 public:
  LoopbackPeer() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listenFd_, 4) != 0) std::abort();
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    std::thread([this] { serve(); }).detach();
  }
  uint16_t port() const { return port_; }
  void setReply(const bVect& reply) {
    std::lock_guard<std::mutex> guard(lock_);
    reply_ = reply;
  }

 private:
  void serve() {
    for (;;) {
      const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      unsigned char request[260];
      if (::recv(fd, request, sizeof request, 0) > 0) {
        std::lock_guard<std::mutex> guard(lock_);
        if (!reply_.empty()) (void)::send(fd, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      }
      ::close(fd);
    }
  }

  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::mutex lock_;
  bVect reply_;
};

bool standsIn(const bVect& reply, const bVect& bytes) {
  return std::search(reply.begin(), reply.end(), bytes.begin(), bytes.end()) != reply.end();
}

// The registers of a successful read stand in the bytes right behind 0x03 and their byte count;
// an odd byte count ends in a half register whose low byte reads 0.
void checkRead(const MODBUS::TRegisters& registers, const bVect& reply) {
  if (registers.empty()) return;
  bVect expected{0x03, static_cast<unsigned char>(2 * registers.size())};
  for (const uint16_t value : registers) expected << static_cast<unsigned char>(value >> 8) << static_cast<unsigned char>(value);
  if (standsIn(reply, expected)) return;
  bVect halfLast(expected.begin(), expected.end() - 1);
  halfLast[1] -= 1;
  if (expected.back() != 0 || !standsIn(reply, halfLast)) std::abort();
}

void exercise(MODBUS::TModbusMaster& master, const bVect& reply, LoopbackPeer* peer) {
  if (peer) peer->setReply(reply);
  checkRead(master.ReadHoldingRegisters(Slave, Register, 1, false, 1, 0), reply);
  try {
    master.PresetSingleRegister(Slave, Register, 0x0064, 1, 0);
    const bVect echo{0x06, 0xFF, 0x9D};
    if (std::search(reply.begin(), reply.end(), echo.begin(), echo.end()) == reply.end()) std::abort();
  } catch (const ModbusException&) {
  }
}

void overRtu(const bVect& reply) {
  auto record = std::make_shared<modbustest::FakeRtuPort::Record>();
  auto script = [reply](const bVect&) { return std::vector<modbustest::FakeRtuPort::Arrival>{{1, reply}}; };
  MODBUS::TModbusMaster master(std::make_unique<modbustest::FakeRtuPort>(script, record));
  if (!master.OpenCom(1, 19200, 2, 1, true)) std::abort();
  master.SetTimeout(100);
  exercise(master, reply, nullptr);
}

void overTcp(const bVect& reply) {
  static LoopbackPeer peer;
  MODBUS::TModbusMaster master;
  master.SetTimeout(200);
  if (!master.ConnectTCP(Varnu::Str(u"127.0.0.1"), peer.port())) return;
  exercise(master, reply, &peer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SilentDialogs silent;
  static platform::VirtualClock clock(1000);
  Varnu::setUserDialogs(&silent);
  platform::setClock(&clock);
  MODBUS::setJobLogPath(Varnu::Str(u"/dev/null"));
  Varnu::setProgramLogPath(Varnu::Str(u"/dev/null"));
  if (size == 0) return 0;
  const bVect reply(data + 1, data + size);
  if (data[0] & 1) overRtu(reply);
  else overTcp(reply);
  return 0;
}
