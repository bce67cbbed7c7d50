/*
 * Probes serial port numbers and offers the ones found in a choice dialog. FormCreate must run
 * first, since it fills the list that ShowModal passes to the dialog; ShowModal then turns the
 * chosen text back into an index, which SelectedCom and SelectedComNum read. Two global flags
 * choose how ProbeComPort looks for a port.
 */
#include "links/serial/SioSelectPort.h"

#include <algorithm>

#include "framework/UserDialogs.h"
#include "links/serial/SioLinuxDispatcher.h"

using Varnu::Str;

bool ProbeThroughDispatcher = true;
bool CountPortsInUse = true;

namespace {

constexpr uint16_t kLastProbedPort = 50;
constexpr uint32_t kProbeQueueSize = 64;

bool openAndClose(const std::string& comName) {
  std::shared_ptr<platform::serial::SerialDevice> device;
  TSioDeviceBackend backend = SystemSerialBackend();
  if (backend.Open(comName, TSioOpenRequest{}, device) != 0 || !device) return false;
  device->close();
  return true;
}

}  // namespace

Str ComDeviceName(uint16_t n) { return Str("\\\\.\\COM") << static_cast<unsigned>(n); }

bool ProbeComPort(uint16_t n) {
  // COM numbers start at 1, so 0 is refused without touching the system.
  if (n == 0) return false;
  Str name = ComDeviceName(n);
  if (ProbeThroughDispatcher) {
    TSioLinuxDispatcher probe(nullptr);
    if (CountPortsInUse) return probe.CheckPort(name);
    if (probe.OpenCom(name, kProbeQueueSize, kProbeQueueSize) < 0) return false;
    probe.CloseCom();
    return true;
  }
  std::string comName = "COM" + std::to_string(n);
  if (CountPortsInUse) return SystemSerialBackend().Exists(comName);
  return openAndClose(comName);
}

void TComSelectForm::FormCreate() {
  items_.clear();
  for (uint16_t n = 1; n <= kLastProbedPort; ++n)
    if (ProbeComPort(n)) items_.push_back(Str("COM") << static_cast<unsigned>(n));
  selected_ = items_.empty() ? -1 : 0;
}

int TComSelectForm::ShowModal() {
  Varnu::PortChoice dialog{Str("Select Port"),
                           Str("The configured serial port is not valid."),
                           Str("Please choose another port."),
                           Str("OK"),
                           Str("Cancel"),
                           items_};
  std::optional<Str> chosen = Varnu::userDialogs().choosePort(dialog);
  // Cancelling leaves selected_ as FormCreate set it, so the first port stays selected; callers
  // must go by the result.
  if (!chosen) return mrAbort;
  auto found = std::find(items_.begin(), items_.end(), *chosen);
  selected_ = found == items_.end() ? -1 : static_cast<int>(found - items_.begin());
  return mrOk;
}

Str TComSelectForm::SelectedCom() const { return selected_ < 0 ? Str() : items_[static_cast<size_t>(selected_)]; }

uint16_t TComSelectForm::SelectedComNum() const {
  Str text = SelectedCom();
  // Without a selection the text is empty, and the size test keeps substr from being asked for a
  // position past the end.
  return text.size() > 3 ? static_cast<uint16_t>(Str(text.substr(3)).toInt()) : 0;
}
