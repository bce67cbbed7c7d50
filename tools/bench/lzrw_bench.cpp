// Pack and unpack throughput of the settings container beside zlib's fastest deflate level and
// its inflate, on the same ini-like text (1 MB unless given in MB on the command line):
//   build/bench/lzrw_bench [MEGABYTES]
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "framework/Lzrw.h"
#include "tools/bench/IniText.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kMinRunTime{500};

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

void report(const char* operation, double rate, size_t packedSize, size_t plainSize) {
  std::printf("%-22s %9.1f MB/s   packed %8zu bytes (%.1f %%)\n", operation, rate, packedSize,
              100.0 * static_cast<double>(packedSize) / static_cast<double>(plainSize));
}

}  // namespace

int main(int argc, char** argv) {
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

  std::printf("input: %zu bytes of ini-like text\n", size);
  report("container pack", megabytesPerSecond(size, [&] { holding(plain).compress(false); }),
         container.size(), size);
  report("container unpack", megabytesPerSecond(size, [&] { holding(container).decompress(); }),
         container.size(), size);
  report("zlib level 1 deflate", megabytesPerSecond(size, [&] { deflated(plain); }),
         zlibPacked.size(), size);
  report("zlib inflate", megabytesPerSecond(size, [&] { inflated(zlibPacked, size); }),
         zlibPacked.size(), size);
  return 0;
}
