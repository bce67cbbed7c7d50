/*
 * Turns a comma-separated text into a HostSignal and later delivers that signal to the process
 * whose id stands in the pid file. Parsing throws on anything malformed, while sending reports
 * failure by returning false. The pid file is opened only when sending, so it need not exist at
 * parse time.
 */
#include "tools/ctrlsim/sim/HostSignal.h"

#include <signal.h>

#include <fstream>
#include <stdexcept>

namespace ctrlsim {
namespace {

int signalNumber(const std::string& name) {
  if (name == "TERM") return SIGTERM;
  if (name == "INT") return SIGINT;
  if (name == "HUP") return SIGHUP;
  throw std::invalid_argument("no signal the host is sent: " + name);
}

unsigned long count(const std::string& text, const std::string& what) {
  size_t end = 0;
  unsigned long value = 0;
  try {
    value = std::stoul(text, &end);
  } catch (const std::exception&) {
    // Falls through to the shared error below, which also rejects trailing text: "12x" stops at 2
    // of 3 characters.
    end = 0;
  }
  if (text.empty() || end != text.size()) throw std::invalid_argument("bad " + what + ": " + text);
  return value;
}

}  // namespace

HostSignal parseHostSignal(const std::string& spec) {
  HostSignal signal;
  size_t from = 0;
  // After the last field from is size + 1 and the loop ends. A trailing comma leaves it equal to
  // size, giving one more, empty field that is refused as unknown.
  for (bool first = true; from <= spec.size(); first = false) {
    const size_t comma = std::min(spec.find(',', from), spec.size());
    const std::string field = spec.substr(from, comma - from);
    from = comma + 1;
    if (first) {
      signal.name = field;
      signal.number = signalNumber(field);
      continue;
    }
    const size_t equals = field.find('=');
    const std::string key = field.substr(0, equals);
    const std::string value = equals == std::string::npos ? std::string() : field.substr(equals + 1);
    if (key == "pid-file") signal.pidFile = value;
    else if (key == "after") signal.after = value;
    else if (key == "nth") signal.nth = count(value, "nth");
    else if (key == "ms") signal.ms = static_cast<uint32_t>(count(value, "ms"));
    else throw std::invalid_argument("unknown field of the host's signal: " + field);
  }
  if (signal.pidFile.empty() || signal.after.empty() || signal.nth == 0)
    throw std::invalid_argument("the host's signal needs pid-file=, after= and an nth of 1 or more: " + spec);
  return signal;
}

bool sendHostSignal(const HostSignal& signal) {
  std::ifstream file(signal.pidFile);
  long pid = 0;
  // kill treats 0 and negative ids as process groups or as every process it may reach, so only a
  // positive id goes on.
  if (!(file >> pid) || pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), signal.number) == 0;
}

}  // namespace ctrlsim
