/*
 * Prepares a job before its operation runs and gives its steps their parameter and stop checks.
 * The constructor copies the inputs, decodes the parameters into members, fills in default times
 * and builds a port with automatic opening switched off. A stop comes from the shared request or
 * from a process signal, and checkAbort turns either into the Abort exception.
 */
#include "ctrlJet/local/DwlJet.h"

#include <utility>

#include "framework/Log.h"
#include "framework/ConvertError.h"
#include "platform/TerminationSignals.h"

namespace Varnu::CTRLJET {
namespace {

// Sizes are 16-bit unsigned, so a larger buffer must stay within 65535.
constexpr uint16_t InBufferSize = 56000;
constexpr uint16_t OutBufferSize = 4096;
constexpr int32_t DefaultTimeActiveResetMs = 2000;
constexpr int32_t DefaultGeneralTimeOutMs = 5000;
constexpr int LogBufferLine = 90;

// Bytes per thousandth of the total, never 0 so that it can divide: 250000 bytes give 250, 999
// give 1.
uint32_t progressDivisorFor(size_t bytes) {
  const size_t divisor = bytes / 1000;
  return divisor > 0 ? static_cast<uint32_t>(divisor) : 1;
}

}  // namespace

DwlJet::DwlJet(const Str& comName, const bVect& secondImage, const bVect& programImage, const JobParameters& params,
               int32_t jobOperation, bool resultModeReport, bool showReport, int32_t uploadTarget, WebFiles webFiles)
    : params(params),
      comName(comName),
      showReport(showReport),
      resultModeReport(resultModeReport),
      secondImage(secondImage),
      programImage(programImage),
      webFiles(std::move(webFiles)),
      jobOperation(jobOperation),
      uploadTarget(uploadTarget),
      held_([this](const Str& text) { status().update([&text](DwlStatus& s) { s.dwlHeldIncomplete = text; }); }) {
  // Reading a missing key also inserts it into the job's own copy of the parameters, as empty text
  // that converts to 0.
  downloadMode = intParam(u"DownloadMode");
  programMode = intParam(u"ProgramMode");
  protectionMode = intParam(u"ProtectionMode");
  genExeMode = intParam(u"GenExeMode");
  specialChunkSize = intParam(u"SpecialChunkSize");
  progressDivisor = progressDivisorFor(programImage.size() + secondImage.size());
  // A missing, unreadable or zero time is replaced in the parameters themselves, so later reads by
  // key get the default too.
  if (intParam(u"TimeActiveReset") == 0) param(u"TimeActiveReset") = Str(DefaultTimeActiveResetMs);
  if (intParam(u"GeneralTimeOut") == 0) param(u"GeneralTimeOut") = Str(DefaultGeneralTimeOutMs);
  makePort();
}

DwlJet::~DwlJet() { close(); }

void DwlJet::makePort() {
  port = std::make_unique<TSioComPort>();
  port->SetAutoOpen(false);
  // A job has nobody to pick a port for it: "COM" without a number simply does not open.
  port->SetPromptForPort(false);
  port->SetUseEventWord(true);
  port->SetOutSize(OutBufferSize);
  port->SetInSize(InBufferSize);
  // The handler keeps this job's address, which stays valid because the job cannot be copied and
  // owns the port.
  port->SetOnTriggerAvail([this](TSioCustomComPort& component, uint16_t count) { onDataAvailable(component, count); });
}

void DwlJet::useDispatcher(TActivationProcedure makeDispatcher) { port->SetCustomDispatcher(std::move(makeDispatcher)); }

// Without a shared request only a termination signal can stop the job.
bool DwlJet::terminated() const { return (terminate_ && terminate_->load()) || platform::terminationSignalCame(); }

void DwlJet::checkAbort() const {
  if (terminated()) throw Abort();
}

// Read as plain decimal, "0x..." stops at its 'x' and so reads 0.
bool DwlJet::flagParam(const Str& key) {
  const Str& text = param(key);
  return !text.isHex() && text.toInt() != 0;
}

int32_t DwlJet::strictParam(const Str& key) { return strToIntStrict(param(key)); }

void LogBufferHex(const bVect& bytes, const Str& head, const Str& tail) {
  // Bytes 6 and 21 give '0x06', '0x15', with the separator also standing before the tail.
  Str line(head);
  for (unsigned char byte : bytes) {
    Str hex;
    line << "'0x" << hex.toHex(byte, 2) << "', ";
  }
  line << tail;
  logMessage("DwlJet", "LOGBUFFER", LogBufferLine, line);
}

}  // namespace Varnu::CTRLJET
