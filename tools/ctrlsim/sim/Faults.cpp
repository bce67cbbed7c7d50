#include "tools/ctrlsim/sim/Faults.h"

#include <cstdlib>
#include <sstream>

namespace ctrlsim {
namespace {

struct FaultName {
  const char* name;
  FaultKind kind;
  const char* value;  // what the value means; null when the switch takes none
  int defaultTimes;
  const char* meaning;
};

// Switches that set a behaviour fire always; those that break one exchange fire once.
const FaultName kNames[] = {
    {"drop-reply", FaultKind::DropReply, nullptr, 1, "a reply is not sent"},
    {"corrupt-reply", FaultKind::CorruptReply, nullptr, 1, "a reply's first byte is changed"},
    {"bad-checksum", FaultKind::BadChecksum, nullptr, 1, "a reply carries a wrong checksum or CRC"},
    {"noise", FaultKind::Noise, nullptr, 1, "stray bytes go out before a reply"},
    {"late-reply", FaultKind::LateReply, "MS", 1, "a reply goes out MS milliseconds late"},
    {"not-blank", FaultKind::NotBlank, nullptr, -1, "mode 1: the blank check says not blank, also after erase"},
    {"no-end-byte", FaultKind::NoEndByte, nullptr, 1, "mode 1: a read reply lacks its final 0x31"},
    {"kernel-status", FaultKind::KernelStatus, "N", -1, "mode 0: erase and write answer status N"},
    {"status", FaultKind::StatusLetter, "L", -1, "mode 2: status letter L after a transfer"},
    {"result", FaultKind::ResultCode, "N", -1, "mode 3: the log ends with Program END (N)"},
    {"nak-block", FaultKind::NakBlock, nullptr, 1, "mode 2 and web files: a block is refused with X"},
    {"no-close", FaultKind::NoClose, nullptr, 1, "no \"file transfer closed\" after a file"},
    {"silent", FaultKind::Silent, nullptr, -1, "the terminal ignores wake-ups (break, CR)"},
    {"no-echo", FaultKind::NoEcho, nullptr, 1, "the terminal does not echo a command line"},
    {"no-invite", FaultKind::NoInvite, nullptr, 1, "mode 2: no invitation after program or orma"},
    {"no-len", FaultKind::NoLen, nullptr, 1, "mode 3: no len= after the image"},
    {"wrong-len", FaultKind::WrongLen, nullptr, 1, "mode 3: len= counts one byte less than came"},
    {"no-start", FaultKind::NoStart, nullptr, 1, "mode 3: the log lacks Program START"},
    {"no-end", FaultKind::NoEnd, nullptr, 1, "mode 3: the log lacks Program END"},
    {"no-code", FaultKind::NoCode, nullptr, 1, "mode 3: Program END without its result code"},
    {"no-format-ok", FaultKind::NoFormatOk, nullptr, 1, "no \"format ok\" after format 2"},
    {"no-size", FaultKind::NoSize, nullptr, 1, "upload: no size line after getApplication T,0"},
    {"size-zero", FaultKind::SizeZero, nullptr, 1, "upload: the size line says 0"},
    {"short-reply", FaultKind::ShortReply, nullptr, 1, "a reply is cut to its first byte"},
    {"flash-differs", FaultKind::FlashDiffers, nullptr, 1, "mode 1: a block is acknowledged, one bit not programmed"},
    {"regs-mismatch", FaultKind::RegsMismatch, nullptr, -1, "remote: registers per block read back wrong"},
    {"remote-result", FaultKind::RemoteResult, "N", -1, "remote: the result register shows N, not 1"},
    {"vanish", FaultKind::Vanish, nullptr, 1, "the port disappears during a restart"},
    {"no-update", FaultKind::NoUpdate, nullptr, -1, "the report after an update says NO UPDATE"},
    {"withhold", FaultKind::Withhold, "REG", -1, "Modbus: reads that touch register REG go unanswered"},
    {"mute-register", FaultKind::MuteRegister, "ADDR", 1, "remote: a request for register ADDR goes unanswered"},
    {"refuse-register", FaultKind::RefuseRegister, "ADDR", 1, "remote: a request for register ADDR gets an exception"},
    {"device-status", FaultKind::DeviceStatus, "N", -1, "remote: the device-status register shows N"},
    {"no-family", FaultKind::NoFamily, nullptr, -1, "the hardware-family text reads empty"},
    {"short-read", FaultKind::ShortRead, "REG", -1, "Modbus: a read starting at REG answers one register fewer"},
    {"result-late", FaultKind::ResultLate, nullptr, 1, "remote: a result register reads 0 (times=R: the first R reads)"},
};

int parseCount(const std::string& text, const std::string& spec) {
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || value < 0 || value > 1000000) throw FaultError("bad number in fault " + spec);
  return static_cast<int>(value);
}

Channel parseChannel(const std::string& text, const std::string& spec) {
  if (text == "boot") return Channel::Boot;
  if (text == "kernel") return Channel::Kernel;
  if (text == "modbus") return Channel::Modbus;
  if (text == "terminal") return Channel::Terminal;
  throw FaultError("on= is boot, kernel, modbus or terminal in fault " + spec);
}

}  // namespace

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
  if (needsValue != (equals != std::string::npos))
    throw FaultError(std::string("fault ") + name + (needsValue ? " needs =value" : " takes no value"));
  Fault fault{known->kind};
  fault.times = known->defaultTimes;
  if (equals != std::string::npos) {
    std::string value = head.substr(equals + 1);
    fault.value = known->kind == FaultKind::StatusLetter && value.size() == 1 ? value[0] : parseCount(value, spec);
  }
  std::string option;
  while (std::getline(parts, option, ',')) {
    size_t eq = option.find('=');
    std::string key = option.substr(0, eq);
    std::string value = eq == std::string::npos ? "" : option.substr(eq + 1);
    if (key == "on") fault.channel = parseChannel(value, spec);
    else if (key == "skip") fault.skip = parseCount(value, spec);
    else if (key == "times") fault.times = value == "always" ? -1 : parseCount(value, spec);
    else throw FaultError("unknown option " + key + " in fault " + spec);
  }
  return fault;
}

std::string Faults::help() {
  std::string text;
  for (const FaultName& entry : kNames) {
    std::string name = std::string(entry.name) + (entry.value ? std::string("=") + entry.value : "");
    text += "                         " + name + std::string(name.size() < 17 ? 17 - name.size() : 1, ' ') + entry.meaning + "\n";
  }
  return text;
}

std::optional<int> Faults::take(FaultKind kind, Channel channel) {
  for (Fault& fault : faults_) {
    if (fault.kind != kind || fault.times == 0) continue;
    if (fault.channel != Channel::Any && channel != Channel::Any && fault.channel != channel) continue;
    return fire(fault);
  }
  return std::nullopt;
}

std::vector<int> Faults::armed(FaultKind kind) const {
  std::vector<int> values;
  for (const Fault& fault : faults_)
    if (fault.kind == kind && fault.times != 0) values.push_back(fault.value);
  return values;
}

bool Faults::takeAimed(FaultKind kind, int value) {
  for (Fault& fault : faults_)
    if (fault.kind == kind && fault.value == value && fault.times != 0) return fire(fault).has_value();
  return false;
}

std::optional<int> Faults::fire(Fault& fault) {
  if (fault.skip > 0) {
    --fault.skip;
    return std::nullopt;
  }
  if (fault.times > 0) --fault.times;
  return fault.value;
}

}  // namespace ctrlsim
