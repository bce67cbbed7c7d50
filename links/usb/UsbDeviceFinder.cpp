#include "links/usb/UsbDeviceFinder.h"

#include <algorithm>
#include <exception>

#include "framework/Constants.h"
#include "platform/Clock.h"
#include "platform/Inbox.h"

using Varnu::Str;

namespace {

constexpr int kPolls = 40;
constexpr uint32_t kPollPauseMs = 50;
constexpr int kLastAttempt = 3;
constexpr size_t kPortNameMaxLength = 10;

bool containsWord(const Str& text, const Str& word) { return text.toUpper().find(word.toUpper()) != Str::npos; }

bool isDeviceDrive(const DriveLine& line) {
  Str afterRoot = line.text.substr(std::min(line.root.size(), line.text.size()));
  return containsWord(afterRoot, USB_DRIVE_WORD);
}

bool isDevicePort(const Str& entry) {
  for (const Str* word : {&USB_PORT_WORD_GD32, &USB_PORT_WORD_ACM, &USB_PORT_WORD_ST})
    if (containsWord(entry, *word)) return true;
  return false;
}

template <typename List, typename Match>
int countMatching(const List* list, Match match) {
  if (list == nullptr) return 0;
  int count = 0;
  for (const auto& entry : *list) count += match(entry) ? 1 : 0;
  return count;
}

template <typename List, typename Match>
int firstMatching(const List* list, Match match) {
  if (list == nullptr) return -1;
  for (size_t i = 0; i < list->size(); ++i)
    if (match((*list)[i])) return static_cast<int>(i);
  return -1;
}

void pause() {
  platform::clock().sleepMs(kPollPauseMs);
  platform::pumpMessages();
}

// Polls until no controller drive is listed any more, at most kPolls times.
void waitForDriveToGo(DriveList& drives) {
  for (int poll = 0; poll < kPolls; ++poll) {
    platform::pumpMessages();
    drives.clear();
    listUsbDrives(&drives);
    if (findDeviceDrive(&drives) < 0) return;
    pause();
  }
}

int pollForPort(TextList& ports) {
  getCOMPortDetailedList(&ports);
  int found = findDevicePort(&ports);
  for (int poll = 0; found < 0 && poll < kPolls; ++poll) {
    getCOMPortDetailedList(&ports);
    found = findDevicePort(&ports);
    if (found < 0) pause();
  }
  return found;
}

}  // namespace

Str portOfEntry(const Str& entry) {
  size_t position = entry.find(u"(COM");
  if (position == Str::npos || position == 0) return entry;
  Str name = entry.substr(position + 1, kPortNameMaxLength);
  size_t close = name.find(u')');
  return close == Str::npos ? name : Str(name.substr(0, close));
}

int countDeviceDrives(const DriveList* list) { return countMatching(list, isDeviceDrive); }
int countDevicePorts(const TextList* list) { return countMatching(list, isDevicePort); }
int findDeviceDrive(const DriveList* list) { return firstMatching(list, isDeviceDrive); }
int findDevicePort(const TextList* list) { return firstMatching(list, isDevicePort); }

void listUsbDrives(DriveList* list) { Liste_USB(list, true, true, true); }

int countConnectedDevices() {
  int drives = 0;
  int ports = 0;
  try {
    DriveList driveList;
    listUsbDrives(&driveList);
    drives = countDeviceDrives(&driveList);
  } catch (const std::exception&) {
  }
  try {
    TextList portList;
    getCOMPortDetailedList(&portList);
    ports = countDevicePorts(&portList);
  } catch (const std::exception&) {
  }
  return drives + ports;
}

void findDeviceComPort(bool releaseDrive, int attempt, Str& port) {
  port = Str();
  try {
    DriveList drives;
    listUsbDrives(&drives);
    int drive = findDeviceDrive(&drives);
    if (drive >= 0) {
      if (!releaseDrive) return;
      PhysicalRemovalVolume(drives[drive].root);
      waitForDriveToGo(drives);
      findDeviceComPort(false, attempt, port);
      return;
    }
    TextList ports;
    int found = pollForPort(ports);
    if (found >= 0)
      port = portOfEntry(ports[found]);
    else if (attempt < kLastAttempt)
      findDeviceComPort(releaseDrive, attempt + 1, port);
  } catch (const std::exception&) {
  }
}
