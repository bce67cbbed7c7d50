// A libmodbus client, not our master, reads the simulator's identification registers and drives
// whole remote downloads through its register window, over Modbus TCP and over RTU on a pty.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include "HostPort.h"
#include "tools/ctrlsim/sim/Simulator.h"

namespace ctrlsim {
namespace {

// A block carries 40 image bytes; the same constant is written to the block-size register and used
// to cut the image, so the two cannot drift apart.
constexpr int kRegistersPerBlock = 20;

enum class Transport { Tcp, Rtu };

class RemoteWindow : public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override { start({}); }
  void TearDown() override { stop(); }

  // The simulator with these switches armed, and a client connected to it.
  void start(const std::vector<std::string>& faultSpecs) {
    // SetUp() has already started a simulator when a test calls this for its own faults; the old
    // client must be closed and freed before the pointer is overwritten.
    stop();
    Faults faults;
    for (const std::string& spec : faultSpecs) faults.add(Faults::parse(spec));
    Profile profile;
    profile.downloadMode = 2;
    profile.resultDelayMs = 50;
    profile.rebootMs = 100;
    profile.id.model = "TESSA-5E";
    profile.id.family = "TESSA";
    profile.id.password = 0x11234;
    SimulatorOptions options;
    options.pty = GetParam() == Transport::Rtu;
    // The client below asks the running simulator for its port, because the 0 given here is not a
    // port it could connect to.
    options.tcpPort = GetParam() == Transport::Tcp ? 0 : -1;
    sim = std::make_unique<RunningSimulator>(profile, faults, options);
    client = GetParam() == Transport::Tcp ? modbus_new_tcp("127.0.0.1", (*sim)->tcpPort())
                                          : modbus_new_rtu((*sim)->ptyPath().c_str(), 19200, 'E', 8, 1);
    ASSERT_NE(client, nullptr);
    modbus_set_slave(client, 1);
    modbus_set_response_timeout(client, 2, 0);
    ASSERT_EQ(modbus_connect(client), 0) << modbus_strerror(errno);
  }
  // Runs before each start and again at teardown, so it accepts a null client. The client lets go
  // of its connection before the simulator at the other end is destroyed.
  void stop() {
    if (client) {
      modbus_close(client);
      modbus_free(client);
      client = nullptr;
    }
    sim.reset();
  }

  // A failed request yields an empty vector, which equals no expected value; the polling loops
  // count on this to treat an error as "not yet" or as silence.
  std::vector<uint16_t> read(int address, int count) {
    std::vector<uint16_t> registers(static_cast<size_t>(count));
    int got = modbus_read_registers(client, address, count, registers.data());
    registers.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return registers;
  }
  bool write(int address, uint16_t value) { return modbus_write_register(client, address, value) == 1; }
  // All values go in one request starting at 0xFF96. Counted as addresses they would run over
  // 0xFF97, the start and stop register, but here they are one block's data.
  bool writeBlock(const std::vector<uint16_t>& values) {
    return modbus_write_registers(client, 0xFF96, static_cast<int>(values.size()), values.data()) ==
           static_cast<int>(values.size());
  }

  // Polls a result register until it reads 1 or a generous deadline passes.
  bool waitForResult(int address) {
    return test::eventually([&] { return read(address, 1) == std::vector<uint16_t>{1}; });
  }

