/*
 * Turns a text such as late-reply=500,on=kernel,skip=2 into a fault switch, judges whether it can
 * ever fire on a given controller and set of lines, and counts its firings while the simulator
 * runs. One table, kNames, drives parsing, help text and that judgement, so a row ties a switch's
 * spelling to its default count and its occasions. Parsing and the judgement leave the list of
 * switches alone. At run time firing and takeAimed pick a switch from the shared list, and fire
 * uses up its skip and times counts, so asking changes what the next ask returns.
 */
#include "tools/ctrlsim/sim/Faults.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <sstream>

namespace ctrlsim {
namespace {

// Where a switch can fire, as bits: the download modes whose controller gives it an occasion, and
// the replies it is taken on. Boot ROM and kernel speak in modes 0 and 1, the terminal in modes 2
// and 3, Modbus in every mode; all but Modbus TCP need the serial line. A terminal ends files in
// both its modes, and types a status letter after them in mode 2 alone.
constexpr unsigned kMode0 = 1, kMode1 = 2, kMode2 = 4, kMode3 = 8;
constexpr unsigned kBootRomModes = kMode0 | kMode1, kTerminalModes = kMode2 | kMode3;
constexpr unsigned kAnyMode = kBootRomModes | kTerminalModes;
// Reply bits and mode bits are separate sets that reuse the same numbers: kMode0 and kBoot are
// both 1. The compiler therefore cannot notice when the first two fields of an Occasions are
// swapped.
constexpr unsigned kBoot = 1, kKernel = 2, kRtu = 4, kTcp = 8, kTerminal = 16;
constexpr unsigned kStatus = 32, kClose = 64;
constexpr unsigned kModbus = kRtu | kTcp;
// The status and close moments are left out on purpose: repliesOf falls back to this set when a
// switch has no on=, and such a switch must not count as aimed at a moment.
constexpr unsigned kEveryReply = kBoot | kKernel | kModbus | kTerminal;
// The terminal's moments that are no reply: a switch counting them is aimed with on= alone.
constexpr unsigned kMoments = kStatus | kClose;

// The conditions neverFires checks a switch against. Rows fill it by position, so the field order
// matters, and a row that gives only four values leaves needsUsb null, meaning that USB is not
// required.
struct Occasions {
  unsigned modes;
  unsigned replies;
  bool aimed;                 // on= limits it; otherwise it fires whatever on= says
  bool needsGeneratedReport;  // a profile whose report is fixed never reports through it
  // Doubles as the condition and as the end of the message: neverFires appends this text after
  // "never fires without --usb: ".
  const char* needsUsb = nullptr;  // why only a controller on USB gives it an occasion
};

// One row of kNames. A new FaultKind needs a row here before it can be parsed, listed in the help
// or passed to entryOf.
struct FaultName {
  const char* name;
  FaultKind kind;
  // Also decides the syntax: parse demands an equals sign when this is set and refuses one when it
  // is null. The help prints it after the name, as in late-reply=MS.
  const char* value;  // what the value means; null when the switch takes none
  // A positive number is used up one firing at a time, -1 fires without limit. A 0 here would make
  // parse reject the switch unless the text gives its own times=.
  int defaultTimes;
  const char* meaning;
  Occasions where;
};

constexpr Occasions kAnyReply{kAnyMode, kEveryReply, true, false};
// Without the TCP bit, a simulator serving Modbus TCP alone leaves this set empty, which
// neverFires reports as the lack of a serial line.
constexpr Occasions kSerialReply{kAnyMode, kEveryReply & ~kTcp, true, false};
constexpr Occasions kRegisterWindow{kAnyMode, kModbus, true, false};
// Same modes and replies as kRegisterWindow, but not aimed, so neverFires does not hold an on=
// against the switch.
constexpr Occasions kAnyRegister{kAnyMode, kModbus, false, false};
constexpr Occasions kMode0Kernel{kMode0, kKernel, true, false};
constexpr Occasions kMode1Kernel{kMode1, kKernel, true, false};
constexpr Occasions kAnyTerminal{kTerminalModes, kTerminal, true, false};
constexpr Occasions kMode2Terminal{kMode2, kTerminal, true, false};
constexpr Occasions kMode3Terminal{kMode3, kTerminal, true, false};

// Switches that set a behaviour fire always; those that break one exchange fire once. A Modbus TCP
// reply carries no CRC, and only RTU frames are withheld. The port that vanishes at a restart (after
// a terminal update or the register window's reboot command) is the serial line.
const FaultName kNames[] = {
    {"drop-reply", FaultKind::DropReply, nullptr, 1, "a reply is not sent", kAnyReply},
    {"corrupt-reply", FaultKind::CorruptReply, nullptr, 1, "a reply's first byte is changed", kAnyReply},
    {"bad-checksum", FaultKind::BadChecksum, nullptr, 1, "a reply carries a wrong checksum or CRC", {kAnyMode, kKernel | kRtu, true, false}},
    {"noise", FaultKind::Noise, nullptr, 1, "stray bytes go out before a reply", kAnyReply},
    {"late-reply", FaultKind::LateReply, "MS", 1, "a reply goes out MS milliseconds late", kAnyReply},
    {"hold-reply", FaultKind::HoldReply, nullptr, 1, "a reply is kept back until SIGUSR1 lets it go", kSerialReply},
    {"not-blank", FaultKind::NotBlank, nullptr, -1, "mode 1: the blank check says not blank, also after erase", kMode1Kernel},
    {"no-end-byte", FaultKind::NoEndByte, nullptr, 1, "mode 1: a read reply lacks its final 0x31", kMode1Kernel},
    {"kernel-status", FaultKind::KernelStatus, "N", -1, "mode 0: erase and write answer status N", kMode0Kernel},
    {"status", FaultKind::StatusLetter, "L", -1, "mode 2: status letter L after a transfer", kMode2Terminal},
    {"result", FaultKind::ResultCode, "N", -1, "mode 3: the log ends with Program END (N)", kMode3Terminal},
    {"nak-block", FaultKind::NakBlock, nullptr, 1, "mode 2 and web files: a block is refused with X", kAnyTerminal},
    {"refuse-unit", FaultKind::RefuseUnit, nullptr, 1,
     "mode 2 and web files: a block's reply refuses its second 64-byte unit (X), the file goes on without it",
     kAnyTerminal},
    {"break-in-file", FaultKind::BreakInFile, nullptr, -1, "a break during a file is a byte of it; the file ends at silence",
     {kTerminalModes, kTerminal, false, false}},
    {"no-close", FaultKind::NoClose, nullptr, 1, "no \"file transfer closed\" after a file", kAnyTerminal},
    {"silent", FaultKind::Silent, nullptr, -1, "the terminal ignores wake-ups (break, CR)", kAnyTerminal},
    {"no-echo", FaultKind::NoEcho, nullptr, 1, "the terminal does not echo a command line", kAnyTerminal},
    {"no-invite", FaultKind::NoInvite, nullptr, 1, "mode 2: no invitation after program or orma", kMode2Terminal},
    {"no-len", FaultKind::NoLen, nullptr, 1, "mode 3: no len= after the image", kMode3Terminal},
    {"wrong-len", FaultKind::WrongLen, nullptr, 1, "mode 3: len= counts one byte less than came", kMode3Terminal},
    {"no-start", FaultKind::NoStart, nullptr, 1, "mode 3: the log lacks Program START", kMode3Terminal},
    {"no-end", FaultKind::NoEnd, nullptr, 1, "mode 3: the log lacks Program END", kMode3Terminal},
    {"no-code", FaultKind::NoCode, nullptr, 1, "mode 3: Program END without its result code", kMode3Terminal},
    {"end-line", FaultKind::EndLine, "TEXT", 1, "mode 3: the log's end line reads TEXT instead of Program END (N)",
     kMode3Terminal},
    {"no-format-ok", FaultKind::NoFormatOk, nullptr, 1, "no \"format ok\" after format 2", kAnyTerminal},
    {"no-size", FaultKind::NoSize, nullptr, 1, "upload: no size line after getApplication T,0", kAnyTerminal},
    {"size-zero", FaultKind::SizeZero, nullptr, 1, "upload: the size line says 0", kAnyTerminal},
    {"short-reply", FaultKind::ShortReply, nullptr, 1, "a reply is cut to its first byte", kAnyReply},
    {"flash-differs", FaultKind::FlashDiffers, nullptr, 1, "mode 1: a block is acknowledged, one bit not programmed", kMode1Kernel},
    {"unchecked-program", FaultKind::UncheckedProgram, nullptr, -1, "mode 1: a block over old contents is acknowledged, keeping both",
     kMode1Kernel},
    {"drop-block-ack", FaultKind::DropBlockAck, nullptr, 1, "mode 1: a programmed block is not acknowledged", kMode1Kernel},
    {"regs-mismatch", FaultKind::RegsMismatch, nullptr, -1, "remote: registers per block read back wrong", kRegisterWindow},
    {"remote-result", FaultKind::RemoteResult, "N", -1, "remote: the result register shows N, not 1", kRegisterWindow},
    {"vanish", FaultKind::Vanish, nullptr, 1, "the port disappears during a restart", {kAnyMode, kTerminal | kRtu, false, false}},
    {"no-update", FaultKind::NoUpdate, nullptr, -1, "the report after an update says NO UPDATE", {kTerminalModes, kTerminal, true, true}},
    {"withhold", FaultKind::Withhold, "REG", -1, "Modbus: reads that touch register REG go unanswered", {kAnyMode, kRtu, false, false}},
    {"mute-register", FaultKind::MuteRegister, "ADDR", 1, "remote: a request for register ADDR goes unanswered", kAnyRegister},
    {"refuse-register", FaultKind::RefuseRegister, "ADDR", 1, "remote: a request for register ADDR gets an exception", kAnyRegister},
    {"device-status", FaultKind::DeviceStatus, "N", -1, "remote: the device-status register shows N", kAnyRegister},
    {"no-family", FaultKind::NoFamily, nullptr, -1, "the hardware-family text reads empty", kAnyRegister},
    {"short-read", FaultKind::ShortRead, "REG", -1, "Modbus: a read starting at REG answers one register fewer", kAnyRegister},
    {"result-late", FaultKind::ResultLate, nullptr, 1, "remote: a result register reads 0 (times=R: the first R reads)", kRegisterWindow},
    {"result-kept", FaultKind::ResultKept, nullptr, -1, "remote: a result stays until the next image is checked", kAnyRegister},
    {"unreadable-drive", FaultKind::UnreadableDrive, nullptr, -1, "--usb: the drive shown at a restart holds no file system",
     {kMode2, kTerminal, false, false, "only a controller on USB shows a drive"}},
    {"close-unseen", FaultKind::CloseUnseen, nullptr, -1, "the terminal does not see the port close: a file ends at its silence",
     {kTerminalModes, kTerminal, false, false}},
    {"report-slow", FaultKind::ReportSlow, nullptr, -1, "the report is typed with pauses of over 2 s between its lines",
     {kTerminalModes, kTerminal, false, false}},
    {"report-late", FaultKind::ReportLate, "MS", 1, "the terminal answers the report command MS milliseconds late",
     {kTerminalModes, kTerminal, false, false}},
    {"renumber", FaultKind::Renumber, nullptr, 1, "--usb: the port comes back from the update's restart under another node",
     {kMode3, kTerminal, false, false, "only a port on USB is numbered anew"}},
    {"twice", FaultKind::Twice, "MS", 1, "a reply goes out again MS milliseconds later", kSerialReply},
    {"data-wait", FaultKind::DataWait, "MS", -1, "mode 1: the kernel waits MS for a block's data, then takes it as commands",
     kMode1Kernel},
    {"wait-from-command", FaultKind::WaitFromCommand, nullptr, -1,
     "mode 1: the wait for a block's data counts from the write command, not the yes", kMode1Kernel},
    {"say", FaultKind::Say, "TEXT", 1,
     "a line TEXT (empty: a blank line) typed before a status letter (on=status) or a reply (on=terminal)",
     {kTerminalModes, kTerminal | kStatus, true, false}},
    {"again", FaultKind::Again, "MS", 1,
     "a file's end (on=close) or a reply (on=terminal) typed again MS ms later, after what came meanwhile",
     {kTerminalModes, kTerminal | kClose, true, false}},
};

// Precondition: the kind has a row in kNames, as the search result is dereferenced without a test
// for the end. Kinds that come out of parse meet this, being taken from the table itself.
const FaultName& entryOf(FaultKind kind) {
  return *std::find_if(std::begin(kNames), std::end(kNames), [kind](const FaultName& entry) { return entry.kind == kind; });
}

// Mode 2 gives 4, which is kMode2. A mode outside 0 to 3 gives no bit at all, which avoids an
// invalid shift and makes neverFires report that no switch fits such a profile.
unsigned modeBit(int downloadMode) { return downloadMode >= 0 && downloadMode <= 3 ? 1u << downloadMode : 0; }

// The channels as on= names them, and the replies each stands for.
struct ChannelName {
  Channel channel;
  const char* name;
  unsigned replies;
};
// Channel::Any has no row, so it cannot be written as on= and channelOf answers null for it. Block
// shares the terminal's bit because a block's reply is a terminal reply. The row order is the
// order in which repliesText lists the alternatives.
const ChannelName kChannels[] = {{Channel::Boot, "boot", kBoot},
                                 {Channel::Kernel, "kernel", kKernel},
                                 {Channel::Modbus, "modbus", kModbus},
                                 {Channel::Terminal, "terminal", kTerminal},
                                 {Channel::Block, "block", kTerminal},
                                 {Channel::Status, "status", kStatus},
                                 {Channel::Close, "close", kClose}};

const ChannelName* channelOf(Channel channel) {
  for (const ChannelName& entry : kChannels)
    if (entry.channel == channel) return &entry;
  return nullptr;
}

// Null from channelOf means the switch has no on=, so it counts as aimed at every reply.
unsigned repliesOf(Channel channel) {
  const ChannelName* entry = channelOf(channel);
  return entry ? entry->replies : kEveryReply;
}

// The replies a controller in this download mode sends on the lines the simulator serves, and the
// terminal's moments.
unsigned repliesSent(int downloadMode, const SimulatorLines& lines) {
  // TCP is independent of the mode, everything else hangs on the serial line. Mode 2 on both lines
  // gives TCP, RTU, terminal, close and status; mode 1 on serial alone gives RTU, boot and kernel.
  unsigned replies = lines.tcp ? kTcp : 0;
  if (!lines.serial) return replies;
  if (modeBit(downloadMode) & kBootRomModes) return replies | kRtu | kBoot | kKernel;
  return replies | kRtu | kTerminal | kClose | (downloadMode == 2 ? kStatus : 0);
}

// "a, b or c"
std::string alternatives(const std::vector<std::string>& names) {
  std::string text;
  // The first name is tested before the last, so a single name comes out bare, without an "or" in
  // front. An empty list gives an empty text.
  for (size_t i = 0; i < names.size(); ++i) text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  return text;
}

// Walks the modes upwards, so kTerminalModes (4 | 8) reads "2 or 3".
std::string modesText(unsigned modes) {
  std::vector<std::string> names;
  for (int mode = 0; mode <= 3; ++mode)
    if (modes & modeBit(mode)) names.push_back(std::to_string(mode));
  return alternatives(names);
}

// "on=kernel or on=modbus" (on=block goes with on=terminal)
std::string repliesText(unsigned replies) {
  // An entry is listed when it shares any bit with the set, so on=modbus appears even if only RTU
  // or only TCP is left in it.
  std::vector<std::string> names;
  for (const ChannelName& entry : kChannels)
    if (entry.channel != Channel::Block && (replies & entry.replies)) names.push_back(std::string("on=") + entry.name);
  return alternatives(names);
}

// Accepts 0 to 1000000. Base 0 lets strtol read 0x10 as 16 and 010 as 8. The test for an empty
// text is needed because strtol then stops at the terminator just as after a good number. A value
// too big for long is clamped by strtol and so fails the upper limit.
int parseCount(const std::string& text, const std::string& spec) {
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || value < 0 || value > 1000000) throw FaultError("bad number in fault " + spec);
  return static_cast<int>(value);
}

// An empty text matches no name, so a bare "on" or "on=" ends in the same error as a misspelt
// channel.
Channel parseChannel(const std::string& text, const std::string& spec) {
  for (const ChannelName& entry : kChannels)
    if (text == entry.name) return entry.channel;
  throw FaultError("on= is boot, kernel, modbus, terminal, block, status or close in fault " + spec);
}

void parseValue(Fault& fault, const std::string& value, const std::string& spec) {
  // The text is kept as it stands, and may be empty. It cannot contain a comma, because parse has
  // already split the spec there.
  if (fault.kind == FaultKind::Say || fault.kind == FaultKind::EndLine) fault.text = value;
  else if (fault.kind == FaultKind::StatusLetter && value.size() == 1) fault.value = value[0];
  else fault.value = parseCount(value, spec);
}

// Whether a switch aimed at one channel fires on a reply of another.
bool aimedAt(Channel aim, Channel reply) {
  // The relation is one-sided: a switch aimed at the terminal also fires on a block's reply, but
  // one aimed at blocks does not fire on other terminal replies. Any on either side matches
  // everything.
  if (aim == Channel::Any || reply == Channel::Any || aim == reply) return true;
  return aim == Channel::Terminal && reply == Channel::Block;
}

}  // namespace

