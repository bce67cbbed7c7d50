// A 64 KB program through the register window over RTU to the simulator, paced like a real line
// at 19200 8E1 (11 bit times a byte, each direction apart): the transfer's wall time, the wire
// time of all the requests and replies it carried, and their ratio (goal: at most 1.25), beside
// the same figures for libmodbus's client sending the same frames over the same paced line.
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include <modbus/modbus.h>

#include "ComBinding.h"
#include "ctrlJet/remote/RemoteDownloadJet.h"
#include "ctrlJet/remote/RemoteWindow.h"
#include "tools/ctrlsim/sim/Simulator.h"

namespace {

namespace Window = Varnu::CTRLJET::RemoteWindow;

// The number is repeated as the literal "COM7" that BenchJob hands its base class, so the two must
// change together.
constexpr int32_t ComNumber = 7;
constexpr uint8_t Slave = 7;
// The ours side gets this figure as the text "100" in numRegister, the libmodbus side from this
// constant. If they differ, the two transfers no longer send the same frames.
constexpr int Registers = 100;
constexpr std::size_t ImageBytes = 64 * 1024;
constexpr uint32_t Baud = 19200;
constexpr unsigned BitsPerByte = 11;
// Request and reply sizes of RTU frames: a single write and its echo, a one-register read and
// its reply, a block write and its reply.
constexpr std::size_t SingleWrite = 8 + 8;
constexpr std::size_t ReadOne = 8 + 7;
// Nine bytes of request around the data (address, function, start, count, byte count, CRC) and
// eight of reply: 9 + 200 + 8 = 217.
constexpr std::size_t BlockWrite = 9 + 2 * Registers + 8;

// Rounded up so that a partly filled last block counts: 65536 / 200 = 327.68 gives 328.
std::size_t blocks() { return (ImageBytes + 2 * Registers - 1) / (2 * Registers); }

// Follows the frame sequence of libmodbusTransfer: five single writes and one read to start, two
// index writes and a data write per block, one write to stop. That is 80 + 15 + 328 * 249 + 16 =
// 81783 bytes, or about 46.85 s. A frame added to the transfer must be added here too.
double wireSeconds() {
  const std::size_t bytes = 5 * SingleWrite + ReadOne + blocks() * (2 * SingleWrite + BlockWrite) + SingleWrite;
  return static_cast<double>(bytes * BitsPerByte) / Baud;
}

double secondsOf(const std::function<bool()>& transfer, bool& ok) {
  const auto start = std::chrono::steady_clock::now();
  ok = transfer();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report(const char* client, double wall, bool ok) {
  std::printf("%-10s %s: wall %.2f s, wire %.2f s, ratio %.3f\n", client, ok ? "ok    " : "FAILED", wall, wireSeconds(),
              wall / wireSeconds());
}

class BenchJob : public Varnu::CTRLJET::RemoteDownloadJet {
 public:
  explicit BenchJob(const JobParameters& params)
      : RemoteDownloadJet(MODBUS::ConnectionSerial, Varnu::Str(u"COM7"), Slave, Baud, 2, 0, Varnu::Str(), 0, bVect(),
                          bVect(), params, 0, 1) {}
  // Opening and closing the port fall inside the measured time, as they do in libmodbusTransfer.
  // An exception becomes false, so the report line still appears, marked FAILED.
  bool run(const bVect& image) {
    try {
      openCOM(comPort);
      const bool done = StartDownload(Varnu::Str(u"PROGRAM"), image);
      disconnect();
      return done;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "transfer failed: %s\n", error.what());
      return false;
    }
  }

 protected:
  // run() drives the transfer itself, so there is nothing to do here.
  void Execute() override {}
};

bool libmodbusTransfer(const char* device, const bVect& image) {
  modbus_t* client = modbus_new_rtu(device, Baud, 'E', 8, 1);
  if (!client || modbus_connect(client) != 0) return false;
  modbus_set_slave(client, Slave);
  modbus_set_response_timeout(client, 2, 0);
  uint16_t readBack = 0;
  // The chain stops at the first request that fails. The read is there for its frames, the ReadOne
  // of wireSeconds.
  bool ok = modbus_write_register(client, Window::RegistersPerBlock, Registers) == 1 &&
            modbus_read_registers(client, Window::RegistersPerBlock, 1, &readBack) == 1 &&
            modbus_write_register(client, Window::FileType, Window::ProgramFileType) == 1 &&
            modbus_write_register(client, Window::SizeHigh, static_cast<uint16_t>(image.size() >> 16)) == 1 &&
            modbus_write_register(client, Window::SizeLow, static_cast<uint16_t>(image.size())) == 1 &&
            modbus_write_register(client, Window::Command, Window::StartCommand) == 1;
  std::vector<uint16_t> block(Registers);
  for (std::size_t k = 0; ok && k < blocks(); ++k) {
    for (int i = 0; i < Registers; ++i) {
      const std::size_t at = 2 * (k * Registers + i);
      // The even byte goes into the high half of the register, and places past the image's end
      // become 0xFF. Block 327 starts at byte 65400, so registers 0 to 67 carry the last 136 bytes
      // and the other 32 hold 0xFFFF.
      block[i] = static_cast<uint16_t>((at < image.size() ? image[at] : 0xFF) << 8 |
                                       (at + 1 < image.size() ? image[at + 1] : 0xFF));
    }
    // Both index halves go out for every block, though the high one stays 0 up to block 327,
    // because wireSeconds counts two single writes a block.
    ok = modbus_write_register(client, Window::IndexHigh, static_cast<uint16_t>(k >> 16)) == 1 &&
         modbus_write_register(client, Window::IndexLow, static_cast<uint16_t>(k)) == 1 &&
         modbus_write_registers(client, Window::BlockData, Registers, block.data()) == Registers;
  }
  ok = ok && modbus_write_register(client, Window::Command, Window::StopCommand) == 1;
  modbus_close(client);
  modbus_free(client);
  return ok;
}

}  // namespace

int main() {
  ctrlsim::Profile profile;
  profile.modbusAddress = Slave;
  ctrlsim::SimulatorOptions options;
  options.pty = true;
  options.paceBaud = Baud;
  // Has to equal BitsPerByte, or the wall time is held against the wire time of another line.
  options.paceBitsPerChar = ctrlsim::frameBits("8E1");
  ctrlsim::RunningSimulator sim(profile, ctrlsim::Faults{}, options);
  BenchComBinding binding(ComNumber, sim->ptyPath());
  if (!binding.ready()) return 1;

  bVect image(ImageBytes);
  // The pattern repeats every 256 bytes, not every 200, so neighbouring blocks differ and a
  // swapped or repeated one shows in the comparison below.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i * 13);
  const JobParameters params{{Varnu::Str(u"numRegister"), Varnu::Str(u"100")}, {Varnu::Str(u"numRetry"), Varnu::Str(u"3")}};

  std::printf("64 KB program, %d registers a block, %zu blocks, RTU at 19200 8E1 (paced)\n", Registers, blocks());
  bool ok = false;
  BenchJob job(params);
  const double ours = secondsOf([&] { return job.run(image); }, ok);
  // Success needs the simulator's stored program to equal the image, length included, besides the
  // job's own result.
  report("remote job", ours, ok && sim->inspect([](ctrlsim::Controller& c) { return c.storage().program; }) == image);
  const double theirs = secondsOf([&] { return libmodbusTransfer(sim->ptyPath().c_str(), image); }, ok);
  report("libmodbus", theirs, ok);
  return 0;
}
