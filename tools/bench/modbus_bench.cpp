// Modbus transactions per second: our master beside libmodbus's client, against the same
// libmodbus server, for reads of holding registers (0x03) and writes of several (0x10), over TCP
// loopback and over RTU on a pseudo-terminal (which carries bytes unpaced, whatever the rate).
// The two clients take turns over many short rounds, the first of each pair swapped from round to
// round, so that neither a busy moment of the machine nor going first favours either. Printed for
// each function: both clients' median rates and the median of the rounds' ratios (ours /
// libmodbus), with the middle half of those ratios to show how much the machine swung.
//   modbus_bench [tcp | rtu]    one link only; both without an argument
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

constexpr int Transactions = 200;
constexpr int Rounds = 101;
constexpr uint8_t Slave = 1;
constexpr uint16_t Start = 0xF000;
constexpr int Registers = 8;

enum class Kind { Read, Write };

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

// Opens a client, runs transactions of one kind and closes it: transactions per second, 0 when
// the client could not open or a transaction failed.
using Session = std::function<double(Kind)>;

struct Pair {
  double ours = 0;
  double theirs = 0;
};

// Ours and libmodbus one after the other, in the order the round gives.
Pair measure(int round, Kind kind, const Session& ours, const Session& theirs) {
  Pair rates;
  if (round % 2 == 0) {
    rates.ours = ours(kind);
    rates.theirs = theirs(kind);
  } else {
    rates.theirs = theirs(kind);
    rates.ours = ours(kind);
  }
  return rates;
}

// The figures of one function over the rounds.
struct Figures {
  std::vector<double> ours, theirs, ratios;

  void add(Pair rates) {
    ours.push_back(rates.ours);
    theirs.push_back(rates.theirs);
    ratios.push_back(rates.ours / rates.theirs);
  }
  void print(const char* link, const char* function) const {
    std::vector<double> sorted = ratios;
    std::sort(sorted.begin(), sorted.end());
    std::printf("%-14s %s: ours %6.0f/s, libmodbus %6.0f/s; median ratio %.2f, middle half %.2f to %.2f\n", link,
                function, bench::median(ours), bench::median(theirs), bench::median(ratios), sorted[sorted.size() / 4],
                sorted[sorted.size() * 3 / 4]);
  }
};

// Runs the rounds and prints the figures of both functions.
void compare(const char* link, const Session& ours, const Session& theirs) {
  Figures reads, writes;
  for (int round = 0; round < Rounds; ++round) {
    const Pair read = measure(round, Kind::Read, ours, theirs);
    const Pair write = measure(round, Kind::Write, ours, theirs);
    if (read.ours <= 0 || read.theirs <= 0 || write.ours <= 0 || write.theirs <= 0) {
      std::fprintf(stderr, "%s: a client failed in round %d\n", link, round + 1);
      return;
    }
    reads.add(read);
    writes.add(write);
  }
  reads.print(link, "0x03");
  writes.print(link, "0x10");
}

double benchOurs(MODBUS::TModbusMaster& master, Kind kind) {
  if (kind == Kind::Read)
    return perSecond([&](int i) {
      const auto id = static_cast<uint16_t>(i + 1);
      return master.ReadHoldingRegisters(Slave, Start, Registers, false, id, 0).size() == Registers;
    });
  const MODBUS::TRegisters values(bVect(2 * Registers, 0x5A));
  return perSecond([&](int i) {
    try {
      master.PresetMultipleRegisters(Slave, Start, Registers, values, static_cast<uint16_t>(i + 1), 0);
      return true;
    } catch (const ModbusException& error) {
      std::fprintf(stderr, "%s\n", error.what());
      return false;
    }
  });
}

// Connects the client, measures it and frees it.
double benchLibmodbus(modbus_t* client, Kind kind) {
  double rate = 0;
  if (modbus_connect(client) == 0) {
    modbus_set_slave(client, Slave);
    std::vector<uint16_t> registers(Registers, 0x5A5A);
    rate = perSecond([&](int) {
      if (kind == Kind::Read) return modbus_read_registers(client, Start, Registers, registers.data()) == Registers;
      return modbus_write_registers(client, Start, Registers, registers.data()) == Registers;
    });
  }
  modbus_close(client);
  modbus_free(client);
  return rate;
}

void benchTcp() {
  const auto server = modbuspeer::LibmodbusServer::tcp();
  compare(
      "TCP loopback",
      [&](Kind kind) {
        MODBUS::TModbusMaster master;
        if (!master.ConnectTCP(Varnu::Str(u"127.0.0.1"), server->port())) return 0.0;
        const double rate = benchOurs(master, kind);
        master.DisconnectTCP();
        return rate;
      },
      [&](Kind kind) { return benchLibmodbus(modbus_new_tcp("127.0.0.1", server->port()), kind); });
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
      [&](Kind kind) {
        MODBUS::TModbusMaster master;
        return master.OpenCom(PtyCom::ComNumber, 19200, 2, 1, true) ? benchOurs(master, kind) : 0.0;
      },
      [&](Kind kind) { return benchLibmodbus(modbus_new_rtu(pty.slavePath().c_str(), 19200, 'E', 8, 1), kind); });
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  if (!only.empty() && only != "tcp" && only != "rtu") {
    std::fprintf(stderr, "usage: modbus_bench [tcp | rtu]\n");
    return 2;
  }
  std::printf("%d rounds of %d transactions of %d registers each, in transactions per second\n", Rounds, Transactions,
              Registers);
  if (only != "rtu") benchTcp();
  if (only != "tcp") benchPty();
  return 0;
}
