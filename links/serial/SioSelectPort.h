#pragma once
// The port selection dialog the component shows when no port number is set, and the probe that
// tells whether a port is present. The dialog is a UserDialogs call, so a job thread can show it
// through the GUI thread; without a display it is cancelled.
#include <cstdint>
#include <vector>

#include "framework/Str.h"

constexpr int mrOk = 1;
constexpr int mrAbort = 3;

// Probe with a temporary dispatcher rather than direct calls; probe without opening the port,
// so that ports held by other programs still count. Nothing in the system changes them.
extern bool ProbeThroughDispatcher;
extern bool CountPortsInUse;

// The device name the dispatcher opens for COM n: \\.\COMn.
Varnu::Str ComDeviceName(uint16_t n);

// Whether COM n is present; never raises.
bool ProbeComPort(uint16_t n);

class TComSelectForm {
 public:
  // Lists the ports COM1 to COM50 that the probe finds and selects the first.
  void FormCreate();
  // mrOk when a port was chosen, else mrAbort.
  int ShowModal();
  Varnu::Str SelectedCom() const;
  // The selected item's number ("COM12" gives 12); 0 without a selection.
  uint16_t SelectedComNum() const;
  const std::vector<Varnu::Str>& Items() const { return items_; }

 private:
  std::vector<Varnu::Str> items_;
  int selected_ = -1;
};
