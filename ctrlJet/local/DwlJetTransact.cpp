// One frame out, the controller's reply in: the reply is complete when the expected (or the
// alternative) byte has come, anywhere in it, with at least the expected count of bytes.
#include <algorithm>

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
// However chatty the line, the settling ends: after the frame's own wait, at least the quiet time
// and at most this. A line that never falls quiet thus costs a failing exchange its wait twice.
constexpr uint64_t LateAnswerCeilingMs = 10000;

uint64_t settlingCeilingMs(int32_t timeoutMs) {
  return std::clamp<uint64_t>(static_cast<uint64_t>(std::max(timeoutMs, 0)), LateAnswerQuietMs, LateAnswerCeilingMs);
}

}  // namespace

// A byte besides the answer in a reply, or one waiting before the frame went out, that no owed
// answer explains: another frame's answer, an answer sent twice or noise. The answer taken may be
// no more the frame's own than it, so the exchange is in doubt. (Answers are owed only once an
// exchange went into doubt.)
void DwlJet::unexplained() {
  if (owedAnswers.none()) ++exchangesInDoubt;
}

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

// One question to the controller, however often it went out.
struct DwlJet::Asking {
  int32_t timeoutMs;
  uint64_t firstSentMs;
  uint32_t sendings = 0;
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

// Polls the line until done() holds (true), or it has been quiet for quietMs, the ceiling passed
// or the terminate request came (false; with stopEndsWaits, Abort).
bool DwlJet::readUntilQuiet(uint64_t quietMs, uint64_t ceilingMs, const std::function<bool()>& done) {
  platform::Clock& clock = platform::clock();
  const uint64_t startMs = clock.monotonicMs();
  uint64_t heardMs = startMs;
  for (;;) {
    const bool heard = !rxBuffer.empty();
    if (done()) return true;
    const uint64_t now = clock.monotonicMs();
    if (heard) heardMs = now;
    if (stopEndsWaits) checkAbort();
    if (now - heardMs >= quietMs || now - startMs >= ceilingMs || terminated()) return false;
    pollWindow(PollMs, [this] { return !rxBuffer.empty(); });
  }
}

void DwlJet::dropUntilQuiet(uint64_t quietMs, uint64_t ceilingMs) {
  readUntilQuiet(quietMs, ceilingMs, [this] {
    rxBuffer.clear();
    return false;
  });
}

void DwlJet::letLineSettle() {
  flushInput();
  dropUntilQuiet(LateAnswerQuietMs, LateAnswerCeilingMs);
}

void DwlJet::dropUntilQuietFor(uint32_t quietMs, uint32_t ceilingMs) {
  flushInput();
  dropUntilQuiet(quietMs, ceilingMs);
}

// The look that decides is made after the deadline: a look before it, and the clock read after
// it, would leave unseen what came in between. A stop is looked for after it too: a quiet it cut
// short says nothing, and a caller that reads "not quiet" as doubt would erase on it.
bool DwlJet::staysQuietFor(uint32_t ms) {
  platform::Clock& clock = platform::clock();
  const uint64_t deadlineMs = clock.monotonicMs() + ms;
  const auto heard = [this] { return !rxBuffer.empty(); };
  for (uint64_t now = clock.monotonicMs(); now < deadlineMs; now = clock.monotonicMs()) {
    checkAbort();
    if (pollWindow(static_cast<uint32_t>(deadlineMs - now), heard)) return false;
  }
  processMessages();
  checkAbort();
  return !heard();
}

// An incomplete reply takes what comes until the line is quiet. A late answer that completes it is
// the frame's: nothing else was sent since. A frame sent once ends the settling there, as an
// answer in time ends the wait; one sent more than once may be answered again, so the line is
// read on and dropped until it is quiet.
void DwlJet::settleLine(ReplyMatch& match, bVect& reply, const Asking& asking) {
  platform::Clock& clock = platform::clock();
  const uint64_t startMs = clock.monotonicMs();
  const uint64_t ceilingMs = settlingCeilingMs(asking.timeoutMs);
  if (!match.reached()) {
    if (!readUntilQuiet(LateAnswerQuietMs, ceilingMs, [&] { return takeReply(match, reply); })) return;
    logMessage(__FILE_NAME__, "DwlJet::transact", __LINE__,
               Str(u"Late reply taken, ") + Str(static_cast<unsigned>(clock.monotonicMs() - startMs)) + " ms after the wait");
    if (asking.sendings == 1) return;
  }
  const uint64_t spentMs = clock.monotonicMs() - startMs;
  dropUntilQuiet(LateAnswerQuietMs, ceilingMs > spentMs ? ceilingMs - spentMs : 0);
}

// Sends the frame (again at each idle poll with repeat) until the reply is complete or the time is
// up; returns how many times it went out. The time counts from when the frame left the port: no
// answer can come before the controller has it whole, and a block on a slow line takes longer
// than its wait. With repeat the frame goes out again no sooner than the settling time after its
// first sending, and a reply within that time ends the wait as it comes.
uint32_t DwlJet::sendAndWait(const bVect& frame, bVect& reply, int32_t timeoutMs, bool repeat, ReplyMatch& match) {
  processMessages();
  if (!rxBuffer.empty()) unexplained();
  if (!keepPendingInput) {
    if (seeEveryByte) rxBuffer.clear();
    else flushInput();
  }
  reply.clear();
  match.restart();
  const auto replyDone = [&] { return takeReply(match, reply); };
  writeBlock(frame);
  processMessages();
  platform::Clock& clock = platform::clock();
  uint64_t startMs = outputGoneMs();
  const auto sinceStart = [&] { return clock.monotonicMs() - startMs; };
  if (repeat) {
    pollWindow(static_cast<uint32_t>(RepeatSettleMs - std::min<uint64_t>(RepeatSettleMs, sinceStart())), replyDone);
    startMs = clock.monotonicMs();
  }
  uint32_t sendings = 1;
  while (!match.reached() && static_cast<int64_t>(sinceStart()) < timeoutMs) {
    if (replyDone() || pollWindow(static_cast<uint32_t>(PollMs - sinceStart() % PollMs), replyDone) || !repeat) continue;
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

// A frame answered in time and sent once is settled, in doubt only when its reply holds more than
// its answer (what is there when the answer is taken is read with it). One answered in time after
// several sendings may be answered again: the line is dropped for as long as the answer took,
// which takes the answers that come about as late as it, but a later one may still come, so the
// exchange stays in doubt. One not answered in time lets the line settle.
uint16_t DwlJet::conclude(ReplyMatch& match, bVect& reply, const Asking& asking) {
  if (match.reached() && asking.sendings == 1) {
    const uint16_t result = verdict(match, reply);
    if (reply.size() > static_cast<size_t>(std::max<int16_t>(match.expectedCount, 1))) unexplained();
    return result;
  }
  if (match.reached()) {
    if (copiesAnswered(match, asking)) return verdict(match, reply);
  } else {
    settleLine(match, reply, asking);
  }
  ++exchangesInDoubt;
  return verdict(match, reply);
}

// A frame answered after several sendings: the line is dropped for as long as the answer took,
// which takes the answers to its copies that come about as late as it. Where every byte is seen
// and the answer is one byte, those are counted: a controller that answers every frame it takes
// once has answered every copy when one answer a sending has come, and then owes nothing; the
// wait ends there.
bool DwlJet::copiesAnswered(const ReplyMatch& match, const Asking& asking) {
  const bool countable = seeEveryByte && match.expectedCount == 1 && match.complete();
  const size_t copies = asking.sendings - 1;
  const auto allCame = [&] { return countable && rxBuffer.size() >= copies; };
  const uint64_t elapsedMs = platform::clock().monotonicMs() - asking.firstSentMs;
  if (!allCame()) pollWindow(static_cast<uint32_t>(elapsedMs), allCame);
  processMessages();
  const bool answered = countable && rxBuffer == bVect(copies, match.expected);
  flushInput();
  return answered;
}

uint16_t DwlJet::transact(const bVect& frame, bVect& reply, int32_t timeoutMs, bool repeat, uint8_t expected,
                          uint8_t alternative, int16_t expectedCount) {
  ReplyMatch match{expected, alternative, expectedCount};
  Asking asking{timeoutMs, platform::clock().monotonicMs()};
  asking.sendings = sendAndWait(frame, reply, timeoutMs, repeat, match);
  return conclude(match, reply, asking);
}

uint16_t DwlJet::transactUnsettled(const bVect& frame, bVect& reply, int32_t timeoutMs, uint8_t expected,
                                   uint8_t alternative, int16_t expectedCount) {
  ReplyMatch match{expected, alternative, expectedCount};
  sendAndWait(frame, reply, timeoutMs, false, match);
  if (!match.reached()) ++exchangesInDoubt;
  return verdict(match, reply);
}

// The attempts ask the same question: an answer to any of them answers it, so the line settles
// only once the attempts are over.
uint16_t DwlJet::transactRetry(const bVect& frame, bVect& reply, int32_t timeoutMs, int32_t retries, uint8_t expected) {
  if (retries < 0) return NoValidReply;
  ReplyMatch match{expected, NoByte, 1};
  Asking asking{timeoutMs, platform::clock().monotonicMs()};
  for (int32_t attempt = 0;; ++attempt) {
    asking.sendings += sendAndWait(frame, reply, timeoutMs, false, match);
    if (match.reached() || attempt == retries) return conclude(match, reply, asking);
    verdict(match, reply);
  }
}

}  // namespace Varnu::CTRLJET
