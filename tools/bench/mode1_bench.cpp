// A mode-1 download of a random 256 KB image (blank flash, no verification, boot ROM and kernel
// both at 115200) against the simulated controller on a pty whose pacer lets bytes cross no
// faster than the line, with a kernel that needs 100 ms to answer its first hello, as one just
// started may. Printed: the wire time of what the protocol must send (every frame and reply once,
// 10 bits a byte, the two blank checks that spare the erase once every hello sent during the slow
// greeting is answered, and the reads of the first
// and last block written that show the writes took effect) plus the kernel's start, which no job
// can shorten; the wall time from the first boot frame to the last of those reads; their ratio
// (goal <= 1.10); the ratio a job would reach that polled with whole 10 ms sleeps, as the
// protocol's description has it (each exchange then lasts its wire time rounded up to the next
// 10 ms poll); and how many exchanges went out of step (late, unanswered or sent twice), which
// would cost a read-back of the flash.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

#include "ctrlJet/local/bootrom/DownloadMode1.h"
#include "tools/bench/ComBinding.h"
#include "tools/ctrlsim/sim/Simulator.h"

namespace {

using Varnu::CTRLJET::DwlJet;

constexpr uint32_t Rate = 115200;
constexpr double BitsPerByte = 10;
constexpr size_t ImageBytes = 256 * 1024;
constexpr size_t KernelBytes = 1024;
constexpr uint32_t FlashStart = 0x10000;
constexpr int32_t ComNumber = 71;
constexpr int KernelStartMs = 100;

double wireMs(size_t bytes) { return bytes * BitsPerByte * 1000.0 / Rate; }

// Every exchange: the frame's bytes and the reply's.
std::vector<std::pair<size_t, size_t>> exchanges() {
  std::vector<std::pair<size_t, size_t>> all{{5, 1}, {5, 1}, {6, 1}};
  for (size_t sent = 0; sent < KernelBytes; sent += 256) all.push_back({6 + 256 + 1, 1});
  all.push_back({5, 1});               // jump
  all.push_back({1, 1});               // hello, whose copies' answers show the kernel in step
  all.push_back({4, 1});               // blank check
  all.push_back({4, 1});               // the second, which shows the first
  for (size_t block = 0; block < ImageBytes / 512; ++block) {
    all.push_back({4, 1});             // write command
    all.push_back({514, 1});           // block with its CRC
  }
  all.push_back({1, 1});               // hello after the last block
  all.push_back({4, 516});             // the first block written, read back
  all.push_back({4, 516});             // the last one
  return all;
}

bVect randomBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  bVect bytes(size);
  for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

}  // namespace

int main() {
  ctrlsim::Profile profile;
  profile.downloadMode = 1;
  profile.flash = {{FlashStart, FlashStart + ImageBytes}};
  profile.line.bootRom = "115200 8N1";
  profile.line.kernel = "115200 8N1";
  ctrlsim::SimulatorOptions options;
  options.pty = true;
  options.paceBaud = Rate;
  options.paceBitsPerChar = 10;
  ctrlsim::Faults faults;
  faults.add({ctrlsim::FaultKind::LateReply, KernelStartMs, ctrlsim::Channel::Kernel});
  ctrlsim::RunningSimulator sim(profile, faults, options);
  // As the ctrlsim program runs it: a transfer this long would fill the memory with hundreds of
  // thousands of transcript lines, and the simulated line would stall while they grow.
  sim->inspect([](ctrlsim::Controller& c) { c.transcript().keepLines(false); });
  BenchComBinding binding(ComNumber, sim->ptyPath());
  if (!binding.ready()) return 1;

  JobParameters params{{u"DownloadMode", u"1"}, {u"BIROMRate", u"115200"}, {u"KernelRate", u"115200"},
                       {u"InitRam", u"0x0300"}, {u"FlashBaseAddr", u"65536"}, {u"MinFLASH", u"65536"},
                       {u"MaxFLASH", std::to_string(FlashStart + ImageBytes).c_str()}};
  DwlJet job(u"COM71", randomBytes(KernelBytes, 1), randomBytes(ImageBytes, 2), params, 0, false, false, 0);
  job.open(u"COM71");
  job.putZizazInStandby();
  job.setDownloadLines(1);
  const auto start = std::chrono::steady_clock::now();
  Varnu::CTRLJET::dwlKernelMode1(job);
  Varnu::CTRLJET::dwlProgMode1(job);
  const bool shown = Varnu::CTRLJET::writesShownByReads(job);
  const double wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  job.setRunLines(1);
  job.close();

  double wire = KernelStartMs;
  double polled = KernelStartMs;
  for (auto [frame, reply] : exchanges()) {
    const double exchange = wireMs(frame + reply);
    wire += exchange;
    polled += std::ceil(exchange / 10.0) * 10.0;
  }
  std::printf("mode-1 download of %zu bytes at %u baud (kernel %zu bytes)\n", ImageBytes, Rate, KernelBytes);
  std::printf("wire time            %10.1f ms (with the kernel's start, %d ms)\n", wire, KernelStartMs);
  std::printf("wall time            %10.1f ms\n", wallMs);
  std::printf("ratio                %10.3f (goal <= 1.10)\n", wallMs / wire);
  std::printf("10 ms polling ratio  %10.3f (computed, not measured)\n", polled / wire);
  // Any of these would have the job read the whole flash back before it says OK.
  std::printf("exchanges in doubt   %10u\n", job.exchangesInDoubt);
  std::printf("writes shown by reads %9s\n", shown ? "yes" : "no");
  return 0;
}
