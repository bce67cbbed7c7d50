// A second independent server: pymodbus, in a Python process of its own, over TCP.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "links/modbus/HwController.h"
#include "links/modbus/TModbusMaster.h"
#include "links/modbus/support/TempJobLog.h"

extern char** environ;

namespace {

constexpr int32_t Slave = 1;

// Debian's pymodbus belongs to the system interpreter, whatever python3 comes first on PATH.
class PymodbusServer {
 public:
  explicit PymodbusServer(const std::vector<std::string>& registerValues) {
    int toChild[2];
    int fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    std::vector<std::string> arguments = {"/usr/bin/python3", KESTRA_SOURCE_DIR "/tests/links/modbus/pymodbus_server.py"};
    arguments.insert(arguments.end(), registerValues.begin(), registerValues.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    stdin_ = toChild[1];
    port_ = readPort(fromChild[0]);
    ::close(fromChild[0]);
  }
  ~PymodbusServer() {
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // 0 when the server did not come up.
  uint16_t port() const { return port_; }

 private:
  // The server prints its port once it listens; end of file means it failed to start.
  static uint16_t readPort(int fd) {
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    return static_cast<uint16_t>(std::atoi(line.c_str()));
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  uint16_t port_ = 0;
};

TEST(Pymodbus, TheIdentificationReaderAndTheWritesWorkAgainstIt) {
  modbustest::TempJobLog jobLog;
  PymodbusServer server({"0xFDE8=0x4142", "0xFDE9=0x4300", "0xFF41=4660", "0xFF50=0x1234", "0xFF51=1"});
  ASSERT_NE(server.port(), 0) << "pymodbus did not start";

  Varnu::CTRLJET::HwController reader(Varnu::Str(u"127.0.0.1"), server.port(), Slave);
  ASSERT_TRUE(reader.connectTcp());
  EXPECT_EQ(reader.readModelName(), Varnu::Str(u"ABC"));
  EXPECT_EQ(reader.readIdentCode(), 4660);
  EXPECT_EQ(reader.readPassword(), 0x11234);

  MODBUS::TModbusMaster master;
  ASSERT_TRUE(master.ConnectTCP(Varnu::Str(u"127.0.0.1"), server.port()));
  EXPECT_EQ(master.PresetSingleRegister(Slave, 0xF100, 0xCAFE, 1, 0), 0xCAFE);
  master.PresetMultipleRegisters(Slave, 0xF101, 2, MODBUS::TRegisters(bVect{0, 1, 0, 2}), 2, 0);
  EXPECT_EQ(master.ReadHoldingRegisters(Slave, 0xF100, 3, false, 3, 0), MODBUS::TRegisters(bVect{0xCA, 0xFE, 0, 1, 0, 2}));
  // Outside its table pymodbus answers with an exception: the read comes back empty.
  EXPECT_TRUE(master.ReadHoldingRegisters(Slave, 0x0010, 1, false, 4, 0).empty());
}

}  // namespace
