#include "app/CommandLine.h"

#include <algorithm>

#include "app/ComboItems.h"
#include "app/CommandLineTexts.h"
#include "app/FileChecks.h"
#include "app/ResultFile.h"
#include "app/WindowTexts.h"
#include "framework/UserDialogs.h"
#include "platform/Registry.h"
#include "platform/Utf8.h"
#include "platform/serial/PortMap.h"

using Varnu::Str;
using enum CommandLineText;

namespace {

constexpr std::size_t kLeastArguments = 4;
// Where the display switch and the result-file suffix are read, and the one line length at which
// the suffix counts.
constexpr std::size_t kDisplaySwitchIndex = 4;
constexpr std::size_t kSuffixIndex = 5;
constexpr std::size_t kArgumentsWithSuffix = 6;

// Only ASCII letters change, whatever the system's case mapping would do with others.
Str asciiUpper(Str text) {
  for (char16_t& unit : text)
    if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - u'a' + u'A');
  return text;
}

Str asciiLower(Str text) {
  for (char16_t& unit : text)
    if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
  return text;
}

Str portArgument(const Str& argument) {
  const Str port = asciiUpper(argument);
  return port.find(u"COM") == Str::npos ? Str(u"COM") + port : port;
}

// Any other word would program the controller too: a mistyped "-upload", or a "-u" meant as an
// upload, must not overwrite it.
std::optional<Action> actionOf(const Str& word) {
  const Str action = asciiLower(word);
  if (action == u"-d") return Action::download;
  if (action == u"-de") return Action::downloadPages;
  if (action == u"-dw") return Action::downloadWeb;
  return std::nullopt;
}

bool startsWithSuffixSwitch(const Str& argument) {
  return argument.size() >= 2 && argument[0] == u'-' && (argument[1] == u's' || argument[1] == u'S');
}

Str quoted(const Str& text) { return Str(u"\"") + text + "\""; }

// The switches that show the result to somebody: a window, or a dialog.
bool showsResult(const Str& display) { return display == u"-v" || display == u"-vm"; }

bool isDisplaySwitch(const Str& word) { return showsResult(word) || word == u"-prod"; }

// Any other fifth word is refused: a mistyped "-prod" would run without its result file.
bool hasUnknownDisplaySwitch(const Arguments& arguments) {
  return arguments.size() > kDisplaySwitchIndex && !isDisplaySwitch(arguments[kDisplaySwitchIndex]);
}

bool readAsSuffix(const Arguments& arguments, std::size_t index) {
  return index == kSuffixIndex && arguments.size() == kArgumentsWithSuffix &&
         arguments[kDisplaySwitchIndex] == u"-prod" && startsWithSuffixSwitch(arguments[index]);
}

// The run goes on without the word; a script that meant it must hear what it loses.
std::optional<Str> unreadSwitch(const Arguments& arguments, std::size_t index) {
  const Str& word = arguments[index];
  const Str lower = asciiLower(word);
  const bool resultFileRun = arguments[kDisplaySwitchIndex] == u"-prod";
  if (isDisplaySwitch(lower)) {
    Str warning = quoted(word) + " is ignored: " + lower + " is read only as the fifth argument, in small letters";
    if (lower == u"-prod" && !resultFileRun) warning += ": no result file is written";
    return warning;
  }
  if (startsWithSuffixSwitch(word) && !readAsSuffix(arguments, index)) {
    Str warning = quoted(word) + " is ignored: -s<suffix> is read only as the sixth and last argument, after -prod";
    if (resultFileRun) warning = warning + ": the result file is " + resultFileName(Str());
    return warning;
  }
  return std::nullopt;
}

// A path as a script or a shortcut may hand it over, with its double quotes taken out.
Str withoutQuotes(const Str& path) {
  Str unquoted = path;
  std::erase(unquoted, u'"');
  return unquoted;
}

