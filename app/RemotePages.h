#pragma once
// The rules of the remote connection pages without the window: the register-count clamp, the
// line settings copied between pre- and post-download, the project file's extension by download
// target, the file dialog's filter, and the reboot hold-off that keeps the reboot button
// disabled for more than 45 s after an unlock command.
#include <cstdint>
#include <optional>

#include "framework/Str.h"

// edtNumRegister_RemDwlExit: "100" for a count above 100 or not above 0, the text itself for 1
// to 100; nothing when the text is no number (the window leaves it and reports the failure).
std::optional<Varnu::Str> clampRegisterCount(const Varnu::Str& text);

// One side of the RTU page's line settings; the copy buttons assign one side to the other.
struct RtuLineSettings {
  Varnu::Str address;  // edtPreAddress_RemDwl / edtPostAddress_RemDwl
  int baudIndex = 3;   // item indexes; pre and post combos have the same items
  int parityIndex = 2;
  int stopBitsIndex = 0;
};

// The change-file-extension rule: the part from the last '.' of the file name is replaced, a name
// without one gets the extension appended, an empty path becomes the extension.
Varnu::Str changeFileExt(const Varnu::Str& path, const Varnu::Str& extension);

// cbDownload_RemDwlChange: target 2 ("Only TVXE") hides cbAutoUnlock_RemDwl and gives the file
// ".tvxe"; targets 0 and 1 show it and give ".tvxb".
struct DownloadTargetChange {
  bool autoUnlockVisible = true;
  Varnu::Str binaryFile;  // edtBinaryFile_RemDwl
};
DownloadTargetChange cbDownload_RemDwlChange(int target, const Varnu::Str& binaryFile);

// The filter OpenDialog_RemDwl gets at every click.
Varnu::Str remoteFileFilter(int target);

// The reboot hold-off on the program clock (milliseconds of platform/Clock.h). A remote start
// arms it; the status poll starts it when it first sees the unlock command sent; the 100 ms
// timer then keeps the reboot button disabled until more than 45 s have passed.
class RebootHoldOff {
 public:
  static constexpr uint64_t kHoldMs = 45000;

  // The remote start (which also clears the status block's remoteUnlockSent).
  void arm();
  bool armed() const { return armed_; }
  // The poll's hand-over: true (start TimerShowReboot) the first time the unlock command is seen
  // sent after the start armed the hold-off.
  bool pollSaw(bool unlockSent, uint64_t nowMs);

  struct Tick {
    bool rebootButtonEnabled = false;
    bool setRebootEnabled = false;  // remoteRebootEnabled in the status block
    bool stopTimer = false;
  };
  // One tick of TimerShowReboot. While the hold-off is armed but not yet started by the poll the
  // unlock flag is not looked at, so a tick that sees it first cannot skip the 45 s.
  Tick tick(bool unlockSent, uint64_t nowMs) const;

 private:
  bool armed_ = false;
  uint64_t startMs_ = 0;
};
