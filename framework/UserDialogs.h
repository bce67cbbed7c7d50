#pragma once
// Every box the system shows goes through one UserDialogs object: the Qt window installs one that
// carries calls to the GUI thread; the command line and the tests use the headless one or a
// recording double.
#include <optional>
#include <vector>

#include "framework/Str.h"

namespace Varnu {

// The serial port selection dialog: its fixed texts and the ports found present.
struct PortChoice {
  Str caption;
  Str firstLine;
  Str secondLine;
  Str okButton;
  Str cancelButton;
  std::vector<Str> ports;
};

class UserDialogs {
 public:
  virtual ~UserDialogs() = default;
  virtual void infoBox(const Str& text) = 0;      // title "Info", no icon
  virtual void information(const Str& text) = 0;  // title "Information"
  virtual void error(const Str& text) = 0;        // title "Error"
  virtual void warning(const Str& text) = 0;      // title "Warning"
  // The port chosen in the port selection dialog, or nothing when it was cancelled. Nobody can
  // choose without a display, so the default cancels.
  virtual std::optional<Str> choosePort(const PortChoice&) { return std::nullopt; }
};

// The installed dialogs (the headless ones until something else is installed).
UserDialogs& userDialogs();
// nullptr restores the headless dialogs.
void setUserDialogs(UserDialogs* dialogs);

void showInfoBox(const Str& text);
void showInformation(const Str& text);
void showError(const Str& text);
void showWarning(const Str& text);

}  // namespace Varnu
