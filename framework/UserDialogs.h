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

// A file-open dialog: filter "description|pattern|description|pattern...", the 1-based index of
// the filter shown first, the folder it opens in and the name it proposes. The chosen file's
// folder must exist; the file itself need not (an upload names a new file this way).
struct FileRequest {
  Str title;
  Str filter;
  int filterIndex = 1;
  Str initialFolder;
  Str fileName;
};

struct FileChoice {
  Str path;
  int filterIndex = 1;  // the filter in use when the user confirmed
};

class UserDialogs {
 public:
  virtual ~UserDialogs() = default;
  virtual void infoBox(const Str& text) = 0;      // title "Info", no icon
  virtual void information(const Str& text) = 0;  // title "Information"
  virtual void error(const Str& text) = 0;        // title "Error"
  virtual void warning(const Str& text) = 0;      // title "Warning"
  // A warning question with the buttons OK and Cancel; true for OK. Nobody can answer without a
  // display, so the default cancels.
  virtual bool confirmWarning(const Str&) { return false; }
  // The port chosen in the port selection dialog, or nothing when it was cancelled. Nobody can
  // choose without a display, so the default cancels.
  virtual std::optional<Str> choosePort(const PortChoice&) { return std::nullopt; }
  // The remaining dialogs answer as a cancel would when nobody can answer.
  // A question with OK and Cancel: true for OK.
  virtual bool askOkCancel(const Str& caption, const Str& text) {
    (void)caption, (void)text;
    return false;
  }
  // The text typed into an input box, or nothing when it was cancelled.
  virtual std::optional<Str> inputBox(const Str& caption, const Str& prompt, const Str& initial) {
    (void)caption, (void)prompt, (void)initial;
    return std::nullopt;
  }
  virtual std::optional<FileChoice> openFile(const FileRequest&) { return std::nullopt; }
  // The chosen folder, opened on the initial one when it exists; empty when cancelled.
  virtual Str chooseFolder(const Str& title, const Str& initial) {
    (void)title, (void)initial;
    return {};
  }
};

// The installed dialogs (the headless ones until something else is installed).
UserDialogs& userDialogs();
// nullptr restores the headless dialogs.
void setUserDialogs(UserDialogs* dialogs);

void showInfoBox(const Str& text);
void showInformation(const Str& text);
void showError(const Str& text);
void showWarning(const Str& text);
// The text typed into an input box; the default text when it was cancelled or nobody could answer.
Str showInputBox(const Str& caption, const Str& prompt, const Str& defaultText);

}  // namespace Varnu
