/*
 * Turns an attached controller into a serial port name. A pass lists the USB drives first; a drive
 * whose identity holds the maker word is released and waited for, and a nested pass then polls the
 * port listing for an entry with one of the port words. The lists are local to a pass, while one
 * SearchLog goes through the recursion by reference and gathers the pass count, the release error
 * and the listing gaps. Standard exceptions end in loggedSearch and countConnectedDevices, which
 * log them, so their callers get an empty port or a zero count instead.
 */
#include "links/usb/UsbDeviceFinder.h"

#include <algorithm>
#include <exception>

#include "framework/Constants.h"
#include "framework/Log.h"
#include "platform/Clock.h"
#include "platform/Inbox.h"
#include "platform/Utf8.h"

using Varnu::Str;

namespace {

// Bounds both the wait for the drive and one round of port polling: 40 pauses of 50 ms make about
// 2 s on the program's clock, besides the time the listings take.
constexpr int kPolls = 40;
constexpr uint32_t kPollPauseMs = 50;
// Compared before the retry, so a start at 0 polls the ports in up to four rounds (0, 1, 2, 3),
// and a start at 3 in one.
constexpr int kLastAttempt = 3;
constexpr size_t kPortNameMaxLength = 10;

bool containsWord(const Str& text, const Str& word) { return text.toUpper().find(word.toUpper()) != Str::npos; }

// The maker word in what the disk reports of itself: a mount point or a volume label is a
// name somebody chose ("KELM_BACKUP"), not the maker's.
bool isDeviceDrive(const DriveLine& line) { return containsWord(line.identity, USB_DRIVE_WORD); }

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

void logSearch(int line, const Str& text) {
  Varnu::logMessage(__FILE_NAME__, "findDeviceComPort", line, Str(u"USB search: ") + text);
}

Str textOf(const std::exception& error) { return Str(platform::utf8ToUtf16(error.what())); }

Str driveText(const DriveLine& drive) { return drive.root + " (" + drive.identity + ")"; }

// What one search of the finder saw, written to the program log: the drive, its release, the
// port, and once what the port listings could not show.
struct SearchLog {
  PortListingGaps gaps;
  int searches = 0;
  int releaseError = 0;

  void listPorts(TextList& ports) {
    PortListingGaps listing;
    listDetailedPorts(ports, listing);
    // The first gap of each kind is kept and later ones are dropped: a round without a hit lists
    // the ports 41 times, and the log should name a gap once.
    if (gaps.failure.empty()) gaps.failure = listing.failure;
    if (gaps.unnamed.empty()) gaps.unnamed = listing.unnamed;
  }

  // Called once, when the recursion is over. The count includes the pass that only released the
  // drive, so a release followed by an immediate hit is logged as 2 searches.
  void end(const Str& port) {
    if (!gaps.failure.empty()) logSearch(__LINE__, Str(u"the serial ports could not be listed: ") + gaps.failure);
    if (!gaps.unnamed.empty()) logSearch(__LINE__, Str(u"ports without a COM name, not searched: ") + joined(gaps.unnamed));
    if (port.empty())
      logSearch(__LINE__, Str(u"no controller port after ") << searches << " search(es)");
    else
      logSearch(__LINE__, Str(u"controller port ") << port << " after " << searches << " search(es)");
  }

