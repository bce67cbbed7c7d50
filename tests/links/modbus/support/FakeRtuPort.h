#pragma once
// A serial port on the program's clock for the RTU link's timing: the script answers each sent
// frame with bytes due at given times after the send; waiting moves the (virtual) clock on to
// the next due byte or to the end of the wait, whichever comes first.
#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "links/modbus/ModbusRtuPort.h"
#include "platform/Clock.h"

namespace modbustest {

class FakeRtuPort : public MODBUS::ModbusRtuPort {
 public:
  struct Arrival {
    uint32_t afterMs;
    bVect bytes;
  };
  using Script = std::function<std::vector<Arrival>(const bVect& frame)>;

  // What the test sees of the port after the master took it over, and the line itself: a port
  // made on the same record is the same line, opened again by another master.
  struct Record {
    std::vector<bVect> sent;
    std::vector<MODBUS::RtuLineSettings> configured;
    int opens = 0;
    bool dtrAtOpen = true;
    bool rtsAtOpen = true;
    bool failFlush = false;
    bool failOpen = false;
    bool failClose = false;
    std::deque<std::pair<uint64_t, bVect>> due;
    bVect received;
  };

  FakeRtuPort(Script script, std::shared_ptr<Record> record) : script_(std::move(script)), record_(std::move(record)) {}

  void configure(const MODBUS::RtuLineSettings& settings) override { record_->configured.push_back(settings); }
  void open() override {
    if (record_->failOpen) throw std::runtime_error("The port does not exist");
    open_ = true;
    ++record_->opens;
    record_->dtrAtOpen = dtr_;
    record_->rtsAtOpen = rts_;
  }
  void close() override {
    if (record_->failClose) throw std::runtime_error("close failed");
    open_ = false;
  }
  bool isOpen() override { return open_; }
  void setDtr(bool on) override { dtr_ = on; }
  void setRts(bool on) override { rts_ = on; }
  void setBreak(bool) override {}
  // Drops what has arrived; what is still on its way arrives after the flush, as on a line.
  void flushInBuffer() override {
    if (record_->failFlush) throw std::runtime_error("flush failed");
    processCommunications();
    record_->received.clear();
  }
  void flushOutBuffer() override {}
  void putBlock(const bVect& bytes) override {
    record_->sent.push_back(bytes);
    const uint64_t now = platform::clock().monotonicMs();
    for (Arrival& arrival : script_(bytes)) record_->due.push_back({now + arrival.afterMs, std::move(arrival.bytes)});
  }
  void processCommunications() override {
    const uint64_t now = platform::clock().monotonicMs();
    while (!record_->due.empty() && record_->due.front().first <= now) {
      record_->received << record_->due.front().second;
      record_->due.pop_front();
    }
  }
  std::size_t inBuffUsed() override { return record_->received.size(); }
  bVect getBlock(std::size_t count) override {
    bVect block(record_->received.begin(), record_->received.begin() + count);
    record_->received.erase(record_->received.begin(), record_->received.begin() + count);
    return block;
  }
  void waitForInput(uint32_t ms) override {
    platform::Clock& clock = platform::clock();
    const uint64_t now = clock.monotonicMs();
    const uint64_t next = record_->due.empty() ? now + ms : std::min(now + ms, record_->due.front().first);
    if (record_->received.empty() && next > now) clock.sleepMs(static_cast<uint32_t>(next - now));
  }

 private:
  Script script_;
  std::shared_ptr<Record> record_;
  bool open_ = false;
  bool dtr_ = true;
  bool rts_ = true;
};

}  // namespace modbustest
