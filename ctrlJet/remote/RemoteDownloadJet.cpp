#include "ctrlJet/remote/RemoteDownloadJet.h"

#include "ctrlJet/remote/RemoteStatus.h"
#include "ctrlJet/remote/RemoteTexts.h"

namespace Varnu::CTRLJET {
namespace {

// Well above the longest request of a job (the 30 s stop command of the pages over TCP), which
// a terminate request now cuts short anyway.
constexpr uint32_t ReplacedJobWaitMs = 60000;
// How often the wait for a replaced job looks at this job's own terminate request.
constexpr uint32_t ReplacedJobPollMs = 20;

Str keyText(const JobParameters& params, const char16_t* key) {
  const auto found = params.find(Str(key));
  return found == params.end() ? Str() : found->second;
}

int32_t keyNumber(const JobParameters& params, const char16_t* key) { return keyText(params, key).toInt(); }

// The flags are plain decimals: "0x1" stops at the 'x' and reads as 0.
bool keyFlag(const JobParameters& params, const char16_t* key) {
  const Str text = keyText(params, key);
  return Str(text.substr(0, text.find_first_not_of(u" +-0123456789"))).toInt() != 0;
}

void resetStatusForNewJob(RemoteStatus& status) {
  status.remoteFileText.clear();
  status.remoteMessageText.clear();
  status.remoteResultText.clear();
  status.remoteHintText.clear();
  status.remoteInfoText.clear();
  status.remoteJobState = 0;
  status.remoteProgress = 0;
  status.remoteModelName.clear();
  status.remoteFamilyName.clear();
  status.remoteHwChecked = false;
  status.remoteAttempt = 1;
}

}  // namespace

RemoteDownloadJet::RemoteDownloadJet(int32_t connectionType, const Str& comPort, int32_t mbAddress, int32_t baudRate,
                                     int32_t parity, int32_t stopBits, Str ipAddress, int32_t tcpPort,
                                     const bVect& programImage, const bVect& pagesImage, const JobParameters& params,
                                     int32_t operation, int32_t target)
    : RemoteDownloadJet(connectionType, comPort, mbAddress, baudRate, parity, stopBits, std::move(ipAddress), tcpPort,
                        programImage, pagesImage, params, operation, target,
                        std::make_unique<MODBUS::TModbusMaster>()) {}

RemoteDownloadJet::RemoteDownloadJet(int32_t connectionType, const Str& comPort, int32_t mbAddress, int32_t baudRate,
                                     int32_t parity, int32_t stopBits, Str ipAddress, int32_t tcpPort,
                                     const bVect& programImage, const bVect& pagesImage, const JobParameters& params,
                                     int32_t operation, int32_t target, std::unique_ptr<MODBUS::TModbusMaster> master)
    : params(params),
      connectionType(connectionType),
      protectionMode(keyNumber(params, u"ProtectionMode")),
      comPort(comPort),
      mbAddress(mbAddress),
      baudRate(baudRate),
      parity(parity),
      stopBits(stopBits),
      ipAddress(std::move(ipAddress)),
      tcpPort(tcpPort),
      unitId(mbAddress),
      master(std::move(master)),
      downloadFileName(keyText(params, u"downloadFileName")),
      programImage(programImage),
      pagesImage(pagesImage),
      operation(operation),
      target(target),
      numRegister(keyNumber(params, u"numRegister")),
      automaticUnlockPar(keyFlag(params, u"automaticUnlockPar")),
      numRetry(keyNumber(params, u"numRetry")),
      logFileName(keyText(params, u"logFileName")),
      saveLogFile(keyFlag(params, u"saveLogFile")) {
  loadRemoteMessages();
  this->master->SetStopRequest([this] { return terminated(); });
}

RemoteDownloadJet::~RemoteDownloadJet() {
  if (thread_.joinable()) thread_.join();
}

bool RemoteDownloadJet::waitEnded(uint32_t ms) {
  return waitEndedUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
}

bool RemoteDownloadJet::waitEndedUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> guard(endLock_);
  return endChanged_.wait_until(guard, deadline, [this] { return ended_; });
}

bool RemoteDownloadJet::waitAllEnded(uint32_t ms) {
  return waitAllEndedUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
}

// The kept job is set before the end is marked, so once the end is seen it is read safely.
bool RemoteDownloadJet::waitAllEndedUntil(std::chrono::steady_clock::time_point deadline) {
  return waitEndedUntil(deadline) && (!unended_ || unended_->waitAllEndedUntil(deadline));
}

void RemoteDownloadJet::launch(std::shared_ptr<RemoteDownloadJet> predecessor) {
  thread_ = std::thread(&RemoteDownloadJet::run, this, std::move(predecessor));
}

// A replaced job has been asked to terminate and every wait of a job honours that at its next
// poll, so the predecessor ends at once; releasing it joins its finished thread. One that has not
// ended by the bound, or by this job's own terminate request, still holds the link: this job then
// ends failed without touching it, and keeps it until its own release.
void RemoteDownloadJet::run(std::shared_ptr<RemoteDownloadJet> predecessor) {
  if (predecessor && !waitForReplaced(*predecessor)) {
    unended_ = std::move(predecessor);
    endFailed(Str(u"The previous remote job did not end"));
    markEnded();
    return;
  }
  predecessor.reset();
  remoteStatus().update(resetStatusForNewJob);
  Execute();
  markEnded();
}

bool RemoteDownloadJet::waitForReplaced(RemoteDownloadJet& predecessor) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ReplacedJobWaitMs);
  while (!terminated() && std::chrono::steady_clock::now() < deadline)
    if (predecessor.waitAllEnded(ReplacedJobPollMs)) return true;
  return false;
}

void RemoteDownloadJet::markEnded() {
  std::lock_guard<std::mutex> guard(endLock_);
  ended_ = true;
  endChanged_.notify_all();
}

}  // namespace Varnu::CTRLJET
