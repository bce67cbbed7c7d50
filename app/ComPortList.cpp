#include "app/ComPortList.h"

#include "app/ComboItems.h"
#include "framework/Log.h"
#include "platform/Utf8.h"
#include "platform/serial/PortMap.h"

using Varnu::Str;

namespace {

constexpr int kFallbackPorts = 30;
constexpr std::size_t kLongestName = 5;

void log(int line, const Str& message) { Varnu::logMessage("wndKestra", "TfrmKestra::loadSystemCOMlist", line, message); }

Str unicode(const std::string& utf8) { return platform::utf8ToUtf16(utf8); }

bool isBound(const std::vector<platform::PortMapEntry>& explicitEntries, const std::string& comName) {
  for (const platform::PortMapEntry& entry : explicitEntries)
    if (unicode(entry.comName).toUpper() == unicode(comName).toUpper()) return true;
  return false;
}

// A device map as Windows keeps it: the device as value name, the COM name as value.
std::vector<platform::PortMapEntry> deviceMap(const platform::Registry& registry, const std::string& sysfsRoot) {
  const std::vector<platform::PortMapEntry> explicitEntries = platform::portMap(registry);
  std::vector<platform::PortMapEntry> entries = explicitEntries;
  for (const auto& port : platform::serial::findSerialPorts(sysfsRoot))
    if (!isBound(explicitEntries, port.comName)) entries.push_back({port.comName, port.devicePath});
  return entries;
}

std::vector<Str> fallbackList() {
  std::vector<Str> ports;
  for (int number = 1; number <= kFallbackPorts; ++number) ports.push_back(Str(u"COM") << number);
  return ports;
}

}  // namespace

std::vector<Str> loadSystemCOMlist(const platform::Registry& registry, const std::string& sysfsRoot) {
  log(__LINE__, u"Loading COM list");
  log(__LINE__, u"Get COM list from registry");
  std::vector<Str> ports;
  for (const platform::PortMapEntry& entry : deviceMap(registry, sysfsRoot)) {
    const Str name = unicode(entry.comName).toUpper().trim();
    log(__LINE__, unicode(entry.devicePath) + " = " + name);
    if (name.rfind(u"COM", 0) == 0 && name.size() <= kLongestName) ports.push_back(name);
  }
  return ports.empty() ? fallbackList() : ports;
}

std::vector<Str> loadSystemCOMlist() { return loadSystemCOMlist(platform::Registry::load()); }

PortListRefresh refreshPortList(const Str& shownBefore, std::vector<Str> newItems) {
  const int selected = portItemToSelect(newItems, shownBefore);
  return {std::move(newItems), selected};
}
