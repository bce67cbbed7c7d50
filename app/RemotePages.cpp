/*
 * Holds the small rules of the remote pages, computed from their arguments alone, and a hold-off
 * that keeps state. That one runs in the order arm, pollSaw, tick: arming blocks the ticks, the
 * first poll that sees the unlock stamps the time, and later ticks measure from that stamp.
 */
#include "app/RemotePages.h"

#include "app/FileChecks.h"
#include "framework/ConvertError.h"

using Varnu::Str;

namespace {

constexpr int kMostRegisters = 100;

}  // namespace

std::optional<Str> clampRegisterCount(const Str& text) {
  try {
    const int count = Varnu::strToIntStrict(text);
    return count > kMostRegisters || count <= 0 ? Str(kMostRegisters) : text;
  } catch (const Varnu::ConvertError&) {
    return std::nullopt;
  }
}

Str changeFileExt(const Str& path, const Str& extension) {
  const Str current = extensionOf(path);
  return Str(path.substr(0, path.size() - current.size())) + extension;
}

DownloadTargetChange cbDownload_RemDwlChange(int target, const Str& binaryFile) {
  const bool pagesOnly = target == 2;
  return {!pagesOnly, changeFileExt(binaryFile, pagesOnly ? u".tvxe" : u".tvxb")};
}

Str remoteFileFilter(int target) {
  if (target == 2) return u"Tavrix ORMA File (*.tvxe)|*.tvxe";
  return u"Tavrix Binary File (*.tvxb)|*.tvxb|Tavrix SHR Binary File (*.shr)|*.shr";
}

void RebootHoldOff::arm() {
  armed_ = true;
  startMs_ = 0;
}

bool RebootHoldOff::pollSaw(bool unlockSent, uint64_t nowMs) {
  if (!unlockSent || !armed_) return false;
  armed_ = false;
  startMs_ = nowMs;
  return true;
}

RebootHoldOff::Tick RebootHoldOff::tick(bool unlockSent, uint64_t nowMs) const {
  // The clock is compared before the unsigned subtraction, which would wrap for an earlier nowMs.
  // At exactly 45000 ms the button stays disabled; at 45001 it is enabled.
  if (!unlockSent || armed_ || nowMs < startMs_ || nowMs - startMs_ <= kHoldMs) return {};
  return {true, true, true};
}
