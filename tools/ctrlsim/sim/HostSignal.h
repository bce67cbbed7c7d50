#pragma once
// A signal the simulator sends the host program at a moment of the line, for tests of what the host
// does once it is stopped: a time after the transcript's n-th line that holds a text. What the host
// did before the signal is read and noted first, so that the transcript's note of the signal parts
// what the host did before it from what it did after.
#include <cstddef>
#include <cstdint>
#include <string>

namespace ctrlsim {

struct HostSignal {
  int number = 0;
  // Its name without "SIG", as the note says it.
  std::string name;
  // Holds the host's process id, written by whoever started the host.
  std::string pidFile;
  std::string after;
  size_t nth = 1;
  uint32_t ms = 0;
};

// "SIGNAL,pid-file=PATH,after=TEXT[,nth=N][,ms=MS]", SIGNAL one of TERM, INT, HUP; throws
// std::invalid_argument.
HostSignal parseHostSignal(const std::string& spec);

// Sends the signal to the process the pid file names; false when it names none.
bool sendHostSignal(const HostSignal& signal);

}  // namespace ctrlsim
