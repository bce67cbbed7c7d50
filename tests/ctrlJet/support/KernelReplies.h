#pragma once
// The mode-0 kernel's replies as the tests' controllers send them.
#include "ctrlJet/local/bootrom/KernelFrames.h"

namespace ctrljettest {

// A kernel reply: the body and its checksum over [skip, size - 1), low byte first.
inline bVect kernelReply(bVect body, size_t skip = 0) {
  const uint16_t checksum = Varnu::CTRLJET::rotl5Checksum(body.data() + skip, body.data() + body.size() - 1);
  body.push_back(static_cast<uint8_t>(checksum));
  body.push_back(static_cast<uint8_t>(checksum >> 8));
  return body;
}

}  // namespace ctrljettest