// Reads name[=value] followed by comma-separated options in any order, and throws FaultError on
// the first thing it cannot accept. With late-reply=500,on=kernel,skip=2,times=3 the value is 500,
// the first two kernel replies pass untouched and the third to fifth are late.
Fault Faults::parse(const std::string& spec) {
  std::stringstream parts(spec);
  std::string head;
  std::getline(parts, head, ',');
  size_t equals = head.find('=');
  std::string name = head.substr(0, equals);
  const FaultName* known = nullptr;
  for (const FaultName& entry : kNames)
    if (name == entry.name) known = &entry;
  if (!known) throw FaultError("unknown fault " + name);
  bool needsValue = known->value != nullptr;
  // Only the presence of the equals sign is compared, so "say=" is accepted with an empty text
  // while "say" alone is refused.
  if (needsValue != (equals != std::string::npos))
    throw FaultError(std::string("fault ") + name + (needsValue ? " needs =value" : " takes no value"));
  Fault fault{known->kind};
  // Set before the options are read, so that a times= among them overrides it.
  fault.times = known->defaultTimes;
  if (equals != std::string::npos) parseValue(fault, head.substr(equals + 1), spec);
  std::string option;
  // A single trailing comma yields no further option and is tolerated, whereas two commas in a row
  // give an empty option, which is refused as unknown. When a key is repeated, the last one wins.
  while (std::getline(parts, option, ',')) {
    size_t eq = option.find('=');
    std::string key = option.substr(0, eq);
    std::string value = eq == std::string::npos ? "" : option.substr(eq + 1);
    if (key == "on") fault.channel = parseChannel(value, spec);
    else if (key == "skip") fault.skip = parseCount(value, spec);
    else if (key == "times") fault.times = value == "always" ? -1 : parseCount(value, spec);
    else throw FaultError("unknown option " + key + " in fault " + spec);
  }
  // A count of 0 marks a switch as used up for firing, takeAimed and armed, so it would be dead
  // from the start.
  if (fault.times == 0) throw FaultError("fault " + spec + " never fires: times=0");
  // This only insists that some on= is given. Whether the chosen channel suits the switch is left
  // to neverFires, which knows the controller and its lines.
  if ((known->where.replies & kMoments) && fault.channel == Channel::Any)
    throw FaultError("fault " + name + " needs " + repliesText(known->where.replies));
  return fault;
}

