#pragma once
// What a simulated product knows that the host leaves to the controller: identification texts and
// numbers, download mode, flash layout, terminal texts and timings, register-window values.
// Read from a small ini file per product (tools/ctrlsim/profiles/).
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/bVect.h"
#include "tools/ctrlsim/sim/Flash.h"

namespace ctrlsim {

class ProfileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How the modem lines select the programming mode (download modes 0 and 1).
enum class ProgramLines {
  Dtr,     // DTR asserted holds the processor in its boot ROM; released, it runs
  DtrRts,  // DTR asserted holds it in reset; on release it starts the boot ROM when RTS is asserted
};

struct Identification {
  std::string model = "SIM CPU";
  std::string family = "SIMFAM";
  uint16_t identCode = 0x0101;
  std::array<uint16_t, 4> toolVersion{1, 2, 0, 15};
  uint16_t vendorId = 1;
  uint16_t projectNumber = 12;
  uint16_t projectVersion = 3;
  uint16_t projectRevision = 7;
  uint16_t projectLetters = 27;
  uint16_t projectCheck = 41;
  uint16_t firmwareCode = 500;
  uint16_t firmwareVersion = 2;
  uint16_t firmwareRevision = 4;
  uint16_t firmwareBuild = 1234;
  uint16_t hardwareCode = 80;
  uint16_t hardwareVersion = 1;
  uint16_t hardwareRevision = 0;
  uint16_t serialNumber = 4711;
  uint16_t testResult = 1;
  uint16_t protectionFlag = 0;
  uint32_t password = 0;
};

// The line settings a state of the controller listens at, as "RATE 8E1": rate, data bits,
// parity (N, O, E, M, S) and stop bits (1, 1.5, 2).
struct LineSettings {
  std::string bootRom = "9600 8N1";     // the boot ROM's rate (BIROMRate)
  std::string kernel = "57600 8N1";     // the RAM kernel's (KernelRate)
  std::string terminal = "921600 8N1";  // the firmware terminal of modes 2 and 3
  std::string identification = "19200 8E1";
  std::string remote = "19200 8E1";  // the remote download's Modbus RTU line
};

// "9600 8n1" as "9600 8N1"; throws ProfileError when it is not a line setting.
std::string parseLineSettings(const std::string& text);

struct Profile {
  std::string name = "SIM";
  int downloadMode = 0;
  uint8_t modbusAddress = 1;
  ProgramLines programLines = ProgramLines::Dtr;
  Identification id;

  // Flash of download modes 0 and 1.
  std::vector<Flash::Range> flash{{0x10000, 0x18000}};
  uint8_t flashFill = 0xFF;
  uint8_t transferUnit = 140;  // what the mode-0 kernel reports as its transfer unit
  uint32_t eraseMs = 100;

  // Firmware terminal of download modes 2 and 3.
  std::string banner = "\r\nKelm terminal\r\n>";
  std::string report;  // text of "1:\info.txt"; empty: one is written after each update
  uint32_t ackGapMs = 20;          // a pause this long ends a block: acknowledge what came
  uint32_t fileEndIdleMs = 1000;   // a pause this long ends a file (the host never sends its size)
  uint32_t programMs = 300;        // from the end of a file to its status letter or log
  uint32_t restartMs = 2000;       // the restart after an update
  uint32_t logDelayMs = 300;       // from the port's reopening to the first log line
  uint32_t formatMs = 200;
  // The verdicts on a transfer when no fault switch says otherwise: a product that refuses
  // every image (bad hardware, say) is played from its profile alone.
  char statusLetter = 'P';  // mode 2, after "file transfer closed"
  uint8_t resultCode = 0;   // mode 3, after "Program END"
  // The verdicts on a file that failed on the way (a block refused, the port closed before its
  // end): the image is dropped and the controller keeps what it had.
  char failureLetter = 'C';  // CRC Error
  uint8_t failureCode = 8;   // bad file type [BIN]

  // Remote register window.
  uint16_t unlockValue = 0x6B1E;
  uint16_t rebootValue = 0x4A51;  // unconfirmed reading of the reboot command value
  uint16_t deviceStatus = 0;
  uint32_t resultDelayMs = 500;
  uint32_t rebootMs = 1000;
  uint16_t remoteResult = 1;  // what the result register shows once a transfer is checked

  // Images the controller holds when it starts.
  bVect program;
  bVect pages;

  LineSettings line;

  // Parsers resynchronise after this much silence inside a frame.
  uint32_t interByteTimeoutMs = 100;
};

// Whether the product restarts after a download, which restartMs times: the terminal of download
// modes 2 and 3 programs itself from what it took and starts again; the boot ROM and kernel of
// modes 0 and 1 run on until the host lets them go.
bool restartsAfterDownload(const Profile& profile);

// Reads a profile file; relative image paths are taken from the profile's folder.
Profile loadProfile(const std::string& path);
Profile parseProfile(const std::string& text, const std::string& baseFolder);

}  // namespace ctrlsim
