/*
 * Serves open and existence requests from a table of fake devices instead of real ports.
 */
#include "links/serial/SioFakeBackend.h"

#include "platform/serial/SerialErrors.h"

namespace ps = platform::serial;

TSioDeviceBackend FakeSerialBackend(FakePorts ports) {
  // Both functions share this table, which therefore outlives the call.
  auto table = std::make_shared<FakePorts>(std::move(ports));
  TSioDeviceBackend backend;
  backend.Open = [table](const std::string& name, const TSioOpenRequest& request,
                         std::shared_ptr<ps::SerialDevice>& device) {
    auto found = table->find(name);
    if (found == table->end()) return ps::kErrorFileNotFound;
    // On failure the caller's device stays untouched.
    if (int error = found->second->open()) return error;
    // An absent request leaves the line as it is; a present false clears it.
    if (request.dtr) found->second->escape(*request.dtr ? ps::kSetDtr : ps::kClrDtr);
    if (request.rts) found->second->escape(*request.rts ? ps::kSetRts : ps::kClrRts);
    device = found->second;
    return 0;
  };
  backend.Exists = [table](const std::string& name) {
    auto found = table->find(name);
    return found != table->end() && !found->second->vanished();
  };
  return backend;
}