// Returns the reason why the switch can have no occasion, or an empty string when it can have one.
// The tests run from the general to the particular, and the wording of the later ones relies on
// the earlier ones having passed.
std::string Faults::neverFires(const Fault& fault, const Profile& profile, const SimulatorLines& lines) {
  const FaultName& entry = entryOf(fault.kind);
  // Null when no on= was given, and then the name in the messages stays bare. This local hides the
  // function of the same name inside this method.
  const ChannelName* aimedAt = channelOf(fault.channel);
  const std::string name = std::string(entry.name) + (aimedAt ? std::string(",on=") + aimedAt->name : "");
  const std::string mode = std::to_string(profile.downloadMode);
  if (!(entry.where.modes & modeBit(profile.downloadMode)))
    return name + " never fires on " + profile.name + ", a controller of download mode " + mode +
           ": it fires in download mode " + modesText(entry.where.modes) + " only";
  if (entry.where.needsUsb && !lines.usb) return name + " never fires without --usb: " + entry.where.needsUsb;
  if (entry.where.needsGeneratedReport && !profile.report.empty())
    return name + " never fires on " + profile.name + ": the report after an update is the one its profile fixes";
  const unsigned replies = entry.where.replies & repliesSent(profile.downloadMode, lines);
  // Once the mode fits, an empty set can only come from the absence of the serial line: with one,
  // each row of the table keeps at least an RTU, kernel or terminal bit in the modes it allows.
  if (replies == 0) return name + " never fires without a serial line (--pty or --usb)";
  // For example, late-reply,on=boot in mode 3 on serial alone leaves RTU and terminal, which do
  // not include the boot bit, so the message says it fires on=modbus or on=terminal only.
  if (entry.where.aimed && !(replies & repliesOf(fault.channel)))
    return name + " never fires on " + profile.name + " (download mode " + mode + ") as served here: it fires " +
           repliesText(replies) + " only";
  return {};
}

