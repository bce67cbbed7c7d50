#include "tools/ctrlsim/sim/Faults.h"

#include <cstdlib>
#include <sstream>

namespace ctrlsim {
namespace {

struct FaultName {
  const char* name;
  FaultKind kind;
  bool needsValue;
  int defaultTimes;
  const char* meaning;
};

// Switches that set a behaviour fire always; those that break one exchange fire once.
const FaultName kNames[] = {
    {"drop-reply", FaultKind::DropReply, false, 1, "a reply is not sent"},
    {"corrupt-reply", FaultKind::CorruptReply, false, 1, "a reply's first byte is changed"},
    {"bad-checksum", FaultKind::BadChecksum, false, 1, "a reply carries a wrong checksum or CRC"},
    {"noise", FaultKind::Noise, false, 1, "stray bytes go out before a reply"},
    {"late-reply", FaultKind::LateReply, true, 1, "=MS: a reply goes out MS milliseconds late"},
    {"not-blank", FaultKind::NotBlank, false, -1, "mode 1: the blank check says not blank, also after erase"},
    {"no-end-byte", FaultKind::NoEndByte, false, 1, "mode 1: a read reply lacks its final 0x31"},
    {"kernel-status", FaultKind::KernelStatus, true, -1, "=N: mode 0 erase and write answer status N"},
    {"status", FaultKind::StatusLetter, true, -1, "=L: mode 2 answers status letter L after a transfer"},
    {"result", FaultKind::ResultCode, true, -1, "=N: mode 3 ends its log with Program END (N)"},
    {"nak-block", FaultKind::NakBlock, false, 1, "modes 2/3: a block is refused with X"},
    {"no-close", FaultKind::NoClose, false, 1, "mode 2: no \"file transfer closed\" after a file"},
    {"silent", FaultKind::Silent, false, -1, "the terminal ignores wake-ups (break, CR)"},
    {"regs-mismatch", FaultKind::RegsMismatch, false, -1, "remote: registers per block read back wrong"},
    {"remote-result", FaultKind::RemoteResult, true, -1, "=N: remote result register shows N, not 1"},
    {"vanish", FaultKind::Vanish, false, 1, "the port disappears during a restart"},
    {"no-update", FaultKind::NoUpdate, false, -1, "the report after an update says NO UPDATE"},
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
  if (known->needsValue != (equals != std::string::npos))
    throw FaultError(std::string("fault ") + name + (known->needsValue ? " needs =value" : " takes no value"));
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
  for (const FaultName& entry : kNames) text += std::string("    ") + entry.name + "  " + entry.meaning + "\n";
  return text;
}

std::optional<int> Faults::take(FaultKind kind, Channel channel) {
  for (Fault& fault : faults_) {
    if (fault.kind != kind || fault.times == 0) continue;
    if (fault.channel != Channel::Any && channel != Channel::Any && fault.channel != channel) continue;
    if (fault.skip > 0) {
      --fault.skip;
      return std::nullopt;
    }
    if (fault.times > 0) --fault.times;
    return fault.value;
  }
  return std::nullopt;
}

}  // namespace ctrlsim
