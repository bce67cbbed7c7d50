#pragma once
// The serial ports of the machine as lists of texts, from sysfs and the port map.
#include <string>
#include <vector>

#include "framework/Str.h"

using TextList = std::vector<Varnu::Str>;

// Clears the list and adds the port map's names of the ports present, upper-cased, COM1 to
// COM99 only; any failure leaves what was added. Nothing for no list.
void getCOMPortSimpleList(TextList* list);

// Clears the list and adds one entry per named port, in kernel-name order: the USB device's
// manufacturer and product (the driver's name for a port without them), " (COMn)", and a blank
// and the description its bus reports (the interface string, else the product) when there is
// one. A sysfs that cannot be read shows "Error " and the reason in a box and leaves the list
// empty. Nothing for no list.
void getCOMPortDetailedList(TextList* list);

// What a listing of the ports could not show.
struct PortListingGaps {
  Varnu::Str failure;                // why sysfs could not be read; empty when it could
  std::vector<std::string> unnamed;  // ttys with hardware but without a COM name ("ttyACM20")
};

// The detailed list without a box: a search lists the ports many times and says once, in the
// program log, what its listings could not show.
void listDetailedPorts(TextList& list, PortListingGaps& gaps);
