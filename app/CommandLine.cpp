#include "app/CommandLine.h"

#include <algorithm>

#include "app/ComboItems.h"
#include "app/CommandLineTexts.h"
#include "app/FileChecks.h"
#include "app/ResultFile.h"
#include "app/WindowTexts.h"
#include "framework/UserDialogs.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/ShownName.h"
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

// The port map names every port "COMn"; "n" alone means "COMn" as it always did.
std::optional<Str> comNameOf(const Str& argument) {
  const Str upper = asciiUpper(argument);
  const Str name = upper.rfind(u"COM", 0) == 0 ? upper : Str(u"COM") + upper;
  const bool numbered = name.size() > 3 && std::all_of(name.begin() + 3, name.end(), [](char16_t unit) {
    return unit >= u'0' && unit <= u'9';
  });
  if (!numbered) return std::nullopt;
  return name;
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

// A word of the line echoed in a refusal, by the one rule for names: a control character or a
// byte that is not UTF-8 as \xNN, so that the refusal stays one line that shows what was typed.
Str quoted(const Str& word) { return Str(u"\"") + Str(platform::shownName(word)) + "\""; }

// The switches that show the result to somebody: a window, or a dialog.
bool showsResult(const Str& display) { return display == u"-v" || display == u"-vm"; }

bool isDisplaySwitch(const Str& word) { return showsResult(word) || word == u"-prod"; }

// Any other fifth word is refused: a mistyped "-prod" would run without its result file.
bool hasUnknownDisplaySwitch(const Arguments& arguments) {
  return arguments.size() > kDisplaySwitchIndex && !isDisplaySwitch(arguments[kDisplaySwitchIndex]);
}

// Past the display switch the line holds only the suffix of "-prod": any other word there was
// meant for something the run would not do.
std::optional<Str> wordsPastTheEndRefusal(const Arguments& arguments) {
  if (arguments.size() <= kSuffixIndex) return std::nullopt;
  const bool resultFileRun = arguments[kDisplaySwitchIndex] == u"-prod";
  if (resultFileRun && !startsWithSuffixSwitch(arguments[kSuffixIndex]))
    return commandLineText(STR_MSG_CMDLINE_NOT_A_SUFFIX, quoted(arguments[kSuffixIndex]));
  const std::size_t firstPastTheEnd = resultFileRun ? kArgumentsWithSuffix : kSuffixIndex;
  if (arguments.size() > firstPastTheEnd)
    return commandLineText(STR_MSG_CMDLINE_PAST_THE_LAST_WORD, quoted(arguments[firstPastTheEnd]));
  return std::nullopt;
}

std::optional<Str> suffixRefusal(const Str& word) {
  switch (resultSuffixFault(std::u16string_view(word).substr(2))) {
    case SuffixFault::none:
      return std::nullopt;
    case SuffixFault::pathOrControl:
      return commandLineText(STR_MSG_CMDLINE_SUFFIX_PATH_OR_CONTROL, quoted(word));
    case SuffixFault::tooLong:
      return commandLineText(STR_MSG_CMDLINE_SUFFIX_TOO_LONG, quoted(word));
  }
  return std::nullopt;
}

// The words after the action, each against what its place may hold.
std::optional<Str> switchesRefusal(const Arguments& arguments) {
  if (hasUnknownDisplaySwitch(arguments))
    return commandLineText(STR_MSG_CMDLINE_UNKNOWN_DISPLAY_SWITCH, quoted(arguments[kDisplaySwitchIndex]));
  if (std::optional<Str> refusal = wordsPastTheEndRefusal(arguments)) return refusal;
  if (arguments.size() == kArgumentsWithSuffix) return suffixRefusal(arguments[kSuffixIndex]);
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
  if (!pathExists(unquoted)) return commandLineText(STR_MSG_CMDLINE_PROGRAM_FILE_MISSING, quoted(unquoted));
  return commandLineText(STR_MSG_CMDLINE_PROGRAM_FILE_EXTENSION, quoted(unquoted));
}

// A Linux user names the device, as flashing tools on Linux take it; the job runs on the name
// the port map gives that device.
bool isDevicePath(const Str& argument) { return argument.rfind(u"/dev/", 0) == 0; }

std::optional<Str> deviceComName(CommandLineChoice& choice, const Str& path) {
  using platform::serial::DeviceNaming;
  const platform::serial::DeviceComName device =
      platform::serial::comNameOfDevice(platform::toNativePath(path), platform::Registry::load());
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

// Echoed as typed: "" or a path without /dev/ are not ports, whatever name they would make.
std::optional<Str> typedComName(CommandLineChoice& choice, const Str& argument) {
  const std::optional<Str> name = comNameOf(argument);
  if (!name) choice.refusal = commandLineText(STR_MSG_CMDLINE_PORT_NOT_A_NAME, quoted(argument));
  return name;
}

bool choosePort(CommandLineChoice& choice, const Product& product, const Str& argument,
                const std::vector<Str>& comPortItems) {
  const int mode = product.processor.downloadMode;
  if (mode == 2 || mode == 3) return true;
  const std::optional<Str> port =
      isDevicePath(argument) ? deviceComName(choice, argument) : typedComName(choice, argument);
  if (!port) return false;
  const int index = findItemIgnoringCase(comPortItems, *port);
  if (index < 0) {
    // A typed word is echoed as typed ("05" was never "COM05" to the user); a device by the COM
    // name the port map gave it, the name the list lacks.
    choice.refusal = commandLineText(STR_MSG_CMDLINE_PORT_NOT_IN_LIST, quoted(isDevicePath(argument) ? *port : argument));
    return false;
  }
  choice.portIndex = index;
  return true;
}

bool chooseFile(CommandLineChoice& choice, const Str& path) {
  if (choice.action == Action::downloadWeb) {
    choice.webSiteDir = path;
    // Something there that is no folder is named by the start, saying what it is.
    if (pathExists(path)) return true;
    choice.refusal = commandLineText(STR_MSG_CMDLINE_WEB_SITE_FOLDER_MISSING, quoted(path));
    return false;
  }
  choice.programFile = setBinaryFileFromPath(false, path);
  if (!choice.programFile) choice.refusal = programFileRefusal(path);
  return choice.programFile.has_value();
}

ArgumentTexts argumentTexts(const Arguments& arguments) { return {arguments.begin(), arguments.end()}; }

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
  if (const std::optional<Str> refusal = switchesRefusal(arguments)) {
    choice.refusal = *refusal;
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
  return ::prodResultSuffix(argumentTexts(arguments));
}

std::optional<Str> setBinaryFileFromPath(bool showError, const Str& path) {
  const Str unquoted = withoutQuotes(path);
  if (unquoted.empty() || !pathExists(unquoted)) return std::nullopt;
  const Str extension = extensionOf(unquoted);
  if (extension == u".bin" || extension == u".tvxb" || extension == u".shr") return unquoted;
  if (showError) Varnu::showError(STR_MSG_UNKNOWN_FORMAT_FILE + "!");
  return std::nullopt;
}

std::vector<Str> staleResultFileNames(const Arguments& arguments) {
  const std::vector<std::u16string> names = ::staleResultFileNames(argumentTexts(arguments));
  return {names.begin(), names.end()};
}

void deleteStaleResultFiles(const Str& exeDir, const Arguments& arguments) {
  for (const Str& name : staleResultFileNames(arguments)) deleteFile(exeDir + name);
}
