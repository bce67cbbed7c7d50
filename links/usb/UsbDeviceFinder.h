#pragma once
// Finds the maker's controller attached by USB, as a drive or as a virtual COM port, and turns
// an attached drive into the port to talk to. Words are matched without regard to letter case
// and as the device spells them (two blanks in "TAVRIX  _ACM" stay two).
#include "framework/Str.h"
#include "links/usb/ComPortLists.h"
#include "links/usb/EjectUsb.h"

// Drive entries whose disk reports the maker word in its vendor or model (a mount point or a
// volume label may hold any name); 0 for no list.
int countDeviceDrives(const DriveList* list);
// Port entries holding one of the port words; 0 for no list.
int countDevicePorts(const TextList* list);
// The first such drive entry, -1 when none or no list.
int findDeviceDrive(const DriveList* list);
// The first such port entry, -1 when none or no list.
int findDevicePort(const TextList* list);

// The port name in a port entry: "USB Serial Device (COM12) ..." gives "COM12", at most 10
// characters from "COM" on; an entry that starts with "(COM", or has none, stays whole.
Varnu::Str portOfEntry(const Varnu::Str& entry);

// Appends the removable, fixed and CD drives.
void listUsbDrives(DriveList* list);

// Controllers attached: matching drives plus matching ports; a source that cannot be read
// counts 0. Never throws.
int countConnectedDevices();

// The controller's port name ("COM7") or an empty text. With releaseDrive an attached
// controller drive is released first and waited for to go away; each search polls the port
// list 40 times, 50 ms apart on the program's clock, pumping the calling thread's inbox, and
// attempts 0 to 3 each search once. The program log gets "USB search: " lines: the drive found
// and its release, whether it left, the port found or none after how many searches, and once
// what the port listings could not show (an unreadable sysfs, ttys without a COM name).
void findDeviceComPort(bool releaseDrive, int attempt, Varnu::Str& port);

// findDeviceComPort(true, 0, port) and why the drive stayed when it did.
struct ControllerSearch {
  Varnu::Str port;
  int releaseError = 0;  // errno of a release the system refused, 0 when none was refused
};
ControllerSearch searchControllerPort();
