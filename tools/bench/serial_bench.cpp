// Serial throughput and latency over one pseudo-terminal pair: a plain read/write loop on its
// slave, then the port component (opened by a COM name through the port map, with its threads
// and data-available events) on the same slave. Latency is the time from a byte written at the
// far end to the moment it is in the reader's hands (the data-available event on the opening
// thread, or read() returning). The two take turns over several rounds, each on a new pair, and
// the medians of the rounds' ratios (component / plain) close the output.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "links/serial/SioComPort.h"
#include "platform/Inbox.h"
#include "tools/bench/ComBinding.h"
#include "tools/bench/Median.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kThroughputBytes = 8 << 20;
constexpr int kRounds = 5;
constexpr size_t kBlock = 4096;
constexpr int kLatencySamples = 500;
constexpr int kIdleBeforeLatencyMs = 200;
// Far below the time the output ring takes to drain (64 KiB at over 100 MiB/s: over 500 us).
constexpr int kRoomWaitUs = 50;
constexpr int32_t kRate = 921600;

struct Pty {
  int master = -1;
  int slave = -1;
  std::string path;
  Pty() {
    char name[256];
    openpty(&master, &slave, name, nullptr, nullptr);
    path = name;
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
};

void writeAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    struct pollfd ready = {fd, POLLOUT, 0};
    poll(&ready, 1, 1000);
    ssize_t written = write(fd, bytes, size);
    if (written > 0) {
      bytes += written;
      size -= static_cast<size_t>(written);
    }
  }
}

size_t readSome(int fd, char* buffer, size_t size) {
  struct pollfd ready = {fd, POLLIN, 0};
  if (poll(&ready, 1, 1000) <= 0) return 0;
  ssize_t got = read(fd, buffer, size);
  return got > 0 ? static_cast<size_t>(got) : 0;
}

void drain(int fd, size_t count) {
  std::vector<char> buffer(65536);
  while (count > 0) count -= readSome(fd, buffer.data(), std::min(count, buffer.size()));
}

double megabytesPerSecond(size_t bytes, Clock::duration elapsed) {
  return static_cast<double>(bytes) / (1 << 20) / std::chrono::duration<double>(elapsed).count();
}

struct Latency {
  double medianUs;
  double p99Us;
};

struct Figures {
  double out;
  double in;
  Latency latency;
};

Latency summarise(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples[samples.size() * 99 / 100]};
}

void report(const char* path, const Figures& figures) {
  std::printf("%-22s %10.1f %10.1f %12.1f %12.1f\n", path, figures.out, figures.in, figures.latency.medianUs,
              figures.latency.p99Us);
}

// Each path's latency is measured from an idle start, and the component's output loop sleeps while
// it waits for room, as the plain loop does in poll(): a thread that spins leaves this kind of
// machine waking every thread several times slower while it spins and for a while after (the
// plain loop's latency after 100 ms of yielding: 47 to 64 us instead of 7).
void idleBeforeLatency() { std::this_thread::sleep_for(std::chrono::milliseconds(kIdleBeforeLatencyMs)); }

void waitForRoom() { std::this_thread::sleep_for(std::chrono::microseconds(kRoomWaitUs)); }

// ---- The plain loop ----

