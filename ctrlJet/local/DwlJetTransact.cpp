// One frame out, the controller's reply in: the reply is complete when the expected (or the
// alternative) byte has come, anywhere in it, with at least the expected count of bytes.
#include "ctrlJet/local/DwlJet.h"
#include "platform/Clock.h"

namespace Varnu::CTRLJET {
namespace {

constexpr uint32_t PollMs = 10;
constexpr uint32_t RepeatSettleMs = 30;
constexpr uint32_t RepeatStepMs = 10;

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

// A frame that was sent again may still be answered once per sending: answers that come after
// the reply would pass for the next command's. Any answer is at most as late as the one taken,
// so the line is read and dropped for that long after the last sending, then flushed.
void DwlJet::drainResentAnswers(uint64_t replyMs) {
  pollWindow(static_cast<uint32_t>(replyMs + RepeatSettleMs), nullptr);
  flushInput();
}

bool DwlJet::takeReply(ReplyMatch& match, bVect& reply) {
  while (!match.reached()) {
    bVect byte = readBytes(1);
    if (byte.empty()) break;
    reply.push_back(byte[0]);
    match.take(byte[0]);
  }
  return match.reached();
}

uint16_t DwlJet::transact(const bVect& frame, bVect& reply, int32_t timeoutMs, bool repeat, uint8_t expected,
                          uint8_t alternative, int16_t expectedCount) {
  flushInput();
  writeBlock(frame);
  processMessages();
  if (repeat) pollWindow(RepeatSettleMs, nullptr);
  platform::Clock& clock = platform::clock();
  const uint64_t startMs = clock.monotonicMs();
  reply.clear();
  ReplyMatch match{expected, alternative, expectedCount};
  const auto replyDone = [&] { return takeReply(match, reply); };
  uint32_t attempt = 1;
  while (!match.reached() && static_cast<int64_t>(clock.monotonicMs() - startMs) < timeoutMs) {
    if (replyDone() || pollWindow(PollMs, replyDone) || !repeat) continue;
    ++attempt;
    writeBlock(frame);
    reply.clear();
    match.restart();
    pollWindow(RepeatStepMs * attempt, replyDone);
  }
  for (bVect byte = readBytes(1); !byte.empty(); byte = readBytes(1)) reply.push_back(byte[0]);
  if (match.reached() && attempt > 1) drainResentAnswers(clock.monotonicMs() - startMs);
  if (!match.reached()) LogBufferHex(reply, u"Received wrong bytes ", Str());
  if (match.complete()) return ExpectedReply;
  return match.alternativeComplete() ? AlternativeReply : NoValidReply;
}

uint16_t DwlJet::transactRetry(const bVect& frame, bVect& reply, int32_t timeoutMs, int32_t retries, uint8_t expected) {
  uint16_t result = NoValidReply;
  for (int32_t attempt = 0; result == NoValidReply && attempt <= retries; ++attempt)
    result = transact(frame, reply, timeoutMs, false, expected, NoByte, 1);
  return result;
}

}  // namespace Varnu::CTRLJET
