#pragma once
// The local job: one operation on a controller attached to a local COM port, run on a thread of
// its own (LocalJob starts and owns it). This core holds the job's port with its receive buffer,
// the modem-line sequences, the transaction that sends a frame and collects its reply, the
// identification, password and device-information steps and the thread body; the download
// modes plug their protocols in through DownloadModes.h and use the operations below.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "catalogue/Processor.h"
#include "ctrlJet/local/DwlStatus.h"
#include "ctrlJet/local/HeldIncomplete.h"
#include "ctrlJet/local/OwedAnswers.h"
#include "ctrlJet/local/WebFiles.h"
#include "framework/Str.h"
#include "framework/bVect.h"
#include "links/serial/SioComPort.h"

namespace Varnu::CTRLJET {

// One flash range of a download-mode-0 programming run: offset from the flash base, size.
struct FlashBlock {
  int32_t From = 0;
  int32_t Length = 0;
};

enum JobOperation : int32_t { OpDownload = 0, OpUpload = 1, OpPagesDownload = 2, OpWebArea = 3, OpDeviceInfo = 4 };

// How much longer than its time on the line a frame may take to leave the port.
constexpr uint32_t LeaveMarginMs = 200;

// Transaction results.
constexpr uint16_t NoValidReply = 0;
constexpr uint16_t ExpectedReply = 1;
constexpr uint16_t AlternativeReply = 2;
// As expected or alternative byte: no byte is looked for.
constexpr uint8_t NoByte = 0xFF;

class TerminalReader;
class DownloadModeSteps;

// What one run of the thread body keeps between its steps; the download modes read and set it.
struct JobRun {
  uint16_t lineCount = 0;
  uint16_t comNumber = 0;
  bool transferFlag = false;
  bool imageFlag = false;
  bool pagesFlag = false;
  Str savedPhaseText;
  Str savedResultText;
};

class DwlJet {
 public:
  // Thrown by a step that finds the terminate request set.
  class Abort {};

  // webFiles: what a web-area job sends, read before the job (no other operation looks at it).
  DwlJet(const Str& comName, const bVect& secondImage, const bVect& programImage, const JobParameters& params,
         int32_t jobOperation, bool resultModeReport, bool showReport, int32_t uploadTarget, WebFiles webFiles = {});
  ~DwlJet();
  DwlJet(const DwlJet&) = delete;
  DwlJet& operator=(const DwlJet&) = delete;

  // The dispatcher the job's port opens with: the program's (the port map and the tty layer)
  // unless a test installs another. Only before the port first opens.
  void useDispatcher(TActivationProcedure makeDispatcher);
  // Set by the job's handle (from another thread); the job only reads it.
  void shareTerminateRequest(std::shared_ptr<std::atomic<bool>> request) { terminate_ = std::move(request); }
  // The terminate request, or a termination signal that came to the process: the run ends on it
  // whether or not the window has read it yet.
  bool terminated() const;
  // Throws Abort when terminated.
  void checkAbort() const;

  // The thread body; never raises.
  void Execute();

  // ---- Parameters: a missing key reads as empty text ----
  Str& param(const Str& key) { return params[key]; }
  // "0x" hexadecimal, else decimal; anything else 0.
  int32_t intParam(const Str& key) { return param(key).toInt(); }
  // Plain decimal, true when not 0: "0x1" is false.
  bool flagParam(const Str& key);
  // The strict conversion (decimal or prefixed hexadecimal); throws ConvertError otherwise.
  int32_t strictParam(const Str& key);

  // ---- Port and modem lines ----
  void open(const Str& name);
  void close();
  bool isOpen() const;
  // 0 asserts the line, any other value releases it. With stopEndsWaits, a stop raises Abort
  // before a line moves.
  void setDTR(uint16_t value);
  void setRTS(uint16_t value);
  // A modem line of the open port stands asserted: the entry holds the controller in reset, in its
  // boot ROM or in its kernel, and only the run lines give it back its program.
  bool controllerHeld() const;
  void setBaudRate(int32_t rate);
  void setBreak(bool on);
  // The break condition on after the output still queued is discarded, so that no wait for it to
  // drain can hold the break back; false when the port refused it all the same.
  bool breakAfterPurge();
  void setDownloadLines(uint16_t lineCount);
  void setRunLines(uint16_t lineCount);
  void putZizazInStandby();

