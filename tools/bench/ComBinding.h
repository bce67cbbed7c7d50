#pragma once
// Binds "COMn" to a device path, through the simulator's binding, in a registry file of the
// benchmark's own, which KESTRA_REGISTRY points at until the binding ends; the file goes with it.
// With a socket path, a program the benchmark starts finds the simulator's side channel there.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "support/ScopedRegistry.h"
#include "tools/ctrlsim/sim/ComBinding.h"

class BenchComBinding {
 public:
  BenchComBinding(int32_t comNumber, const std::string& devicePath, const std::string& socketPath = {})
      : binding_(registry_.path().string(), "COM" + std::to_string(comNumber), socketPath) {
    try {
      binding_.bind(devicePath);
      ready_ = true;
    } catch (const std::runtime_error&) {
      ready_ = false;
    }
  }

  bool ready() const { return ready_; }

 private:
  testsupport::ScopedRegistry registry_{""};
  ctrlsim::ComBinding binding_;
  bool ready_ = false;
};