  // The transfer as the register window describes it: block size, type, size, start, blocks
  // (index high, index low, data), stop.
  void download(uint16_t fileType, const bVect& image) {
    startTransfer(fileType, image.size());
    sendBlocks(image);
    ASSERT_TRUE(write(0xFF97, 2));
  }
  void startTransfer(uint16_t fileType, size_t size) {
    ASSERT_TRUE(write(0xFF9D, kRegistersPerBlock));
    ASSERT_EQ(read(0xFF9D, 1), std::vector<uint16_t>{kRegistersPerBlock});
    ASSERT_TRUE(write(0xFF90, fileType));
    // The size is in bytes, high word first: 701 is sent as 0 and 701. It is the true image size,
    // without the filler of the last block.
    ASSERT_TRUE(write(0xFF91, static_cast<uint16_t>(size >> 16)));
    ASSERT_TRUE(write(0xFF92, static_cast<uint16_t>(size & 0xFFFF)));
    ASSERT_TRUE(write(0xFF97, 1));
  }
  // The last block is filled up with 0xFF. An image of 701 bytes takes 18 blocks: 17 carry 680
  // bytes, and the last has 21 image bytes and 19 of filler, its eleventh word pairing image[700]
  // with 0xFF. An empty image sends no block.
  void sendBlocks(const bVect& image) {
    size_t blockBytes = 2 * kRegistersPerBlock;
    for (size_t k = 0; k * blockBytes < image.size(); ++k) {
      std::vector<uint16_t> words;
      for (size_t p = k * blockBytes; p < (k + 1) * blockBytes; p += 2) {
        uint8_t high = p < image.size() ? image[p] : 0xFF;
        uint8_t low = p + 1 < image.size() ? image[p + 1] : 0xFF;
        words.push_back(static_cast<uint16_t>(high << 8 | low));
      }
      // The index has to be in place before the data, since the block write itself carries no
      // index.
      ASSERT_TRUE(write(0xFF95, static_cast<uint16_t>(k >> 16)));
      ASSERT_TRUE(write(0xFF94, static_cast<uint16_t>(k & 0xFFFF)));
      ASSERT_TRUE(writeBlock(words)) << "block " << k;
    }
  }

  std::unique_ptr<RunningSimulator> sim;
  modbus_t* client = nullptr;
};

// Two characters per register, high byte first, ending at the first zero byte: "TESSA" fills two
// registers and the high half of a third. A failed read gives an empty string.
std::string asText(const std::vector<uint16_t>& registers) {
  std::string text;
  for (uint16_t r : registers) {
    if ((r >> 8) == 0) break;
    text += static_cast<char>(r >> 8);
    if ((r & 0xFF) == 0) break;
    text += static_cast<char>(r & 0xFF);
  }
  return text;
}

TEST_P(RemoteWindow, IdentificationRegisters) {
  EXPECT_EQ(asText(read(0xFDE8, 8)), "TESSA-5E");
  EXPECT_EQ(asText(read(0xFDF0, 5)), "TESSA");
  EXPECT_EQ(read(0xFF41, 1), std::vector<uint16_t>{0x0101});
  EXPECT_EQ(read(0xFF39, 4), (std::vector<uint16_t>{1, 2, 0, 15}));
  EXPECT_EQ(read(0xFF50, 2), (std::vector<uint16_t>{0x1234, 0x0001})) << "password: low word first";
  EXPECT_EQ(read(0xFF30, 7), (std::vector<uint16_t>{12, 3, 7, 500, 2, 4, 41}));
}

TEST_P(RemoteWindow, WholeProgramDownloadThenUnlock) {
  bVect image(701);
  // The factor 13 is odd, so the bytes repeat only after 256; no two of the 18 blocks are alike,
  // and a swapped or misplaced one would show in the comparison.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + 1);
  download(2, image);
  ASSERT_TRUE(waitForResult(0xFF99));
  EXPECT_EQ(read(0xFF9B, 1), std::vector<uint16_t>{1}) << "a new program locks the parameters";
  EXPECT_TRUE(write(0xFF9A, 0x6B1E));
  EXPECT_EQ(read(0xFF9B, 1), std::vector<uint16_t>{0});
  (*sim)->inspect([&](Controller& c) {
    EXPECT_EQ(c.storage().program, image);
    EXPECT_EQ(c.duplicates(), 0u);
  });
}

TEST_P(RemoteWindow, PagesDownloadReportsInItsOwnRegister) {
  bVect pages(120, 0x5A);
  download(4, pages);
  ASSERT_TRUE(waitForResult(0xFF98));
  // Type 4 reports in 0xFF98, and the register that type 2 uses must stay untouched.
  EXPECT_EQ(read(0xFF99, 1), std::vector<uint16_t>{0});
  (*sim)->inspect([&](Controller& c) { EXPECT_EQ(c.storage().pages, pages); });
}

// The start clears the image's result, or with result-kept leaves the last one; a transfer stopped
// unchecked leaves it as it is, and the next image checked sets it (to 3 here, the second result).
TEST_P(RemoteWindow, AKeptResultChangesOnlyWhenTheNextImageIsChecked) {
  struct Row {
    std::vector<std::string> faults;
    uint16_t untilChecked;
  };
  // With skip=1 the first image still gets result 1 and the second gets 3, so an old result can be
  // told from a new one.
  const Row rows[] = {{{"remote-result=3,skip=1"}, 0}, {{"result-kept", "remote-result=3,skip=1"}, 1}};
  const bVect first(60, 0x11), second(60, 0x22);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.faults.size() == 1 ? "cleared at the start" : "kept");
    start(row.faults);
    download(2, first);
    ASSERT_TRUE(waitForResult(0xFF99));
    startTransfer(2, second.size());
    EXPECT_EQ(read(0xFF99, 1), std::vector<uint16_t>{row.untilChecked}) << "after the start";
    ASSERT_TRUE(write(0xFF97, 2));
    EXPECT_EQ(read(0xFF99, 1), std::vector<uint16_t>{row.untilChecked}) << "after a stop with no block";
    download(2, second);
    // waitForResult() would not do here: it waits for 1, which in the kept row is still there from
    // the first image. The second image is stored although its result reads 3.
    EXPECT_TRUE(test::eventually([&] { return read(0xFF99, 1) == std::vector<uint16_t>{3}; }));
    (*sim)->inspect([&](Controller& c) { EXPECT_EQ(c.storage().program, second); });
  }
}

