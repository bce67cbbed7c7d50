#pragma once
// Every box the system shows goes through one UserDialogs object: the Qt window installs one that
// carries calls to the GUI thread; the command line and the tests use the headless one or a
// recording double.
#include "framework/Str.h"

namespace Varnu {

class UserDialogs {
 public:
  virtual ~UserDialogs() = default;
  virtual void infoBox(const Str& text) = 0;      // title "Info", no icon
  virtual void information(const Str& text) = 0;  // title "Information"
  virtual void error(const Str& text) = 0;        // title "Error"
  virtual void warning(const Str& text) = 0;      // title "Warning"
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
