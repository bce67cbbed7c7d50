// Pack and unpack throughput of the settings container beside zlib's fastest deflate level and
// its inflate, on the same ini-like text (1 MB unless given in MB on the command line):
//   build/bench/lzrw_bench [MEGABYTES]
// Ours and zlib are measured alternately for several rounds, so that a load that comes and goes
// on the machine falls on both; the figures and ratios printed are the rounds' medians.
#include <malloc.h>
#include <zlib.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "framework/Lzrw.h"
#include "tools/bench/IniText.h"
#include "tools/bench/Median.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kMinRunTime{100};
constexpr int kRounds = 7;
constexpr int kKeptHeap = 256 * 1024 * 1024;

// Repeats the operation for at least kMinRunTime after one warm-up run.
double megabytesPerSecond(size_t bytes, const std::function<void()>& operation) {
  operation();
  size_t rounds = 0;
  const Clock::time_point start = Clock::now();
  std::chrono::duration<double> elapsed{};
  do {
    operation();
    ++rounds;
    elapsed = Clock::now() - start;
  } while (elapsed < kMinRunTime);
  return static_cast<double>(bytes) * static_cast<double>(rounds) / elapsed.count() / 1e6;
}

Varnu::Lzrw holding(const bVect& bytes) {
  Varnu::Lzrw buffer;
  static_cast<bVect&>(buffer) = bytes;
  return buffer;
}

bVect deflated(const bVect& input) {
  uLongf size = compressBound(input.size());
  bVect out(size);
  if (compress2(out.data(), &size, input.data(), input.size(), 1) != Z_OK) std::abort();
  out.resize(size);
  return out;
}

bVect inflated(const bVect& input, size_t expectedSize) {
  uLongf size = expectedSize;
  bVect out(size);
  if (uncompress(out.data(), &size, input.data(), input.size()) != Z_OK) std::abort();
  out.resize(size);
  return out;
}

struct Operation {
  const char* name;
  std::function<void()> run;
  size_t packedSize;
  std::vector<double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  // Each operation allocates its buffers anew; glibc would hand the freed megabytes back to the
  // system after every call and fault them in again, which measures the allocator, not the coders.
  mallopt(M_TRIM_THRESHOLD, kKeptHeap);
  mallopt(M_MMAP_THRESHOLD, kKeptHeap);
  const size_t size = (argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1) * 1000000;
  const std::string text = bench::IniText::make(size);
  const bVect plain(text.begin(), text.end());

  Varnu::Lzrw container = holding(plain);
  container.compress(false);
  Varnu::Lzrw unpacked = holding(container);
  const bVect zlibPacked = deflated(plain);
  if (!unpacked.decompress() || unpacked != plain || inflated(zlibPacked, size) != plain) {
    std::fprintf(stderr, "round trip failed\n");
    return 1;
  }

  enum { kPack, kUnpack, kDeflate, kInflate };
  std::array<Operation, 4> operations{{
      {"container pack", [&] { holding(plain).compress(false); }, container.size(), {}},
      {"container unpack", [&] { holding(container).decompress(); }, container.size(), {}},
      {"zlib level 1 deflate", [&] { deflated(plain); }, zlibPacked.size(), {}},
      {"zlib inflate", [&] { inflated(zlibPacked, size); }, zlibPacked.size(), {}},
  }};
  std::vector<double> packRatios, unpackRatios;
  for (int round = 0; round < kRounds; ++round) {
    for (Operation& operation : operations) operation.rates.push_back(megabytesPerSecond(size, operation.run));
    packRatios.push_back(operations[kPack].rates.back() / operations[kDeflate].rates.back());
    unpackRatios.push_back(operations[kUnpack].rates.back() / operations[kInflate].rates.back());
  }

  std::printf("input: %zu bytes of ini-like text; medians of %d rounds\n", size, kRounds);
  for (const Operation& operation : operations) {
    std::printf("%-22s %9.1f MB/s   packed %8zu bytes (%.1f %%)\n", operation.name, bench::median(operation.rates),
                operation.packedSize, 100.0 * static_cast<double>(operation.packedSize) / static_cast<double>(size));
  }
  std::printf("pack / zlib level 1 deflate   %5.2f\n", bench::median(packRatios));
  std::printf("unpack / zlib inflate         %5.2f\n", bench::median(unpackRatios));
  return 0;
}
