#pragma once
// A backend whose ports are FakeDevices, for tests and the controller simulator: "COMn" names
// map to devices; a vanished device is a missing port.
#include <map>
#include <memory>
#include <string>

#include "links/serial/SioLinuxDispatcher.h"
#include "platform/serial/FakeDevice.h"

using FakePorts = std::map<std::string, std::shared_ptr<platform::serial::FakeDevice>>;

TSioDeviceBackend FakeSerialBackend(FakePorts ports);
