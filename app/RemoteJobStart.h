#pragma once
// The start of a remote job, without the window: the remote parameter map, the constructor's
// thirteen arguments, the opening lines of the job log, the images of a download, and the
// status-block flags a start clears. Every numeric field of both remote pages is converted
// strictly at every start; a text that is no number refuses the start with an error naming the
// field's settings key and the text. The window applies the outcome: a job request puts it into
// its busy state and constructs the job, a refusal is shown.
#include <array>
#include <functional>
#include <optional>

#include "app/RemotePages.h"
#include "app/SentFiles.h"
#include "app/StartOutcome.h"
#include "catalogue/Catalogue.h"
#include "framework/Str.h"
#include "framework/bVect.h"

// One side of the TCP page: the four address fields, the port and the unit id, as typed.
struct TcpSettings {
  std::array<Varnu::Str, 4> ipFields{Varnu::Str(u"192"), Varnu::Str(u"168"), Varnu::Str(u"0"), Varnu::Str(u"1")};
  Varnu::Str port = u"502";
  Varnu::Str uid = u"1";
};

// The window's remote controls at the moment of the start.
struct RemoteStartRequest {
  int operation = 0;       // 0 download, 1 project information, 2 device status, 3 unlock, 4 reboot, 5 device information
  int connectionKind = 0;  // 0 Modbus RTU, 1 Modbus TCP
  Varnu::Str executablePath;  // the job log is this path + "_RemoteDownload.log"
  Varnu::Str comPortText;     // cmbCOM_RemDwl
  RtuLineSettings pre{u"1", 3, 2, 0};
  RtuLineSettings post{u"1", 3, 2, 0};
  TcpSettings tcpPre;
  TcpSettings tcpPost;
  Varnu::Str numRegister = u"100";  // edtNumRegister_RemDwl
  Varnu::Str numRetry = u"3";       // edtNumRetry_RemDwl
  bool autoUnlock = true;           // cbAutoUnlock_RemDwl
  bool saveLog = true;              // cbSaveLog_RemDwl
  int downloadTarget = 0;           // cbDownload_RemDwl: 0 program and pages, 1 program, 2 pages
  Varnu::Str binaryFile;            // edtBinaryFile_RemDwl
};

struct RemoteStartServices {
  std::function<void()> saveSettings;  // may throw
  FileReader readFile;
};

// The remote job's constructor arguments, in their order.
struct RemoteJobRequest {
  int connectionKind = 0;
  Varnu::Str comPort;  // upper case
  int address = 0;     // the RTU address, or the TCP page's unit id for Modbus TCP
  int baudRate = 0;
  int parity = 0;      // 0 none, 1 odd, 2 even
  int stopBits = 0;    // 0 one, 1 two
  Varnu::Str ipAddress;
  int tcpPort = 0;
  bVect programImage;
  bVect pagesImage;
  JobParameters parameters;
  int operation = 0;
  int target = 0;
};

// What the window changes beside its busy state: jobConnection is 2 for RTU and 3 for TCP.
struct RemoteStart {
  StartOutcome<RemoteJobRequest> outcome;
  bool hideSelectedFile = false;             // lblCaptionSelectedFile and lblSelectedFile
  std::optional<Varnu::Str> deviceDataLabel;   // lblDeviceData_RemDwl
  std::optional<Varnu::Str> deviceStatusLabel; // lblDeviceStatus_RemDwl
};

// Also writes the remote status block's flags as a start does: remoteUnlockSent cleared always,
// remoteUnlockEnabled for a download or a device-status request, remoteRebootEnabled for a
// download or an unlock, and the project and device texts for a download.
RemoteStart startRemoteDwlOp(const ProductList& products, const RemoteStartRequest& request,
                             const RemoteStartServices& services);

// The four fields joined with '.', as typed.
Varnu::Str getRemoteIpAddress(const TcpSettings& fields);

// The items of the baud-rate combos.
inline constexpr std::array<const char16_t*, 10> kBaudItems{u"1200",  u"2400",  u"4800",  u"9600",  u"19200",
                                                            u"28800", u"38400", u"57600", u"76800", u"115200"};