Figures benchPlain(Pty& pty) {
  int flags = fcntl(pty.slave, F_GETFL);
  fcntl(pty.slave, F_SETFL, flags | O_NONBLOCK);
  struct termios raw;
  tcgetattr(pty.slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(pty.slave, TCSANOW, &raw);
  std::vector<char> block(kBlock, 'p');

  auto start = Clock::now();
  std::thread reader([&] { drain(pty.master, kThroughputBytes); });
  for (size_t sent = 0; sent < kThroughputBytes; sent += kBlock) writeAll(pty.slave, block.data(), kBlock);
  reader.join();
  double out = megabytesPerSecond(kThroughputBytes, Clock::now() - start);

  start = Clock::now();
  std::thread writer([&] {
    for (size_t sent = 0; sent < kThroughputBytes; sent += kBlock) writeAll(pty.master, block.data(), kBlock);
  });
  drain(pty.slave, kThroughputBytes);
  writer.join();
  double in = megabytesPerSecond(kThroughputBytes, Clock::now() - start);

  idleBeforeLatency();
  std::vector<double> samples;
  char byte = 'x';
  for (int i = 0; i < kLatencySamples; ++i) {
    auto sentAt = Clock::now();
    writeAll(pty.master, &byte, 1);
    while (readSome(pty.slave, &byte, 1) == 0) {
    }
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sentAt).count());
  }
  return {out, in, summarise(samples)};
}

// ---- The port component ----

bool pumpUntil(const std::function<bool()>& done) {
  auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    platform::waitForMessage(1);
    platform::pumpMessages();
  }
  return true;
}

Figures benchComponent(Pty& pty) {
  close(pty.slave);
  pty.slave = -1;
  const BenchComBinding binding(7, pty.path);

  TSioComPort port;
  size_t received = 0;
  Clock::time_point arrived;
  port.SetAutoOpen(false);
  port.SetComNumber(7);
  port.SetBaud(kRate);
  port.SetInSize(56000);
  port.SetOutSize(65535);
  port.SetOnTriggerAvail([&](TSioCustomComPort& cp, uint16_t count) {
    static char sink[DispatchBufferSize];
    cp.GetBlock(sink, count);
    received += count;
    arrived = Clock::now();
  });
  port.SetOpen(true);
  std::vector<char> block(kBlock, 'c');

  auto start = Clock::now();
  std::thread reader([&] { drain(pty.master, kThroughputBytes); });
  for (size_t sent = 0; sent < kThroughputBytes;) {
    if (port.OutBuffFree() < kBlock) {
      waitForRoom();
      continue;
    }
    port.PutBlock(block.data(), kBlock);
    sent += kBlock;
  }
  reader.join();
  double out = megabytesPerSecond(kThroughputBytes, Clock::now() - start);

  start = Clock::now();
  std::thread writer([&] {
    for (size_t at = 0; at < kThroughputBytes; at += kBlock) writeAll(pty.master, block.data(), kBlock);
  });
  pumpUntil([&] { return received >= kThroughputBytes; });
  writer.join();
  double in = megabytesPerSecond(kThroughputBytes, Clock::now() - start);

  idleBeforeLatency();
  std::vector<double> samples;
  char byte = 'x';
  for (int i = 0; i < kLatencySamples; ++i) {
    size_t before = received;
    auto sentAt = Clock::now();
    writeAll(pty.master, &byte, 1);
    pumpUntil([&] { return received > before; });
    samples.push_back(std::chrono::duration<double, std::micro>(arrived - sentAt).count());
  }
  port.SetOpen(false);
  return {out, in, summarise(samples)};
}

}  // namespace

int main() {
  std::printf("Serial over a pty pair at %d bit/s (ptys do not pace), %zu MiB each way, %d latency samples\n", kRate,
              kThroughputBytes >> 20, kLatencySamples);
  std::printf("%-22s %10s %10s %12s %12s\n", "path", "out MiB/s", "in MiB/s", "median us", "p99 us");
  std::vector<double> outRatios, inRatios, medianLatencies;
  for (int round = 0; round < kRounds; ++round) {
    Pty pty;
    const Figures plain = benchPlain(pty);
    const Figures component = benchComponent(pty);
    report("plain read/write", plain);
    report("port component", component);
    outRatios.push_back(component.out / plain.out);
    inRatios.push_back(component.in / plain.in);
    medianLatencies.push_back(component.latency.medianUs);
  }
  std::printf("%-22s %10.2f %10.2f %12.1f\n", "median ratio / us", bench::median(outRatios), bench::median(inRatios),
              bench::median(medianLatencies));
  return 0;
}
