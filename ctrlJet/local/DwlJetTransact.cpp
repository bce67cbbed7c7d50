// One frame out, the controller's reply in: the reply is complete when the expected (or the
// alternative) byte has come, anywhere in it, with at least the expected count of bytes.
#include "ctrlJet/local/DwlJet.h"
#include "framework/Log.h"
#include "platform/Clock.h"

namespace Varnu::CTRLJET {
namespace {

constexpr uint32_t PollMs = 10;
constexpr uint32_t RepeatSettleMs = 30;
constexpr uint32_t RepeatStepMs = 10;
// A frame that may still be answered (its answer did not come in time, or it went out more than
// once) counts as answered for the last time once the line has been quiet this long. A controller
// slower to take a frame than its wait allows answers late, and a late answer sent again after
// would pass for the next frame's: every answer after it would be one step behind.
constexpr uint64_t LateAnswerQuietMs = 1000;
// However chatty the line, the settling ends.
constexpr uint64_t LateAnswerCeilingMs = 10000;

}  // namespace

struct DwlJet::ReplyMatch {
  uint8_t expected;
  uint8_t alternative;
  int16_t expectedCount;
  int32_t received = 0;
  bool expectedMatch = false;
  bool alternativeMatch = false;

  bool complete() const { return expectedMatch && received >= expectedCount; }
  bool alternativeComplete() const { return alternativeMatch && received >= expectedCount; }
  bool reached() const { return complete() || alternativeComplete(); }
  void restart() {
    received = 0;
    expectedMatch = alternativeMatch = false;
  }
  void take(uint8_t byte) {
    ++received;
    if (expected != NoByte && !expectedMatch) expectedMatch = byte == expected;
    if (alternative != NoByte && !alternativeMatch) alternativeMatch = byte == alternative;
    if (expected == NoByte && alternative == NoByte) expectedMatch = true;
  }
};

bool DwlJet::takeReply(ReplyMatch& match, bVect& reply) {
  while (!match.reached()) {
    bVect byte = readBytes(1);
    if (byte.empty()) break;
    reply.push_back(byte[0]);
    match.take(byte[0]);
  }
  return match.reached();
}

// Reads the line until it has been quiet for LateAnswerQuietMs. An incomplete reply takes what
// comes, and a late answer that completes it ends the settling as an answer in time ends the wait:
// nothing else was sent since. Once the reply is complete, further answers (to a frame sent more
// than once) are dropped.
void DwlJet::settleLine(ReplyMatch& match, bVect& reply) {
  platform::Clock& clock = platform::clock();
  const uint64_t startMs = clock.monotonicMs();
  const bool lateAnswer = !match.reached();
  uint64_t heardMs = startMs;
  for (;;) {
    const bool heard = !rxBuffer.empty();
    if (!match.reached() && takeReply(match, reply)) {
      logMessage(__FILE_NAME__, "DwlJet::transact", __LINE__,
                 Str(u"Late reply taken, ") + Str(static_cast<unsigned>(clock.monotonicMs() - startMs)) + " ms after the wait");
      return;
    }
    if (!lateAnswer) rxBuffer.clear();
    const uint64_t now = clock.monotonicMs();
    if (heard) heardMs = now;
    if (now - heardMs >= LateAnswerQuietMs || now - startMs >= LateAnswerCeilingMs || terminated()) return;
    pollWindow(PollMs, [this] { return !rxBuffer.empty(); });
  }
}

// Sends the frame (again at each idle poll with repeat) until the reply is complete or the time is
// up; returns how many times it went out.
uint32_t DwlJet::sendAndWait(const bVect& frame, bVect& reply, int32_t timeoutMs, bool repeat, ReplyMatch& match) {
  flushInput();
  writeBlock(frame);
  processMessages();
  if (repeat) pollWindow(RepeatSettleMs, nullptr);
  platform::Clock& clock = platform::clock();
  const uint64_t startMs = clock.monotonicMs();
  reply.clear();
  match.restart();
  const auto replyDone = [&] { return takeReply(match, reply); };
  uint32_t sendings = 1;
  while (!match.reached() && static_cast<int64_t>(clock.monotonicMs() - startMs) < timeoutMs) {
    if (replyDone() || pollWindow(PollMs, replyDone) || !repeat) continue;
    ++sendings;
    writeBlock(frame);
    reply.clear();
    match.restart();
    pollWindow(RepeatStepMs * sendings, replyDone);
  }
  return sendings;
}

uint16_t DwlJet::verdict(const ReplyMatch& match, bVect& reply) {
  for (bVect byte = readBytes(1); !byte.empty(); byte = readBytes(1)) reply.push_back(byte[0]);
  if (!match.reached()) LogBufferHex(reply, u"Received wrong bytes ", Str());
  if (match.complete()) return ExpectedReply;
  return match.alternativeComplete() ? AlternativeReply : NoValidReply;
}

// A frame that may still be answered (no complete reply yet, or it went out more than once) lets
// the line settle before the verdict.
uint16_t DwlJet::conclude(ReplyMatch& match, bVect& reply, bool sentMoreThanOnce) {
  if (!match.reached() || sentMoreThanOnce) settleLine(match, reply);
  return verdict(match, reply);
}

uint16_t DwlJet::transact(const bVect& frame, bVect& reply, int32_t timeoutMs, bool repeat, uint8_t expected,
                          uint8_t alternative, int16_t expectedCount) {
  ReplyMatch match{expected, alternative, expectedCount};
  return conclude(match, reply, sendAndWait(frame, reply, timeoutMs, repeat, match) > 1);
}

// The attempts ask the same question: an answer to any of them answers it, so the line settles
// only once the attempts are over.
uint16_t DwlJet::transactRetry(const bVect& frame, bVect& reply, int32_t timeoutMs, int32_t retries, uint8_t expected) {
  if (retries < 0) return NoValidReply;
  ReplyMatch match{expected, NoByte, 1};
  for (int32_t attempt = 0;; ++attempt) {
    sendAndWait(frame, reply, timeoutMs, false, match);
    if (match.reached() || attempt == retries) return conclude(match, reply, attempt > 0);
    verdict(match, reply);
  }
}

}  // namespace Varnu::CTRLJET
