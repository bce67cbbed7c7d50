#pragma once
// Modbus TCP: the MBAP header in front of the unit byte, no CRC. The link keeps its connection
// up between transactions and writes what happens to it into the remote download job log.
#include <optional>
#include <string>

#include "links/modbus/ModbusLink.h"
#include "platform/TcpClient.h"

namespace MODBUS {

class ModbusTcpLink : public ModbusLink {
 public:
  static constexpr uint32_t ConnectTimeoutMs = 5000;
  static constexpr uint32_t DefaultReadTimeoutMs = 3000;
  // More read time-outs in a row than this drop the connection.
  static constexpr int32_t ReadTimeoutsBeforeDisconnect = 4;

  bool Connect(const Varnu::Str& host, uint16_t port);
  bool EnsureConnected();
  void Disconnect();
  void SetReadTimeout(uint32_t ms) { readTimeoutMs_ = ms; }
  int32_t ReadTimeoutsInRow() const { return readTimeoutsInRow_; }

  bool ready() override;
  Varnu::Str unavailableText() const override;
  bVect frame(uint8_t slave, uint8_t functionCode, const bVect& data, uint16_t transactionId,
              uint16_t protocolId) const override;
  bool send(const bVect& frame) override;
  Reception receive(uint16_t transactionId, int32_t timeoutMs) override;
  void setStopRequest(std::function<bool()> stopRequested) override { client_.setStopRequest(std::move(stopRequested)); }

 private:
  struct Frame {
    uint16_t transactionId = 0;
    bVect unitAndPdu;
  };
  // The next frame whole (header and exactly the length it announces), or nothing after a
  // failure that has been logged and handled.
  std::optional<Frame> readFrame(platform::TcpClient::Deadline deadline);
  bool reconnect();
  void onReadTimeout();
  void onSocketError();

  platform::TcpClient client_;
  std::string host_;
  uint16_t port_ = 0;
  uint32_t readTimeoutMs_ = DefaultReadTimeoutMs;
  int32_t readTimeoutsInRow_ = 0;
};

}  // namespace MODBUS
