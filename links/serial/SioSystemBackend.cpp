// The program's ports: "COMn" through the port map to a tty.
#include <filesystem>

#include "links/serial/SioLinuxDispatcher.h"
#include "platform/Registry.h"
#include "platform/serial/LinuxSerialDevice.h"
#include "platform/serial/PortMap.h"
#include "platform/serial/SerialErrors.h"
#include "platform/serial/SimulatorLink.h"

namespace ps = platform::serial;

namespace {

std::optional<std::string> devicePath(const std::string& comName) {
  return ps::resolveComName(comName, platform::Registry::load());
}

// A name whose binding names a simulator's side channel that no longer answers is not opened:
// the pseudo-terminal it is bound to may belong to another program by now.
bool simulatorGone(const ps::BoundPort& port) {
  return port.simulatorSocket && ps::simulatorGone(*port.simulatorSocket);
}

}  // namespace

TSioDeviceBackend SystemSerialBackend() {
  TSioDeviceBackend backend;
  backend.Open = [](const std::string& comName, const TSioOpenRequest& request,
                    std::shared_ptr<ps::SerialDevice>& device) {
    std::optional<ps::BoundPort> port = ps::resolveBoundPort(comName, platform::Registry::load());
    if (!port) return ps::kErrorFileNotFound;
    if (simulatorGone(*port)) return ps::kErrorSimulatorGone;
    int error = 0;
    device = ps::LinuxSerialDevice::open(port->devicePath, ps::OpenLevels{request.dtr, request.rts}, error,
                                         port->simulatorSocket);
    return error;
  };
  backend.Exists = [](const std::string& comName) {
    std::optional<std::string> path = devicePath(comName);
    std::error_code error;
    return path && std::filesystem::exists(*path, error);
  };
  return backend;
}
