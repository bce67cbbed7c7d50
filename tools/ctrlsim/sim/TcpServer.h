#pragma once
// The controller's Modbus TCP side: libmodbus listens on 127.0.0.1, accepts any number of clients
// and cuts their requests (MBAP header and the length it announces); the controller answers them.
// While the controller restarts, its clients are dropped and new ones are turned away.
#include <cstdint>
#include <deque>
#include <vector>

#include "tools/ctrlsim/sim/Controller.h"

typedef struct _modbus modbus_t;
struct pollfd;

namespace ctrlsim {

class TcpServer {
 public:
  // Port 0 takes a free port; port() tells which.
  explicit TcpServer(uint16_t port);
  ~TcpServer();
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  uint16_t port() const { return port_; }
  // The descriptors to wait on, and the handling of what they reported.
  void addPollFds(std::vector<pollfd>& fds) const;
  void handle(const std::vector<pollfd>& fds, Controller& controller);
  // Sends delayed answers that are due; drops everyone while the controller restarts.
  void tick(Controller& controller);

 private:
  struct Delayed {
    uint64_t dueMs;
    bVect bytes;
  };
  struct Client {
    int fd;
    std::deque<Delayed> delayed;
  };

  void accept(Controller& controller);
  bool serve(Client& client, Controller& controller);
  void dropClients();

  modbus_t* context_ = nullptr;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::vector<Client> clients_;
};

}  // namespace ctrlsim
