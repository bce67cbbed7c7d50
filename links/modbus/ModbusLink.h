#pragma once
// What the master needs of a transport: RTU over a serial port, or TCP. The master builds the
// request, the link frames, sends and receives it; the reply comes back unframed (address or
// unit byte, function byte, data), so the master checks it the same way for both.
#include <cstdint>
#include <functional>

#include "framework/Str.h"
#include "framework/bVect.h"

namespace MODBUS {

struct Reception {
  enum class Outcome {
    Received,    // a whole frame; `pdu` holds it unframed
    TimedOut,    // no valid frame within the master's reply timeout: a failure the timeout adapts to
    ReadFailed,  // the read broke off (socket failure or time-out): an empty reply, nothing counted
  };
  Outcome outcome = Outcome::ReadFailed;
  bVect pdu;
};

class ModbusLink {
 public:
  virtual ~ModbusLink() = default;

  // The link stands (a TCP link reconnects when it can) and holds no stale bytes, so that an old
  // reply cannot pass for the new one; otherwise no transaction starts. A send follows a ready().
  virtual bool ready() = 0;
  // The message of a transaction that could not start.
  virtual Varnu::Str unavailableText() const = 0;
  virtual bVect frame(uint8_t slave, uint8_t functionCode, const bVect& data, uint16_t transactionId,
                      uint16_t protocolId) const = 0;
  virtual bool send(const bVect& frame) = 0;
  virtual Reception receive(uint16_t transactionId, int32_t timeoutMs) = 0;
  // A wait for a reply asks this at its polls and ends as a failed read when it says true.
  virtual void setStopRequest(std::function<bool()> stopRequested) = 0;
};

}  // namespace MODBUS
