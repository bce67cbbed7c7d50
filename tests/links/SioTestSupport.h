#pragma once
// Fixtures of the serial library tests: a virtual clock for the test's lifetime and a
// dispatcher over a FakeDevice, with or without its threads.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "links/serial/SioFakeBackend.h"
#include "links/serial/SioLinuxDispatcher.h"
#include "platform/Clock.h"
#include "platform/serial/FakeDevice.h"

class VirtualClockScope {
 public:
  explicit VirtualClockScope(uint64_t startMs = 1000) : clock(startMs) { platform::setClock(&clock); }
  ~VirtualClockScope() { platform::setClock(nullptr); }
  platform::VirtualClock clock;
};

inline std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

inline std::vector<uint8_t> pattern(size_t count, uint8_t seed = 0) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
  return bytes;
}

// A dispatcher on a FakeDevice named "COM1". Without threads the test runs their steps.
struct FakePort {
  explicit FakePort(bool runThreads = false, TSioBaseComponent* owner = nullptr)
      : device(std::make_shared<platform::serial::FakeDevice>()),
        dispatcher(std::make_unique<TSioLinuxDispatcher>(owner, FakeSerialBackend({{"COM1", device}}), runThreads)) {}

  int32_t open(uint32_t outSize = 4096, uint32_t flowOpts = 0, int32_t baud = 19200) {
    return dispatcher->InitPort(u"\\\\.\\COM1", baud, 0, 8, 1, 4096, outSize, flowOpts);
  }
  // Everything the device holds reaches the ring (what the read and dispatch threads do).
  void receive(const std::vector<uint8_t>& bytes) {
    device->feed(bytes);
    dispatcher->StepRead();
    dispatcher->StepDispatch();
  }

  std::shared_ptr<platform::serial::FakeDevice> device;
  std::unique_ptr<TSioLinuxDispatcher> dispatcher;
};