Str programFileRefusal(const Str& path) {
  const Str unquoted = withoutQuotes(path);
  if (unquoted.empty()) return commandLineText(STR_MSG_CMDLINE_NO_PROGRAM_FILE);
  if (!fileExists(unquoted)) return commandLineText(STR_MSG_CMDLINE_PROGRAM_FILE_MISSING, quoted(unquoted));
  return commandLineText(STR_MSG_CMDLINE_PROGRAM_FILE_EXTENSION, quoted(unquoted));
}

// A Linux user names the device, as flashing tools on Linux take it; the job runs on the name
// the port map gives that device.
bool isDevicePath(const Str& argument) { return argument.rfind(u"/dev/", 0) == 0; }

std::optional<Str> deviceComName(CommandLineChoice& choice, const Str& path) {
  using platform::serial::DeviceNaming;
  const platform::serial::DeviceComName device =
      platform::serial::comNameOfDevice(path.toUtf8(), platform::Registry::load());
  switch (device.naming) {
    case DeviceNaming::named:
      return Str(platform::utf8ToUtf16(device.comName));
    case DeviceNaming::missing:
      choice.refusal = commandLineText(STR_MSG_CMDLINE_PORT_DEVICE_MISSING, quoted(path));
      break;
    case DeviceNaming::notSerialDevice:
      choice.refusal = commandLineText(STR_MSG_CMDLINE_PORT_NOT_SERIAL_DEVICE, quoted(path));
      break;
    case DeviceNaming::unnamed:
      choice.refusal = commandLineText(STR_MSG_CMDLINE_PORT_WITHOUT_COM_NAME, quoted(path));
      break;
  }
  return std::nullopt;
}

bool choosePort(CommandLineChoice& choice, const Product& product, const Str& argument,
                const std::vector<Str>& comPortItems) {
  const int mode = product.processor.downloadMode;
  if (mode == 2 || mode == 3) return true;
  const std::optional<Str> port = isDevicePath(argument) ? deviceComName(choice, argument) : portArgument(argument);
  if (!port) return false;
  const int index = findItemIgnoringCase(comPortItems, *port);
  if (index < 0) {
    choice.refusal = commandLineText(STR_MSG_CMDLINE_PORT_NOT_IN_LIST, quoted(*port));
    return false;
  }
  choice.portIndex = index;
  return true;
}

bool chooseFile(CommandLineChoice& choice, const Str& path) {
  if (choice.action == Action::downloadWeb) {
    choice.webSiteDir = path;
    if (folderExists(path)) return true;
    choice.refusal = commandLineText(STR_MSG_CMDLINE_WEB_SITE_FOLDER_MISSING, quoted(path));
    return false;
  }
  choice.programFile = setBinaryFileFromPath(false, path);
  if (!choice.programFile) choice.refusal = programFileRefusal(path);
  return choice.programFile.has_value();
}

}  // namespace

CommandLineChoice parseCommandLine(const Arguments& arguments, const ProductList& productList,
                                   const std::vector<Str>& comPortItems) {
  CommandLineChoice choice;
  if (arguments.size() < kLeastArguments) return choice;
  choice.read = true;
  const std::optional<Action> action = actionOf(arguments[3]);
  if (!action) {
    choice.refusal = commandLineText(STR_MSG_CMDLINE_UNKNOWN_ACTION, quoted(arguments[3]));
    return choice;
  }
  choice.action = *action;
  choice.webAllFiles = choice.action == Action::downloadWeb;
  if (hasUnknownDisplaySwitch(arguments)) {
    choice.refusal = commandLineText(STR_MSG_CMDLINE_UNKNOWN_DISPLAY_SWITCH, quoted(arguments[kDisplaySwitchIndex]));
    return choice;
  }
  const int productIndex = findItemIgnoringCase(productList.comboItems, asciiUpper(arguments[0]));
  if (productIndex < 0) {
    choice.refusal = commandLineText(STR_MSG_CMDLINE_UNKNOWN_PRODUCT, quoted(arguments[0]));
    return choice;
  }
  choice.productIndex = productIndex;
  const Product product = findProduct(productList.products, productList.comboItems[productIndex]);
  if (!choosePort(choice, product, arguments[1], comPortItems)) return choice;
  choice.accepted = chooseFile(choice, arguments[2]);
  return choice;
}

