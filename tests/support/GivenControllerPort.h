#pragma once
// While it lives, the terminal download modes take the port a job was given for their
// controller's: a test's controller on a pty or a scripted line, which no USB listing shows.
#include "ctrlJet/local/DownloadModes.h"

namespace testsupport {

class GivenControllerPort {
 public:
  GivenControllerPort() {
    Varnu::CTRLJET::setControllerPortFinder([](const Varnu::Str& givenPort) { return givenPort; });
  }
  ~GivenControllerPort() { Varnu::CTRLJET::setControllerPortFinder(nullptr); }
  GivenControllerPort(const GivenControllerPort&) = delete;
  GivenControllerPort& operator=(const GivenControllerPort&) = delete;
};

}  // namespace testsupport