std::string Faults::help() {
  std::string text;
  for (const FaultName& entry : kNames) {
    std::string name = std::string(entry.name) + (entry.value ? std::string("=") + entry.value : "");
    // Pads names to a column of 17: drop-reply has 10 characters and gets 7 spaces. Names of 17 or
    // more still get one space, so their meaning may start further right.
    text += "                         " + name + std::string(name.size() < 17 ? 17 - name.size() : 1, ' ') + entry.meaning + "\n";
  }
  return text;
}

// The first switch in the list that has the right kind, is not used up and suits the channel
// decides alone. Calling this consumes an occasion, so callers must ask once per occasion. The
// pointer leads into the list; its value stays readable even if this was the last firing.
const Fault* Faults::firing(FaultKind kind, Channel channel) {
  for (Fault& fault : faults_) {
    if (fault.kind != kind || fault.times == 0) continue;
    if (!aimedAt(fault.channel, channel)) continue;
    // A switch that is still skipping ends the search too, so a second one of the same kind and
    // channel neither fires nor counts down until the first is used up.
    return fire(fault) ? &fault : nullptr;
  }
  return nullptr;
}

// Test whether the result is present, not whether it is nonzero: late-reply=0 fires with the value
// 0.
std::optional<int> Faults::take(FaultKind kind, Channel channel) {
  const Fault* fault = firing(kind, channel);
  return fault ? std::optional<int>(fault->value) : std::nullopt;
}

