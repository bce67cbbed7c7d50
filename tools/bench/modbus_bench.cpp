// Modbus transactions per second: our master beside libmodbus's client, against the same
// libmodbus server, for reads of holding registers (0x03) and writes of several (0x10), over TCP
// loopback and over RTU on a pseudo-terminal (which carries bytes unpaced, whatever the rate).
// The two clients take turns over several rounds, so that a busy moment of the machine falls on
// both; each round's ratio (ours / libmodbus) is printed, and the median of the rounds.
#include <fcntl.h>
#include <modbus/modbus.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/Excpt.h"
#include "links/modbus/TModbusMaster.h"
#include "tools/bench/ComBinding.h"
#include "tools/bench/Median.h"
#include "tools/modbuspeer/LibmodbusServer.h"

namespace {

constexpr int Transactions = 2000;
constexpr int Rounds = 5;
constexpr uint8_t Slave = 1;
constexpr uint16_t Start = 0xF000;
constexpr int Registers = 8;

double perSecond(const std::function<bool(int)>& transaction) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < Transactions; ++i)
    if (!transaction(i)) {
      std::fprintf(stderr, "transaction %d failed\n", i);
      return 0;
    }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return Transactions / elapsed.count();
}

struct Rates {
  double reads = 0;
  double writes = 0;
};

void report(const char* link, const char* client, Rates rates) {
  std::printf("%-14s %-10s %12.0f %12.0f\n", link, client, rates.reads, rates.writes);
}

// Runs ours and libmodbus in turn, Rounds times, and prints the median ratios.
void compare(const char* link, const std::function<Rates()>& ours, const std::function<Rates()>& theirs) {
  std::vector<double> readRatios, writeRatios;
  for (int round = 0; round < Rounds; ++round) {
    const Rates our = ours();
    const Rates their = theirs();
    report(link, "kestra", our);
    report(link, "libmodbus", their);
    if (their.reads <= 0 || their.writes <= 0) return;
    readRatios.push_back(our.reads / their.reads);
    writeRatios.push_back(our.writes / their.writes);
  }
  std::printf("%-14s %-10s %12.2f %12.2f\n", link, "ratio", bench::median(readRatios), bench::median(writeRatios));
}

Rates benchOurs(MODBUS::TModbusMaster& master) {
  const MODBUS::TRegisters values(bVect(2 * Registers, 0x5A));
  const double reads = perSecond([&](int i) {
    const auto id = static_cast<uint16_t>(i + 1);
    return master.ReadHoldingRegisters(Slave, Start, Registers, false, id, 0).size() == Registers;
  });
  const double writes = perSecond([&](int i) {
    try {
      master.PresetMultipleRegisters(Slave, Start, Registers, values, static_cast<uint16_t>(i + 1), 0);
      return true;
    } catch (const ModbusException& error) {
      std::fprintf(stderr, "%s\n", error.what());
      return false;
    }
  });
  return {reads, writes};
}

// Connects the client, measures it and frees it.
Rates benchLibmodbus(modbus_t* client) {
  Rates rates;
  if (modbus_connect(client) == 0) {
    modbus_set_slave(client, Slave);
    std::vector<uint16_t> registers(Registers, 0x5A5A);
    rates.reads =
        perSecond([&](int) { return modbus_read_registers(client, Start, Registers, registers.data()) == Registers; });
    rates.writes =
        perSecond([&](int) { return modbus_write_registers(client, Start, Registers, registers.data()) == Registers; });
  }
  modbus_close(client);
  modbus_free(client);
  return rates;
}

void benchTcp() {
  const auto server = modbuspeer::LibmodbusServer::tcp();
  compare(
      "TCP loopback",
      [&] {
        MODBUS::TModbusMaster master;
        if (!master.ConnectTCP(Varnu::Str(u"127.0.0.1"), server->port())) return Rates{};
        Rates rates = benchOurs(master);
        master.DisconnectTCP();
        return rates;
      },
      [&] { return benchLibmodbus(modbus_new_tcp("127.0.0.1", server->port())); });
}

// The pty's slave is bound to a COM name through a registry file of the benchmark's own; the
// libmodbus server answers on the master side.
class PtyCom {
 public:
  static constexpr int32_t ComNumber = 9;

  PtyCom() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    slavePath_ = ::ptsname(master_);
    binding_.emplace(ComNumber, slavePath_);
  }
  ~PtyCom() {
    binding_.reset();
    if (master_ >= 0) ::close(master_);
  }
  PtyCom(const PtyCom&) = delete;
  PtyCom& operator=(const PtyCom&) = delete;

  bool ready() const { return binding_ && binding_->ready(); }
  int master() const { return master_; }
  const std::string& slavePath() const { return slavePath_; }

 private:
  int master_ = -1;
  std::string slavePath_;
  std::optional<BenchComBinding> binding_;
};

void benchPty() {
  const PtyCom pty;
  if (!pty.ready()) {
    std::fprintf(stderr, "no pseudo-terminal for the RTU figures\n");
    return;
  }
  const auto server = modbuspeer::LibmodbusServer::rtu(pty.master(), Slave);
  compare(
      "RTU pty",
      [&] {
        MODBUS::TModbusMaster master;
        return master.OpenCom(PtyCom::ComNumber, 19200, 2, 1, true) ? benchOurs(master) : Rates{};
      },
      [&] { return benchLibmodbus(modbus_new_rtu(pty.slavePath().c_str(), 19200, 'E', 8, 1)); });
}

}  // namespace

int main() {
  std::printf("%d rounds of %d transactions of %d registers each, in transactions per second\n", Rounds, Transactions,
              Registers);
  std::printf("%-14s %-10s %12s %12s\n", "link", "client", "0x03 read", "0x10 write");
  benchTcp();
  benchPty();
  return 0;
}