TEST_P(RemoteWindow, RefusedWritesGetExceptionReplies) {
  EXPECT_EQ(modbus_write_register(client, 0xFF9A, 0x1234), -1);
  EXPECT_EQ(errno, EMBXILVAL) << "a wrong unlock value";
  EXPECT_EQ(modbus_write_register(client, 0xFF41, 1), -1);
  EXPECT_EQ(errno, EMBXILADD) << "identification registers are read only";
  // Relies on the fresh simulator from SetUp(), where no test step has written 0xFF90 yet.
  EXPECT_EQ(modbus_write_register(client, 0xFF97, 1), -1) << "start without a file type";
  EXPECT_EQ(read(0x0000, 1).size(), 0u) << "outside the register map";
}

TEST_P(RemoteWindow, RebootSilencesTheControllerForItsRestart) {
  // Replaces the 2 s set in start() with 200 ms, so that a request lost in the restart fails
  // quickly and the loop polls again.
  modbus_set_response_timeout(client, 0, 200000);
  EXPECT_TRUE(write(0xFF9C, 0x4A51));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::kHangMs);
  bool answeredAgain = false;
  bool wasSilent = false;
  while (!answeredAgain && std::chrono::steady_clock::now() < deadline) {
    // A dropped TCP connection does not come back by itself, so each pass connects anew. The
    // outcome is not checked: if it fails, the read below fails too and counts as silence.
    if (GetParam() == Transport::Tcp) {
      modbus_close(client);
      modbus_connect(client);
    }
    bool answered = !read(0xFF41, 1).empty();
    wasSilent = wasSilent || !answered;
    // An answer counts only after a silence, since the controller may still reply just after the
    // request: answered, silent, answered ends the loop at the third pass.
    answeredAgain = wasSilent && answered;
  }
  EXPECT_TRUE(answeredAgain);
  (*sim)->inspect([](Controller& c) { EXPECT_TRUE(c.transcript().contains("reboot requested")); });
}

INSTANTIATE_TEST_SUITE_P(Transports, RemoteWindow, ::testing::Values(Transport::Tcp, Transport::Rtu),
                         [](const auto& info) { return info.param == Transport::Tcp ? "Tcp" : "RtuOnPty"; });

}  // namespace
}  // namespace ctrlsim