UnattendedStart unattendedStart(const Arguments& arguments, Action action) {
  UnattendedStart start;
  start.operation = action == Action::downloadPages ? 2 : action == Action::downloadWeb ? 3 : 0;
  if (arguments.size() < 5) {
    start.hideWindow = true;
    return start;
  }
  const Str& display = arguments[kDisplaySwitchIndex];
  if (showsResult(display)) {
    start.showWindow = true;
    start.resultDialog = display == u"-vm";
    start.compactLayout = true;
  } else if (display == u"-prod") {
    start.showWindow = true;
    start.resultFile = true;
    start.compactLayout = true;
    start.resultFileSuffix = prodResultSuffix(arguments).value_or(Str());
  }
  return start;
}

std::vector<Str> unreadSwitches(const Arguments& arguments) {
  std::vector<Str> warnings;
  for (std::size_t index = kSuffixIndex; index < arguments.size(); ++index)
    if (const std::optional<Str> warning = unreadSwitch(arguments, index)) warnings.push_back(*warning);
  return warnings;
}

Str commandLineUsage() {
  return Str(u"Usage: kestra \"<product>\" <COMn | /dev/device> <program file | web-site folder> -d | -de | -dw "
             u"[-v | -vm | -prod [-s<suffix>]]");
}

bool asksForHelp(const Arguments& arguments) {
  return arguments.size() == 1 && (arguments[0] == u"--help" || arguments[0] == u"-h");
}

Str tooFewArgumentsRefusal() {
  return commandLineText(STR_MSG_CMDLINE_TOO_FEW_ARGUMENTS);
}

Str noJobWithoutDisplayRefusal() { return commandLineText(STR_MSG_CMDLINE_NO_DISPLAY_NO_JOB); }

// Nobody could close the window or the dialog: the run would never end.
Str shownWindowWithoutDisplayRefusal(const Arguments& arguments) {
  if (arguments.size() <= kDisplaySwitchIndex) return {};
  const Str& display = arguments[kDisplaySwitchIndex];
  if (!showsResult(display)) return {};
  return commandLineText(display == u"-v" ? STR_MSG_CMDLINE_WINDOW_WITHOUT_DISPLAY : STR_MSG_CMDLINE_DIALOG_WITHOUT_DISPLAY,
                         quoted(display));
}

std::optional<Str> prodResultSuffix(const Arguments& arguments) {
  const auto prod = std::find(arguments.begin(), arguments.end(), Str(u"-prod"));
  if (prod == arguments.end()) return std::nullopt;
  const auto next = prod + 1;
  if (next == arguments.end() || next + 1 != arguments.end() || !startsWithSuffixSwitch(*next)) return Str();
  return Str(next->substr(2));
}

std::optional<Str> setBinaryFileFromPath(bool showError, const Str& path) {
  const Str unquoted = withoutQuotes(path);
  if (unquoted.empty() || !fileExists(unquoted)) return std::nullopt;
  const Str extension = extensionOf(unquoted);
  if (extension == u".bin" || extension == u".tvxb" || extension == u".shr") return unquoted;
  if (showError) Varnu::showError(STR_MSG_UNKNOWN_FORMAT_FILE + "!");
  return std::nullopt;
}

std::vector<Str> staleResultFileNames(const Arguments& arguments) {
  std::vector<Str> names{resultFileName(Str())};
  const std::optional<Str> suffix = prodResultSuffix(arguments);
  if (suffix && !suffix->empty()) names.push_back(resultFileName(*suffix));
  return names;
}

void deleteStaleResultFiles(const Str& exeDir, const Arguments& arguments) {
  for (const Str& name : staleResultFileNames(arguments)) deleteFile(exeDir + name);
}
