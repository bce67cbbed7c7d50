/*
 * Turns the named serial ports into display texts, either bare COM names or full descriptions.
 * Both listings read the registry and the ports afresh on every call. They differ in how failure
 * shows: the simple list swallows it, while the detailed one hands it back in PortListingGaps,
 * which getCOMPortDetailedList turns into a box.
 */
#include "links/usb/ComPortLists.h"

#include <exception>
#include <filesystem>

#include "framework/UserDialogs.h"
#include "platform/Registry.h"
#include "platform/Utf8.h"
#include "platform/serial/PortMap.h"

namespace ps = platform::serial;
using Varnu::Str;

namespace {

// The device's name: the strings it sends itself, else its driver, so that "(COM" never starts
// an entry.
std::string deviceName(const ps::SerialPortInfo& port) {
  std::string name = port.manufacturer;
  if (!name.empty() && !port.product.empty()) name += " ";
  name += port.product;
  if (name.empty()) name = port.driver.empty() ? port.kernelName : port.driver;
  return name;
}

Str detailedEntry(const ps::SerialPortInfo& port) {
  std::string text = deviceName(port) + " (" + port.comName + ")";
  // With no interface string the product serves twice, as in "Acme Modem (COM3) Modem".
  const std::string& description = port.interface.empty() ? port.product : port.interface;
  if (!description.empty()) text += " " + description;
  return platform::utf8ToUtf16(text);
}

}  // namespace

void getCOMPortSimpleList(TextList* list) {
  if (list == nullptr) return;
  list->clear();
  try {
    for (const ps::SerialPortInfo& port : ps::listNamedPorts(platform::Registry::load())) {
      Str name = Str(platform::utf8ToUtf16(port.comName)).toUpper().trim();
      // Five characters admit "COM99" and drop "COM100"; a port without a COM name fails the
      // prefix test.
      if (name.rfind(u"COM", 0) == 0 && name.size() <= 5) list->push_back(name);
    }
  } catch (const std::exception&) {
  }
}

void getCOMPortDetailedList(TextList* list) {
  if (list == nullptr) return;
  PortListingGaps gaps;
  listDetailedPorts(*list, gaps);
  if (!gaps.failure.empty()) Varnu::showError(Str(u"Error ") + gaps.failure);
}

// Clears the list but not gaps: unnamed ports are appended, so a caller that reuses gaps collects
// them over several listings. Exceptions other than filesystem_error pass through to the caller.
void listDetailedPorts(TextList& list, PortListingGaps& gaps) {
  list.clear();
  std::vector<ps::SerialPortInfo> ports;
  try {
    ports = ps::listNamedPorts(platform::Registry::load());
  } catch (const std::filesystem::filesystem_error& error) {
    gaps.failure = platform::utf8ToUtf16(error.what());
    return;
  }
  for (const ps::SerialPortInfo& port : ports) {
    if (!port.comName.empty())
      list.push_back(detailedEntry(port));
    else
      gaps.unnamed.push_back(port.kernelName);
  }
}
