#pragma once
// The simulator's end of the side channel for ports of other processes (see
// platform/serial/SimulatorLink.h): a Unix socket whose requests go to the simulator's line peer
// as if a port of this process had made them, each acknowledged once the controller has followed
// it (a question of the output the simulator holds back, answered by the peer), and whose clients
// hear the modem inputs the peer sets. A client is a port from its first
// request on; a port that goes away without closing closes all the same. A client that leaves
// without a request (a check whether this simulator is gone) was never a port: its going closes
// nothing.
#include <poll.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/serial/LinePeer.h"

namespace ctrlsim {

class LinePeerServer {
 public:
  // Listens at socketPath (an old socket file there is replaced); throws std::runtime_error.
  // portComing is called when a client shows itself a port, before its first request is
  // acknowledged: the port has not yet marked its tty exclusive then.
  LinePeerServer(std::string socketPath, std::shared_ptr<platform::serial::LinePeer> peer,
                 std::function<void()> portComing = nullptr);
  ~LinePeerServer();
  LinePeerServer(const LinePeerServer&) = delete;
  LinePeerServer& operator=(const LinePeerServer&) = delete;

  const std::string& path() const { return path_; }
  void addPollFds(std::vector<pollfd>& fds) const;
  // Accepts, reads and answers what the poll found; sends changed inputs. Call it without holding
  // the simulator's lock: the requests reach the controller through the peer's observers.
  void handle(const std::vector<pollfd>& fds);

 private:
  struct Client {
    int fd;
    std::string pending;
    bool port = false;
  };
  void accept();
  bool serve(Client& client);
  void sendInputs(int fd);

  std::string path_;
  std::shared_ptr<platform::serial::LinePeer> peer_;
  std::function<void()> portComing_;
  int listener_ = -1;
  std::vector<Client> clients_;
  std::atomic<bool> inputsChanged_{false};
};

}  // namespace ctrlsim
