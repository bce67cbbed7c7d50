// Mode 1: the proof that the kernel and the job are in step again once answers may have gone
// astray (a hello sent more than once, an answer late or missing, a block read again).
//
// What it assumes of the kernel: it answers every frame it takes, once, in the order the frames
// came, and sends each answer whole, its bytes one right after another. A hello is answered by
// 0x31 alone, a block read by 0x31, the block, its CRC and 0x31. Its answers carry no number and
// one still owed may come at any time, so quiet on the line proves nothing. The order proves it:
// once an exchange's own answer is taken, every answer owed before it has come.
//
// The proof takes each answer strictly, as the very next thing on the line: the first exchange
// after the line fell quiet, each further one right after the one before it, nothing dropped in
// between. An exchange can take an owed answer of its own kind only: a hello answered by 0x31
// alone, with nothing right after it, is no block reply (whose first byte has the rest of the
// reply right after it), and a block read taken whole and sound is no short answer (the read
// drops bytes in front of a reply's start byte, but an owed 0x31 is taken for that start byte
// and shifts the reply by one, so its CRC, its end byte and the quiet after it fail). So the
// exchanges are chosen by what may be owed (OwedAnswers::proof): while only hello
// answers may be owed, a block read; while only block replies may, a hello; while block replies
// may follow short answers, a block read and then a hello, the other way round for the other
// order. For the last exchange to have taken an owed answer, the owed answers would have to hold
// the proof's kinds in its order, and they do not. The proof writes nothing.
#include "ctrlJet/local/bootrom/DownloadMode1.h"
#include "ctrlJet/local/bootrom/FlashRegions.h"

namespace Varnu::CTRLJET {
namespace {

constexpr int ProofAttempts = 3;

// 0x31 and nothing else: no byte with it, none right after it.
bool helloAnsweredAlone(DwlJet& job) {
  job.writeBlock({Hello});
  if (!job.pollWindow(HelloTimeoutMs, [&] { return !job.rxBuffer.empty(); })) return false;
  return job.readBytes(static_cast<unsigned>(job.rxBuffer.size())) == bVect{KernelYes} &&
         job.staysQuietFor(WithinAnswerMs);
}

bool blockReadAlone(DwlJet& job) {
  return blockReadWhole(job, regionBound(job, MinFlash, 0), job.intParam(u"GeneralTimeOut")).has_value() &&
         job.staysQuietFor(WithinAnswerMs);
}

bool takesItsOwn(DwlJet& job, AnswerKind kind) {
  return kind == AnswerKind::Short ? helloAnsweredAlone(job) : blockReadAlone(job);
}

// Each exchange counts as owed from its sending until the whole proof holds.
bool proofHolds(DwlJet& job, const std::vector<AnswerKind>& kinds) {
  job.dropUntilQuietFor(WithinAnswerMs, HelloTimeoutMs);
  for (AnswerKind kind : kinds) {
    job.owedAnswers.add(kind);
    if (!takesItsOwn(job, kind)) return false;
  }
  job.owedAnswers.clear();
  return true;
}

}  // namespace

bool provenInStep(DwlJet& job) {
  for (int attempt = 1; attempt <= ProofAttempts; ++attempt) {
    const std::optional<std::vector<AnswerKind>> kinds = job.owedAnswers.proof();
    if (!kinds) return false;
    if (proofHolds(job, *kinds)) return true;
    job.letLineSettle();
  }
  return false;
}

}  // namespace Varnu::CTRLJET
