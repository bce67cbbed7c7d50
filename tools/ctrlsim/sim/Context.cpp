#include "tools/ctrlsim/sim/Context.h"

namespace ctrlsim {

void dropPartialFrame(Context& context, bVect& frame, uint64_t quietMs, const std::string& what) {
  if (frame.empty() || quietMs < context.profile().interByteTimeoutMs) return;
  context.transcript().note(what + " of " + std::to_string(frame.size()) + " bytes");
  frame.clear();
}

void loadIntoRam(Context& context, const bVect& frame, bVect& lastLoad, uint16_t address, size_t dataAt, size_t length) {
  if (frame == lastLoad) context.duplicate("boot ROM load at " + std::to_string(address));
  lastLoad = frame;
  Storage& storage = context.storage();
  for (size_t i = 0; i < length; ++i) storage.ram[static_cast<uint16_t>(address + i)] = frame[dataAt + i];
  storage.ramBytesLoaded += length;
  context.transcript().note("boot ROM loaded " + std::to_string(length) + " bytes at " + std::to_string(address));
}

}  // namespace ctrlsim