  static Str joined(const std::vector<std::string>& names) {
    Str text;
    for (const std::string& name : names) text << (text.empty() ? "" : ", ") << Str(platform::utf8ToUtf16(name));
    return text;
  }
};

// Polls until no controller drive is listed any more, at most kPolls times.
void waitForDriveToGo(DriveList& drives) {
  for (int poll = 0; poll < kPolls; ++poll) {
    platform::pumpMessages();
    // listUsbDrives appends, so without the clear the entry of an earlier listing would be found
    // again and the drive would seem to stay.
    drives.clear();
    listUsbDrives(&drives);
    if (findDeviceDrive(&drives) < 0) {
      logSearch(__LINE__, Str(u"the drive left after ") << poll + 1 << " listing(s)");
      return;
    }
    pause();
  }
  // Running out of polls is no error here: the nested pass lists the drives anew and, if the
  // controller drive is still there, ends without a port.
  logSearch(__LINE__, Str(u"the drive is still there after ") << kPolls << " listings");
}

int pollForPort(TextList& ports, SearchLog& log) {
  log.listPorts(ports);
  int found = findDevicePort(&ports);
  for (int poll = 0; found < 0 && poll < kPolls; ++poll) {
    log.listPorts(ports);
    found = findDevicePort(&ports);
    if (found < 0) pause();
  }
  return found;
}

void releaseControllerDrive(const DriveLine& drive, SearchLog& log) {
  // Logged before the release, so the drive is on record even if the release throws.
  logSearch(__LINE__, Str(u"controller drive ") + driveText(drive) + ", releasing it");
  PhysicalRemovalVolume(drive.root, &log.releaseError);
}

// With releaseDrive set, a drive leads to one nested pass with the flag cleared. That bounds the
// recursion: a drive that stays is met a second time and ends the search instead of being released
// again. The attempt number is passed on unchanged there and rises only after a polling round that
// found nothing.
void search(bool releaseDrive, int attempt, Str& port, SearchLog& log) {
  ++log.searches;
  DriveList drives;
  listUsbDrives(&drives);
  int drive = findDeviceDrive(&drives);
  if (drive >= 0) {
    if (!releaseDrive) {
      logSearch(__LINE__, Str(u"controller drive ") + driveText(drives[drive]) + ", not released");
      return;
    }
    releaseControllerDrive(drives[drive], log);
    waitForDriveToGo(drives);
    search(false, attempt, port, log);
    return;
  }
  TextList ports;
  int found = pollForPort(ports, log);
  if (found >= 0) {
    port = portOfEntry(ports[found]);
    logSearch(__LINE__, Str(u"found ") + ports[found]);
  } else if (attempt < kLastAttempt) {
    // The retry lists the drives again, so a controller that shows up as a drive only now is still
    // noticed, and released if releaseDrive is still true.
    search(releaseDrive, attempt + 1, port, log);
  }
}

ControllerSearch loggedSearch(bool releaseDrive, int attempt) {
  ControllerSearch result;
  SearchLog log;
  try {
    search(releaseDrive, attempt, result.port, log);
  } catch (const std::exception& error) {
    logSearch(__LINE__, Str(u"ended by ") + textOf(error));
  }
  // Outside the try, so the closing log lines and the release error are delivered even when the
  // search was cut short by an exception.
  log.end(result.port);
  result.releaseError = log.releaseError;
  return result;
}

}  // namespace

// The closing bracket is looked for only within the characters cut out: "Adapter (COM12)" is cut
// to "COM12)" and then to "COM12", while a name without a bracket in that range is returned as
// cut.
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
  // Each listing has its own try, so a failing drive listing leaves drives at 0 and the ports are
  // still counted. The two counts are simply added: a controller present in both lists counts as
  // 2.
  try {
    DriveList driveList;
    listUsbDrives(&driveList);
    drives = countDeviceDrives(&driveList);
  } catch (const std::exception& error) {
    logSearch(__LINE__, Str(u"the drives could not be listed: ") + textOf(error));
  }
  try {
    PortListingGaps gaps;
    TextList portList;
    listDetailedPorts(portList, gaps);
    ports = countDevicePorts(&portList);
    // A listing can also report failure without throwing, through gaps; the entries it did deliver
    // are counted all the same.
    if (!gaps.failure.empty()) logSearch(__LINE__, Str(u"the serial ports could not be listed: ") + gaps.failure);
  } catch (const std::exception& error) {
    logSearch(__LINE__, Str(u"the serial ports could not be listed: ") + textOf(error));
  }
  logSearch(__LINE__, Str(u"controllers attached: ") << drives << " drive(s), " << ports << " port(s)");
  return drives + ports;
}

ControllerSearch searchControllerPort() { return loggedSearch(true, 0); }

// The caller's text is replaced even when nothing is found, by an empty one. The release error is
// dropped here; searchControllerPort returns it.
void findDeviceComPort(bool releaseDrive, int attempt, Str& port) { port = loggedSearch(releaseDrive, attempt).port; }