  // ---- Receive buffer and writes ----
  void onDataAvailable(TSioCustomComPort& port, uint16_t count);
  void flushInput();
  bVect readBytes(unsigned count);
  bool writeBlock(const bVect& frame);
  // Until the port's output queue is empty or boundMs passed; false when bytes remain.
  bool waitOutputSent(uint32_t boundMs);
  // When the last byte the port held went to the device (clock milliseconds), waiting up to
  // boundMs for the port to let go of it; 0 when it still holds output then.
  uint64_t outputLeftMs(uint32_t boundMs);
  // How long bytes take on the line at the port's rate and framing, rounded up.
  uint64_t lineTimeMs(size_t bytes);
  // When the job's output was last seen on its way out (clock milliseconds; now when none was):
  // waits while the port or the device still holds some, delivering what comes, until the output
  // stops leaving or a ceiling passes. A wait for an answer counts from there.
  uint64_t outputGoneMs();

  // ---- Transactions ----
  uint16_t transact(const bVect& frame, bVect& reply, int32_t timeoutMs, bool repeat, uint8_t expected,
                    uint8_t alternative, int16_t expectedCount);
  // One sending of the frame and its wait, without the settling of transact: the caller acts at
  // once when the reply did not come in time.
  uint16_t transactUnsettled(const bVect& frame, bVect& reply, int32_t timeoutMs, uint8_t expected, uint8_t alternative,
                             int16_t expectedCount);
  uint16_t transactRetry(const bVect& frame, bVect& reply, int32_t timeoutMs, int32_t retries, uint8_t expected);
  // Drops what the controller still says until the line has been quiet for a while (bounded).
  void letLineSettle();
  // The same for a quiet time and a bound of the caller's.
  void dropUntilQuietFor(uint32_t quietMs, uint32_t ceilingMs);
  // True when nothing at all comes for ms; what comes stays in the receive buffer. A stop raises
  // Abort: a quiet it cut short is no quiet.
  bool staysQuietFor(uint32_t ms);

  // ---- Waits ----
  // Lets the port's notifications run (they fill the receive buffer); bytes whose notification
  // was given up while the job slept are taken too.
  void processMessages();
  // A whole sleep: nothing is delivered during it. With stopEndsWaits, a stop raises Abort within
  // a poll.
  void pause(uint32_t ms);
  // Waits ms, delivering data as it comes; ends early when done() holds after a delivery. With
  // stopEndsWaits, a stop raises Abort within a poll.
  bool pollWindow(uint32_t ms, const std::function<bool()>& done);

  // ---- Terminal texts (TerminalWaits.cpp) ----
  // Whether a terminal wait gives way to the terminate request at its idle polls; the closing
  // waits of a transfer run on after an abort.
  enum class OnTerminate { Abort, RunOn };
  // The device-log follower: feeds the reader what the controller logs until heard() holds (true),
  // or limit polls of intervalMs found nothing new (false). It shows phaseText with dots and, when
  // asked, a cycling progress, and gives way to the terminate request around every byte it takes.
  bool followDeviceLog(TerminalReader& reader, const std::function<bool()>& heard, int32_t limit, int32_t intervalMs,
                       const Str& phaseText, bool driveProgress, int32_t progressStep);
  // Feeds the reader what the terminal types until heard() holds (true), or limit polls of
  // intervalMs found nothing new (false); where asked, what came is kept too, a unit a byte.
  bool listen(TerminalReader& reader, const std::function<bool()>& heard, int32_t limit, int32_t intervalMs,
              OnTerminate onTerminate, Str* typed = nullptr);
  // Breaks at passes 0, 3, 6 and 9 until the terminal says anything or about a second passed.
  void wakeTerminalWithBreaks();

  // ---- Download mode 2 (PagesCrc.cpp) ----
  // The CRC the controller holds for its pages; 0 when it gave none.
  uint32_t checkPagesCrc();

  // ---- Controller steps through a short-lived identification reader ----
  bool checkHwCompatibility(uint16_t comNumber);
  int32_t readDeviceInfo(uint16_t comNumber, Str& text);
  int32_t readPasswordData(uint16_t comNumber, bool& isProtected, int32_t& password);
  int32_t verifyPassword(uint16_t comNumber);
  bool checkHwPassword(uint16_t comNumber);

  DwlStatusBlock& status() { return dwlStatus(); }

