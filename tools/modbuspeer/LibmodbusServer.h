#pragma once
// libmodbus answering on its own thread: over TCP on 127.0.0.1 (a free port, one connection at
// a time, the next accepted when the last one ends) or RTU on a serial device's descriptor. Its
// holding registers cover 0xF000..0xFFFF, the controller's identification registers included;
// anything outside gets libmodbus's exception reply.
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

typedef struct _modbus modbus_t;
typedef struct _modbus_mapping_t modbus_mapping_t;

namespace modbuspeer {

class LibmodbusServer {
 public:
  static constexpr uint16_t FirstRegister = 0xF000;
  static constexpr uint16_t RegisterCount = 0x1000;

  static std::unique_ptr<LibmodbusServer> tcp();
  // The descriptor stays the caller's; libmodbus answers requests to the slave address only.
  static std::unique_ptr<LibmodbusServer> rtu(int deviceFd, int slave);
  ~LibmodbusServer();
  LibmodbusServer(const LibmodbusServer&) = delete;
  LibmodbusServer& operator=(const LibmodbusServer&) = delete;

  uint16_t port() const { return port_; }
  void setRegisters(uint16_t first, const std::vector<uint16_t>& values);
  std::vector<uint16_t> registers(uint16_t first, uint16_t count);
  // Requests answered so far (exception replies included).
  int answered();
  // Drops the current TCP connection, as a controller that restarts would.
  void dropConnection();

 private:
  LibmodbusServer(modbus_t* context, int listenFd, int deviceFd);
  void serve();
  int acceptConnection();
  // Answers requests on the descriptor until it fails or the server stops; false when stopping.
  bool serveConnection(int fd);
  // Waits until the descriptor is readable; false when the server is told to stop first.
  bool waitReadable(int fd);

  modbus_t* context_;
  modbus_mapping_t* mapping_;
  int listenFd_;
  int deviceFd_;
  int stopPipe_[2] = {-1, -1};
  int dropPipe_[2] = {-1, -1};
  uint16_t port_ = 0;
  int answered_ = 0;
  std::mutex lock_;
  std::thread thread_;
};

}  // namespace modbuspeer
