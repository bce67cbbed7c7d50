// The waits of the controller's text terminal: its reader fed until a word, the device-log
// followers and the wake-up by breaks. Only polls that found nothing count against a limit; a poll
// that data cut short counts like a byte taken, so every wait also ends at a deadline well above
// its quiet length, and a controller that chats without the awaited text cannot hold the job.
#include "ctrlJet/local/DwlJet.h"
#include "ctrlJet/local/terminal/TerminalReader.h"
#include "platform/Clock.h"

namespace Varnu::CTRLJET {
namespace {

constexpr int64_t DeadlineFactor = 10;
constexpr int32_t WakePasses = 10;
constexpr int32_t WakeBreakEvery = 3;
constexpr uint32_t WakePollMs = 100;
constexpr int32_t MaxDots = 10;
constexpr int32_t ProgressTop = 990;

}  // namespace

// When the follow gives way to the terminate request: at each idle poll, before and after
// every byte taken (the followers), or never.
enum class AbortCheck { Never, AtIdlePoll, AroundTakes };

namespace {

AbortCheck abortCheckOf(DwlJet::OnTerminate onTerminate) {
  return onTerminate == DwlJet::OnTerminate::Abort ? AbortCheck::AtIdlePoll : AbortCheck::Never;
}

}  // namespace

struct DwlJet::TextFollow {
  int32_t limit;
  int32_t intervalMs;
  AbortCheck abort;
  std::function<void()> onIdle;
};

// The polls count from when what the job wrote last left the port: nothing can answer a command
// or a block still on its way to the terminal.
bool DwlJet::followBytes(const std::function<bool(const bVect&)>& take, const TextFollow& follow) {
  if (follow.limit <= 0) return false;
  platform::Clock& clock = platform::clock();
  const auto takeAll = [&] {
    for (;;) {
      if (follow.abort == AbortCheck::AroundTakes) checkAbort();
      const bVect byte = readBytes(1);
      const bool done = take(byte);
      if (follow.abort == AbortCheck::AroundTakes) checkAbort();
      if (byte.empty() || done) return done;
    }
  };
  const auto dataWaiting = [this] { return !rxBuffer.empty(); };
  outputGoneMs();
  const uint64_t deadline = clock.monotonicMs() + static_cast<uint64_t>(DeadlineFactor * follow.limit * follow.intervalMs);
  for (int32_t idle = 0; idle < follow.limit;) {
    if (takeAll()) return true;
    if (clock.monotonicMs() >= deadline) break;
    if (follow.abort == AbortCheck::AtIdlePoll) checkAbort();
    if (pollWindow(static_cast<uint32_t>(follow.intervalMs), dataWaiting)) continue;
    if (follow.onIdle) follow.onIdle();
    ++idle;
  }
  return false;
}

bool DwlJet::followReader(TerminalReader& reader, const std::function<bool()>& heard, const TextFollow& follow,
                          Str* typed) {
  if (heard()) return true;
  return followBytes(
      [&reader, &heard, typed](const bVect& byte) {
        reader.take(byte);
        if (typed != nullptr && !byte.empty()) typed->push_back(static_cast<char16_t>(byte[0]));
        return heard();
      },
      follow);
}

bool DwlJet::listen(TerminalReader& reader, const std::function<bool()>& heard, int32_t limit, int32_t intervalMs,
                    OnTerminate onTerminate, Str* typed) {
  return followReader(reader, heard, {limit, intervalMs, abortCheckOf(onTerminate), nullptr}, typed);
}

namespace {

// What a follower shows at each idle poll: its phase with 2, 3, ... 10, 1, ... dots, and a
// progress that starts again at the step whenever it would pass 990.
std::function<void()> followerDisplay(const Str& phaseText, bool driveProgress, int32_t progressStep) {
  auto dots = std::make_shared<int32_t>(1);
  return [phaseText, driveProgress, progressStep, dots] {
    *dots = *dots % MaxDots + 1;
    dwlStatus().update([&](DwlStatus& s) {
      if (!phaseText.empty()) s.dwlPhaseText = phaseText + Str(u'.', static_cast<unsigned>(*dots));
      if (driveProgress) s.dwlProgress = s.dwlProgress + progressStep > ProgressTop ? progressStep : s.dwlProgress + progressStep;
    });
  };
}

}  // namespace

bool DwlJet::followDeviceLog(TerminalReader& reader, const std::function<bool()>& heard, int32_t limit,
                             int32_t intervalMs, const Str& phaseText, bool driveProgress, int32_t progressStep) {
  if (driveProgress) status().setProgress(0);
  const TextFollow follow{limit, intervalMs, AbortCheck::AroundTakes,
                          followerDisplay(phaseText, driveProgress, progressStep)};
  return followReader(reader, heard, follow);
}

void DwlJet::wakeTerminalWithBreaks() {
  const auto dataWaiting = [this] { return !rxBuffer.empty(); };
  for (int32_t pass = 0; pass < WakePasses; ++pass) {
    if (pass % WakeBreakEvery == 0) setBreak(true);
    if (dataWaiting() || pollWindow(WakePollMs, dataWaiting)) return;
  }
}

}  // namespace Varnu::CTRLJET
