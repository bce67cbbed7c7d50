/*
 * Builds the port list in stages: deviceMap merges the explicit bindings with the detected serial
 * devices, loadSystemCOMlist normalizes and filters the names, and fallbackList steps in when none
 * survive. Devices without a COM name take a side path through logUnnamed, which only writes to
 * the log. refreshPortList works on a list already loaded and decides the selection.
 */
#include "app/ComPortList.h"

#include <algorithm>
#include <filesystem>

#include "app/ComboItems.h"
#include "framework/Log.h"
#include "platform/ShownName.h"
#include "platform/Utf8.h"
#include "platform/serial/PortMap.h"

using Varnu::Str;

namespace {

constexpr int kFallbackPorts = 30;
// Room for "COM" and two digits: "COM99" passes, "COM100" does not.
constexpr std::size_t kLongestName = 5;

void log(int line, const Str& message) { Varnu::logMessage("wndKestra", "TfrmKestra::loadSystemCOMlist", line, message); }

Str unicode(const std::string& utf8) { return platform::utf8ToUtf16(utf8); }

bool isBound(const std::vector<platform::PortMapEntry>& explicitEntries, const std::string& comName) {
  for (const platform::PortMapEntry& entry : explicitEntries)
    if (unicode(entry.comName).toUpper() == unicode(comName).toUpper()) return true;
  return false;
}

// The device a port map line leads to, through a by-id link.
bool leadsTo(const platform::PortMapEntry& entry, const std::string& kernelName) {
  // The error_code overload keeps an unresolvable path, such as an unplugged device, from
  // throwing. The path as written is then compared instead, so "/dev/ttyUSB25" still matches
  // "ttyUSB25"; a by-id link matches only while it resolves.
  std::error_code error;
  std::filesystem::path node = std::filesystem::canonical(entry.devicePath, error);
  return (error ? std::filesystem::path(entry.devicePath) : node).filename() == kernelName;
}

// Automatic names stop at ttyUSB19 and ttyACM19: a device past them is listed only by a line of
// the port map, and the log says so rather than letting it vanish.
void logUnnamed(const std::vector<std::string>& unnamed, const std::vector<platform::PortMapEntry>& explicitEntries) {
  Str names;
  for (const std::string& name : unnamed)
    if (std::none_of(explicitEntries.begin(), explicitEntries.end(),
                     [&name](const platform::PortMapEntry& entry) { return leadsTo(entry, name); }))
      names << (names.empty() ? "" : ", ") << unicode(name);
  // Nothing is logged when every unnamed device is reached by a port map line.
  if (names.empty()) return;
  log(__LINE__, Str(u"No COM name for ") + names +
                    " (automatic names cover ttyS0-9, ttyUSB0-19 and ttyACM0-19; bind others in the registry file's "
                    "port map)");
}

// A device map as Windows keeps it: the device as value name, the COM name as value.
std::vector<platform::PortMapEntry> deviceMap(const platform::Registry& registry, const std::string& sysfsRoot) {
  const std::vector<platform::PortMapEntry> explicitEntries = platform::portMap(registry);
  std::vector<platform::PortMapEntry> entries = explicitEntries;
  std::vector<std::string> unnamed;
  // An explicit binding takes precedence: if the port map binds COM3, a detected device that would
  // also be COM3 is left out. The check uses explicitEntries, not the growing list, so detected
  // devices do not suppress each other.
  for (const auto& port : platform::serial::findSerialPorts(sysfsRoot, &unnamed))
    if (!isBound(explicitEntries, port.comName)) entries.push_back({port.comName, port.devicePath});
  logUnnamed(unnamed, explicitEntries);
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
    // Normalized before the test below, so that "com7" is accepted and surrounding blanks do not
    // count toward the length.
    const Str name = unicode(entry.comName).toUpper().trim();
    log(__LINE__, Str(platform::shownName(entry.devicePath)) + " = " + name);
    // Entries rejected here have already been logged, so the log can show more names than the
    // list.
    if (name.rfind(u"COM", 0) == 0 && name.size() <= kLongestName) ports.push_back(name);
  }
  // The fallback depends on the filtered names, not on the devices: a map holding only "COM100"
  // also yields COM1 to COM30.
  return ports.empty() ? fallbackList() : ports;
}

std::vector<Str> loadSystemCOMlist() { return loadSystemCOMlist(platform::Registry::load()); }

PortListRefresh refreshPortList(const Str& shownBefore, std::vector<Str> newItems) {
  // The index must be found before newItems is moved into the result.
  const int selected = portItemToSelect(newItems, shownBefore);
  return {std::move(newItems), selected};
}
