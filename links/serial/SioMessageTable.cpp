// The serial library's message table: 897 codes. Where no text is known for a code, the text is
// built from the code ("Message -4002"); eleven codes have an empty text on purpose.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "links/serial/SioErrors.h"

namespace {

// Expands a compact list of signed code ranges into a sorted array of code and text pairs and
// hands out that one array for reading. The first call to SioMessageTable builds a Table inside
// table(): the ranges give the records, the records are sorted by magnitude, and textOf then
// supplies a string for each. Later calls return the same array without building anything. The
// records point into strings that the same Table owns, so the two vectors live together and stay
// unchanged after construction.
struct CodeRange {
  // Both ends belong to the range. A negative range runs away from zero, so last may be the
  // smaller number: {-2, -6} stands for -2, -3, -4, -5 and -6, and {0, 0} for the single code 0.
  int32_t first;  // signed as the table stores it
  int32_t last;
};

// Decides which codes get a record; a text in kTexts whose code lies in no range here never
// reaches the table. The ranges may stand in any order because the records are sorted later, but
// they must not overlap: nothing removes duplicates, so a code covered twice would get two
// records.
constexpr CodeRange kCodes[] = {
    {0, 0},
    {-2, -6},
    {-8, -8},
    {-15, -15},
    {-18, -18},
    {-100, -105},
    {-150, -162},
    {-1001, -1009},
    {-2001, -2012},
    {-3001, -3010},
    {-5001, -5003},
    // modem
    {-4001, -4017},
    {-4020, -4021},
    // data packets
    {-5501, -5506},
    // file transfer protocols
    {-6001, -6016},
    // INI database
    {-7001, -7014},
    // state machine and speech
    {-7500, -7502},
    // fax file, viewer, session and printer driver
    {-8001, -8005},
    {-8050, -8055},
    {-8060, -8075},
    {-8080, -8083},
    {-8085, -8085},
    {-8087, -8092},
    // command state
    {-8100, -8103},
    // mobile equipment
    {-8300, -8305},
    {-8310, -8318},
    {-8320, -8322},
    {-8330, -8332},
    {-8340, -8340},
    {-8500, -8500},
    // telephony and remote access
    {-13801, -13803},
    {-13805, -13848},
    {-13850, -13886},
    {-13928, -13932},
    {-13934, -13945},
    {-13950, -13959},
    {-13980, -13980},
    // dialer and phonebook
    {4101, 4101},
    {4200, 4213},
    {4301, 4312},
    {4401, 4403},
    // state names of the state-machine components
    {4500, 4523},
    {4550, 4553},
    {4599, 4611},
    {4630, 4633},
    {4660, 4671},
    // file-transfer status
    {4700, 4728},
    {4730, 4730},
    // fax status
    {4801, 4808},
    {4820, 4828},
    {4830, 4832},
    {4840, 4843},
    // socket layer
    {9001, 9007},
    // Windows Sockets
    {10000, 10000},
    {10004, 10004},
    {10009, 10009},
    {10013, 10014},
    {10022, 10022},
    {10024, 10024},
    {10035, 10071},
    {10091, 10093},
    {10101, 10101},
    {11001, 11004},
    // telephony line states and call progress
    {13501, 13516},
    {13533, 13557},
    {13565, 13565},
    {13597, 13601},
    {13650, 13670},
    {13933, 13933},
    // dispatch-log type and subtype names, column heading, modem-line names, terminal options
    {15001, 15021},
    {15100, 15356},
    {15501, 15502},
    {15601, 15608},
    {15700, 15742},
};

// These codes still get a record, with a pointer to an empty string rather than a null one.
// Without its entry here, 4200 would come out as "Message 4200".
constexpr int32_t kEmptyTexts[] = {4200, 4600, 4630, 4660, 4725, 4726, 4727, 4728, 4730, 10000, 15100};

// Filled at run time, during static initialization, so the table must not be asked for before that
// has happened. The dispatch-log names depend on the bases in SioLogTypes.h: dstEventHandler is
// 19, and 15100 + 19 gives 15119, "EventHandler".
const std::map<int32_t, const char*> kTexts = {
    {0, "OK"},
    {-2, "File not found"},
    {-3, "Path not found"},
    {-4, "Too many open files"},
    {-5, "File access denied"},
    {-6, "Invalid file handle"},
    {-8, "Insufficient memory"},
    {-15, "Invalid drive"},
    {-18, "No more files"},
    {-100, "Attempt to read beyond end of file"},
    {-101, "Disk is full"},
    {-102, "File/device not assigned"},
    {-103, "File/device not open"},
    {-104, "File/device not open for input"},
    {-105, "File/device not open for output"},
    {-150, "Disk is write-protected"},
    {-151, "Unknown disk unit"},
    {-152, "Drive is not ready"},
    {-153, "Unknown command"},
    {-154, "Data error"},
    {-155, "Bad request structure length"},
    {-156, "Seek error"},
    {-157, "Unknown media type"},
    {-158, "Disk sector not found"},
    {-159, "Printer is out of paper"},
    {-160, "Device write error"},
    {-161, "Device read error"},
    {-162, "General failure"},
    {-1001, "Bad handle passed to com function"},
    {-1002, "Bad argument passed to function"},
    {-1003, "Got quit message"},
    {-1004, "Terminal buffer greater than 65521"},
    {-1005, "ComPort component not assigned"},
    {-1006, "Internal error creating window class"},
    {-1007, "Modem component not assigned"},
    {-1008, "Phonebook component not assigned"},
    {-1009, "Component not compatible with WinSock"},
    {-2001, "ie_BadId - Specified comport doesn't exist"},
    {-2002, "ie_Baudrate - unsupported baud rate"},
    {-2003, "ie_Bytesize - invalid byte size"},
    {-2004, "ie_Default - error in default parameters"},
    {-2005, "ie_Hardware - Specified comport in use"},
    {-2006, "ie_Memory - unable to allocate queues"},
    {-2007, "ie_NOpen - device not open"},
    {-2008, "ie_Open - device already open"},
    {-2009, "No more handles, can't open port"},
    {-2010, "No timers available"},
    {-2011, "The ComNumber property of the TSioComPort has not been set"},
    {-2012, "Comport was not opened by Tapi"},
    {-3001, "No device layer specified"},
    {-3002, "Function not supported by driver"},
    {-3003, "EnableCommNotification failed"},
    {-3004, "Failed to put entire block"},
    {-3005, "Failed to get entire block"},
    {-3006, "Output buffer too small for block"},
    {-3007, "Buffer is empty"},
    {-3008, "Tracing not enabled"},
    {-3009, "Logging not enabled"},
    {-3010, "Base address not set"},
    {-5001, "No more trigger slots"},
    {-5002, "Data trigger too long"},
    {-5003, "Bad trigger handle"},
    {-4001, "StartModem has not been called"},
    {-4021, "Invalid modemcap file"},
    {-5501, "Start string is empty"},
    {-5506, "Packet too long"},
    {-6001, "Bad format in file list"},
    {-6016, "Protocol aborted"},
    {-7001, "Key string too long"},
    {-7014, "Bad field index in INI component"},
    {-7500, "No state machine specified"},
    {-7502, "No SAPI engine specified"},
    {-8001, "File is not an APF file"},
    {-8050, "No image loaded into viewer"},
    {-8092, "AddPrinterDriver API failed"},
    {-8100, "Busy with another command"},
    {-8103, "Status unknown"},
    {-8300, "Mobile equipment failure"},
    {-8340, "No +CNMA acknowledgement expected"},
    {-8500, "Unknown error"},
    {-13801, "Already allocated"},
    {-13868, "No memory"},
    {-13928, "TAPI already open, dialing or answering"},
    {-13980, "Failed to find/load RASAPI32.DLL"},
    {4101, "Are you sure you want to delete this entry?"},
    {4201, "Ready"},
    {4301, "Cycling dial attempt . . ."},
    {4500, "OpenPort"},
    {4501, "PortOpened"},
    {4599, "DeviceConnected"},
    {4700, "OK"},
    {4701, "Protocol handshaking in progress"},
    {4801, "Initializing modem for fax processing"},
    {4820, "Waiting for incoming call"},
    {9002, "Error loading Winsock DLL"},
    {9007, "Cannot resolve destination address"},
    {10004, "Interrupted function call"},
    {11001, "Host not found"},
    {13501, "Line is idle"},
    {13650, "Reason Unspecified"},
    // Dispatch-log type names (15001 + type); those the dispatcher writes are named after the type.
    {15001, "No event"},
    {15002, "Dispatch"},
    {15003, "Trigger"},
    {15006, "TriggerAlloc"},
    {15007, "TriggerDispose"},
    {15008, "TriggerHandlerAlloc"},
    {15009, "TriggerHandlerDispose"},
    {15010, "TriggerDataChange"},
    {15011, "Telnet"},
    {15020, "User"},
    // Dispatch-log subtype names (15100 + subtype).
    {15101, "ReadCom"},
    {15102, "WriteCom"},
    {15103, "Line status"},
    {15104, "ModemStatus"},
    {15105, "Avail"},
    {15106, "Timer"},
    {15107, "Data"},
    {15108, "Status"},
    {15113, "DataTrigger"},
    {15114, "TimerTrigger"},
    {15115, "StatusTrigger"},
    {15116, "AvailTrigger"},
    {15117, "WndHandler"},
    {15118, "ProcHandler"},
    {15119, "EventHandler"},
    {15501, "Time      Type      SubType       Data      OtherData"},
    {15502, "--------  --------  ------------  --------  ---------"},
    {15601, "DCTS "},
    {15602, "DDSR "},
    {15603, "TERI "},
    {15604, "DDCD "},
    {15605, "CTS "},
    {15606, "DSR "},
    {15607, "RI "},
    {15608, "DCD "},
    {15700, "Binary"},
    {15701, "Echo"},
    {15742, "Character Set"},
};

// Tries the empty list, then the known texts, then builds a text, so every code gets some string.
std::string textOf(int32_t code) {
  // Asked first, so a code listed as empty stays empty even if kTexts should also hold a text for
  // it.
  if (std::find(std::begin(kEmptyTexts), std::end(kEmptyTexts), code) != std::end(kEmptyTexts)) return "";
  auto known = kTexts.find(code);
  if (known != kTexts.end()) return known->second;
  // The sign is kept: -8002 lies in a range but has no entry in kTexts, and becomes "Message
  // -8002".
  return "Message " + std::to_string(code);
}

// Must stay where it was built: the records of a copy would still point into the strings of the
// original.
struct Table {
  // Holds one string for each record, in the same order; adding or changing strings after
  // construction could invalidate the pointers in the records.
  std::vector<std::string> texts;
  std::vector<SioMessageNumberLookupRecord> records;