  // ---- The job's data (the protocols read and write these) ----
  JobParameters params;
  Str comName;
  int32_t downloadMode = 0;
  int32_t genExeMode = 0;
  bool showReport = false;
  bool resultModeReport = false;
  uint16_t blockSize = 0;
  bVect rxBuffer;
  bVect secondImage;
  bVect programImage;
  WebFiles webFiles;
  int32_t programMode = 0;
  int32_t protectionMode = 0;
  int32_t specialChunkSize = 0;
  int32_t jobOperation = 0;
  int32_t uploadTarget = 0;
  uint32_t progressDivisor = 1;
  // Said after a failed or aborted job's result: which file the controller may hold cut short, to
  // be downloaded again; empty when none may be. Kept by HeldIncomplete, which says when it goes
  // up and down, and published in the status block as it changes.
  const Str& heldIncomplete() const { return held_.sentence(); }
  void holdIncomplete(const Str& text) { text.empty() ? held_.clear() : held_.hold(text); }
  void clearHeldIncomplete() { held_.clear(); }
  // The next frame written erases or writes the controller's store: text goes up once it left.
  void holdIncompleteOnceSent(const Str& text) { held_.touching(text); }
  uint32_t bytesWritten = 0;
  // Transactions whose answer may not be their frame's own: it did not come in time, or the
  // frame went out more than once. A protocol that cannot tell answers apart counts from zero.
  uint32_t exchangesInDoubt = 0;
  // The answers those exchanges may still owe, by kind, for a protocol that proves by their order
  // that none is owed any more.
  OwedAnswers owedAnswers;
  // Whether a transaction leaves the port's input as it is when its frame goes out, instead of
  // discarding it: a byte still on its way in then shows in the reply. For a protocol that puts an
  // exchange in doubt for every byte it cannot explain.
  bool seeEveryByte = false;
  // Whether a transaction leaves what came before its frame for the reply: a terminal's closing
  // line or status letter there is its own end of the file, which nothing may throw away.
  bool keepPendingInput = false;
  // Whether every wait, pause, line move and write ends the job at a stop (Abort) instead of
  // running its course: for the boot-ROM roads from the port's open until the flash is first
  // touched, since their next step may reset the controller, enter its boot ROM, erase or write,
  // and a wait a stop cut short must be neither an answer nor a silence. From the first erase or
  // write on, each answer is awaited, so that the controller is not released in the middle of
  // one, and the stop is seen between blocks; the run lines always run their course. The terminal
  // roads look for the stop themselves, and some of their waits run on after it.
  bool stopEndsWaits = false;

 private:
  void makePort();
  // Bytes the port and the device hold that are not on the line yet; 0 without a port.
  uint32_t heldOutput();
  void pulseDtrWithRts(uint16_t rts);
  void lineMoves() const;
  // Until done() holds or boundMs passed, delivering what comes meanwhile; false when it never held.
  bool waitForPort(uint32_t boundMs, const std::function<bool()>& done);
  // Until the port and the device hold no output, the output stops leaving for stalledMs, boundMs
  // passed or, when stopEnds, the job was told to end; when the output was last seen on its way out.
  struct OutputDrain {
    bool drained;
    uint64_t seenMs;
  };
  OutputDrain drainOutput(uint64_t boundMs, uint64_t stalledMs, bool stopEnds);
  // Moves received bytes into the reply while it is not complete.
  struct ReplyMatch;
  struct Asking;
  bool takeReply(ReplyMatch& match, bVect& reply);
  void unexplained();
  void awaitTouchingFrameLeft(size_t frameBytes);
  uint32_t sendAndWait(const bVect& frame, bVect& reply, int32_t timeoutMs, bool repeat, ReplyMatch& match);
  bool readUntilQuiet(uint64_t quietMs, uint64_t ceilingMs, const std::function<bool()>& done);
  void dropUntilQuiet(uint64_t quietMs, uint64_t ceilingMs);
  void settleLine(ReplyMatch& match, bVect& reply, const Asking& asking);
  uint16_t verdict(const ReplyMatch& match, bVect& reply);
  uint16_t conclude(ReplyMatch& match, bVect& reply, const Asking& asking);
  bool copiesAnswered(const ReplyMatch& match, const Asking& asking);
  struct TextFollow;
  // Takes each byte the line brings (an empty one where none waits) until take says done.
  bool followBytes(const std::function<bool(const bVect&)>& take, const TextFollow& follow);
  bool followReader(TerminalReader& reader, const std::function<bool()>& heard, const TextFollow& follow,
                    Str* typed = nullptr);
  bool runBody(JobRun& run);
  void openAndEnter(const JobRun& run);
  bool refused(const DownloadModeSteps& mode);
  bool identifyAndCheck(JobRun& run);
  void finishJob(JobRun& run, uint64_t startMs);
  void endByHandler(const JobRun& run, int32_t state, const DwlEndTexts& texts);
  void endUnexpectedly(const JobRun& run);

  std::unique_ptr<TSioComPort> port;
  std::shared_ptr<std::atomic<bool>> terminate_;
  HeldIncomplete held_;
};

// One program-log line: the head, every byte as '0xAB', , then the tail.
void LogBufferHex(const bVect& bytes, const Str& head, const Str& tail);

// The elapsed-time line appended to a successful job's result.
Str elapsedTimeText(uint64_t elapsedMs);

}  // namespace Varnu::CTRLJET
