#pragma once
// A raw Modbus TCP peer of ours for what no compliant server sends. It accepts one connection
// at a time (a new one replaces the old), gathers whole MBAP requests and hands each to the
// script, which answers with any bytes, stays silent or closes the connection.
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/bVect.h"

namespace modbustest {

class ScriptedTcpPeer {
 public:
  class Connection {
   public:
    explicit Connection(int fd) : fd_(fd) {}
    void send(const bVect& bytes);
    // Waits until the client, a socket of this process, has read everything sent to it so far;
    // false when that has not happened within seconds.
    bool awaitClientRead() const;
    void close();
    // Closes once the client's end has taken in every byte sent and the close behind them, so
    // that its next look at the socket finds both; false when that took more than seconds.
    bool closeOnceDelivered();
    bool open() const { return fd_ >= 0; }
    int fd() const { return fd_; }

   private:
    int fd_;
  };
  // The request in full (MBAP header included) and its number, counted from 0 over all
  // connections.
  using Script = std::function<void(Connection&, const bVect& request, int number)>;

  explicit ScriptedTcpPeer(Script script);
  ~ScriptedTcpPeer();
  ScriptedTcpPeer(const ScriptedTcpPeer&) = delete;
  ScriptedTcpPeer& operator=(const ScriptedTcpPeer&) = delete;

  uint16_t port() const { return port_; }
  int connections();
  std::vector<bVect> requests();

  // The MBAP frame of a reply with the given transaction id, or with the request's.
  static bVect reply(uint16_t transactionId, const bVect& pdu);
  static bVect replyTo(const bVect& request, const bVect& pdu) { return reply(transactionId(request), pdu); }
  static uint16_t transactionId(const bVect& request);
  // What a compliant server answers to 0x03, 0x06 and 0x10 (read registers hold zeros).
  static bVect cannedReply(const bVect& request);

 private:
  void run();
  void serve(Connection& connection, bVect& pending);
  bool takeRequest(Connection& connection, bVect& pending);

  Script script_;
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::mutex lock_;
  int connections_ = 0;
  std::vector<bVect> requests_;
  std::thread thread_;
};

}  // namespace modbustest