  // Works in two passes, because the number of strings must be known before the first pointer to
  // one is taken.
  Table() {
    for (const CodeRange& range : kCodes) {
      // Counts down for a negative range: {-15, -15} gives step 1 and one record, {-100, -105}
      // gives step -1 and six.
      int32_t step = range.last >= range.first ? 1 : -1;
      for (int32_t code = range.first;; code += step) {
        records.push_back({code, nullptr});
        // The end is tested after the record is added, so last is included and one equality test
        // serves both directions.
        if (code == range.last) break;
      }
    }
    // Orders by magnitude, mixing the signs: 13933 lands between -13932 and -13934 although its
    // range is listed far from theirs. std::sort keeps no order among equals, so a code and its
    // negative should not both be listed; at present no such pair is.
    std::sort(records.begin(), records.end(),
              [](const auto& a, const auto& b) { return std::abs(a.MessageNumber) < std::abs(b.MessageNumber); });
    // Needed for the pointers taken below: if the vector had to grow, its strings would move, and
    // c_str() pointers to short texts held inside the string objects would dangle.
    texts.reserve(records.size());
    for (auto& record : records) {
      texts.push_back(textOf(record.MessageNumber));
      record.MessageString = texts.back().c_str();
    }
  }
};

// The static is built on the first call, and the language makes other threads calling meanwhile
// wait until it is complete.
const Table& table() {
  static const Table instance;
  return instance;
}

}  // namespace

// Needs a valid count pointer, which is written without a check. The array stays owned by the
// table and must not be freed; it remains valid until static objects are destroyed at program
// exit.
const SioMessageNumberLookupRecord* SioMessageTable(int* count) {
  *count = static_cast<int>(table().records.size());
  return table().records.data();
}