// An empty string is a firing with empty text, as say= asks for, and differs from no result.
std::optional<std::string> Faults::takeText(FaultKind kind, Channel channel) {
  const Fault* fault = firing(kind, channel);
  return fault ? std::optional<std::string>(fault->text) : std::nullopt;
}

// Looks without consuming: neither skip nor times changes. Switches that are still skipping are
// included and on= is ignored, so a value listed here does not mean that the next occasion fires.
std::vector<int> Faults::armed(FaultKind kind) const {
  std::vector<int> values;
  for (const Fault& fault : faults_)
    if (fault.kind == kind && fault.times != 0) values.push_back(fault.value);
  return values;
}

// The value is part of the match, so several switches of one kind with different values, such as
// two registers, count down separately. The channel plays no part. Among equal ones the first not
// used up decides.
bool Faults::takeAimed(FaultKind kind, int value) {
  for (Fault& fault : faults_)
    if (fault.kind == kind && fault.value == value && fault.times != 0) return fire(fault);
  return false;
}

// Skips are used up before firings: skip=2,times=1 answers false, false, true, and the count is
// then 0. A times of -1 is never lowered and so has no end. Callers must rule out a count of 0
// beforehand, because this would still answer true for it.
bool Faults::fire(Fault& fault) {
  if (fault.skip > 0) {
    --fault.skip;
    return false;
  }
  if (fault.times > 0) --fault.times;
  return true;
}

}  // namespace ctrlsim
