// The remote job's thread body: the one operation chosen at construction, from identification to
// its end state, every ending published in one locked update (state last) before the link closes.
#include <cstring>

#include "ctrlJet/remote/RemoteDownloadJet.h"
#include "ctrlJet/remote/RemoteStatus.h"
#include "ctrlJet/remote/RemoteTexts.h"
#include "ctrlJet/remote/RemoteWindow.h"
#include "framework/Constants.h"
#include "framework/ConvertError.h"
#include "framework/Log.h"
#include "framework/MessageTexts.h"
#include "links/modbus/HwControllerRegisters.h"
#include "platform/Clock.h"

namespace Varnu::CTRLJET {
namespace {

constexpr const char* BodyFunction = "RemoteDownloadJet::Execute";
constexpr uint16_t ProjectInfoCount = 7;
// Used only relative to the first register read: it must lie less than ProjectInfoCount above
// IdentRegister::ProjectNumber, or projectInfoText would index past the reply.
constexpr uint16_t ProjectCheck = 0xFF36;
constexpr uint32_t TcpReplyTimeoutMs = 3000;
constexpr uint32_t RtuReplyTimeoutMs = 2000;

// A value not listed here runs as a download, because the switch in runOperation sends its default
// there.
enum Operation {
  RemoteOpDownload = 0,
  RemoteOpProjectInfo = 1,
  RemoteOpDeviceStatus = 2,
  RemoteOpUnlock = 3,
  RemoteOpReboot = 4,
  RemoteOpDeviceInfo = 5
};
// Any other value selects neither image, and download then goes straight to an ending without a
// program.
enum Target { BothImages = 0, ProgramOnly = 1, PagesOnly = 2 };
// The reset before a job's body stores 0, which is none of these. The three end states are written
// only through finish.
enum State { Running = 1, Done = 2, Failed = 3, Aborted = 4 };

void setProjectInfo(const Str& info) {
  remoteStatus().update([&info](RemoteStatus& status) { status.remoteProjectInfoText = info; });
}

// Texts, flags and progress of an ending, then the state, all in one update.
void finish(int32_t state, const std::function<void(RemoteStatus&)>& ending) {
  // The ending runs inside the locked update, so it must only fill the status it is given and not
  // call remoteStatus() again.
  remoteStatus().update([&](RemoteStatus& status) {
    ending(status);
    status.remoteJobState = state;
  });
}

// Needs all ProjectInfoCount registers, so both callers check the size first. Registers starting
// 12, 3, 4 give "Num: 12 - Ver: 3 - Rev: 4", followed by the check value.
Str projectInfoText(const MODBUS::TRegisters& r) {
  return Str(u"Num: ") + Str(unsigned{r[0]}) + " - Ver: " + Str(unsigned{r[1]}) + " - Rev: " + Str(unsigned{r[2]}) +
         " - Check: " + Str(unsigned{r[ProjectCheck - IdentRegister::ProjectNumber]});
}

// The file-name part (either separator) with its extension replaced, or appended when it has none.
Str imageFileText(const Str& path, const Str& extension) {
  // The folder is cut off before the dot is searched, so a dot in a folder name cannot cut the
  // path. "C:\jobs.old\site.v2.prj" becomes "site.v2" plus the extension, and "C:\jobs.old\site"
  // becomes "site" plus the extension.
  const std::size_t folder = path.find_last_of(u"\\/");
  Str name(folder == Str::npos ? path : Str(path.substr(folder + 1)));
  const std::size_t dot = name.find_last_of(u'.');
  if (dot != Str::npos) name = Str(name.substr(0, dot));
  return name + extension;
}

}  // namespace

uint16_t RemoteDownloadJet::comPortNumber(const Str& name) {
  // Takes what follows the first "COM" in capitals, or the whole text when there is none: "COM12"
  // and "12" both give 12.
  const std::size_t named = name.find(u"COM");
  return static_cast<uint16_t>(strToIntStrict(named == Str::npos ? name : Str(name.substr(named + 3))));
}

uint16_t RemoteDownloadJet::comNumber() const {
  // Over TCP the port text is not parsed at all, so whatever stands in comPort cannot fail a
  // network job.
  return connectionType == MODBUS::ConnectionTcp ? 0 : comPortNumber(comPort);
}

void RemoteDownloadJet::Execute() {
  // A job terminated before its body begins opens no link and publishes no ending; remoteJobState
  // stays at the 0 of the reset in run.
  if (terminated()) return;
  remoteStatus().update([](RemoteStatus& status) {
    status.remoteHwChecked = false;
    status.remoteJobState = Running;
  });
  // Every exception of the operation is turned into an end state here. One that left the thread
  // function would end the whole program, and run would not reach markEnded, on which a successor
  // job and release wait.
  try {
    runOperation();
  } catch (const Abort&) {
    endAborted();
  } catch (const std::exception& error) {
    Str what;
    what.fromUtf8(error.what(), static_cast<int>(std::strlen(error.what())));
    endFailed(what);
  } catch (...) {
    endUnknown();
  }
}

void RemoteDownloadJet::runOperation() {
  const uint16_t com = comNumber();
  // Device info takes neither the password check nor the shared connection below, and its branch
  // therefore closes no link either.
  if (operation == RemoteOpDeviceInfo) {
    showDeviceInfo(com);
    return;
  }
  if (protectionMode == 1 && !checkHwPassword(com)) return;
  connectForOperation(com);
  // A terminate request that came while connecting is honoured before the first register access;
  // endAborted then closes the link just opened.
  if (terminated()) throw Abort();
  platform::clock().sleepMs(300);
  // Each operation publishes its own end state and closes the link, so nothing may follow the
  // switch.
  switch (operation) {
    case RemoteOpProjectInfo: return readProjectInfo();
    case RemoteOpDeviceStatus: return readDeviceStatus();
    case RemoteOpUnlock: return unlockParameters();
    case RemoteOpReboot: return rebootDevice();
    default: return download();
  }
}

void RemoteDownloadJet::showDeviceInfo(uint16_t com) {
  checkHwCompatibility(com);
  platform::clock().sleepMs(100);
  remoteStatus().setMessageText(STR_MSG_READING_DEVICE_INFO);
  platform::clock().sleepMs(200);
  Str info;
  const int32_t result = readDeviceInfo(com, info);
  // A result of 1 is success, 0 means no connection and clears the info text; with any other
  // result the text that readDeviceInfo left in info is still shown beside the error.
  finish(result == 1 ? Done : Failed, [&](RemoteStatus& s) {
    if (result == 0) s.remoteMessageText = STR_ERROR + ": " + STR_MSG_CONNECTION_FAILED + "!";
    else if (result == 1) s.remoteMessageText = STR_MSG_FINISHED + ": " + STR_MSG_DEVICE_INFO_OK + "!";
    else s.remoteMessageText = STR_ERROR + ": " + STR_MSG_DEVICE_INFO_ERROR + "!";
    s.remoteProgress = result == 1 ? 1000 : 0;
    s.remoteInfoText = result == 0 ? Str() : info;
  });
}

// Returns only with an open link, since connectIP and openCOM raise on failure. The compatibility
// check comes before this function opens the port or the connection, and the reply timeout is set
// once the link stands.
void RemoteDownloadJet::connectForOperation(uint16_t com) {
  checkHwCompatibility(com);
  if (connectionType == MODBUS::ConnectionTcp) {
    const Str connecting = STR_MSG_CONNECTING + " " + ipAddress + ":" + tcpPort;
    remoteStatus().setMessageText(connecting);
    logMessage(RemoteSourceFile, BodyFunction, __LINE__, connecting);
    writeLog(connecting);
    connectIP();
    master->SetTimeout(TcpReplyTimeoutMs);
    remoteStatus().setMessageText(STR_MSG_CONNECTION_DONE);
    return;
  }
  remoteStatus().setMessageText(STR_MSG_OPENING + " " + comPort);
  const Str opening = STR_MSG_OPEN_COM + Str(unsigned{com});
  logMessage(RemoteSourceFile, BodyFunction, __LINE__, opening);
  writeLog(opening);
  openCOM(comPort);
  master->SetTimeout(RtuReplyTimeoutMs);
  remoteStatus().setMessageText(comPort + " " + STR_MSG_OPENED);
}

// Callers judge the read by the number of registers that came back, so they must check the size
// before indexing the result.
MODBUS::TRegisters RemoteDownloadJet::readWindow(uint16_t start, uint16_t count) {
  return readRegisters(slave(), start, count, numRetry, MODBUS::FirstTransactionId, MODBUS::ProtocolIdentifier);
}

bool RemoteDownloadJet::writeWindow(uint16_t address, uint16_t value) {
  return writeRegister(slave(), address, value, numRetry, MODBUS::FirstTransactionId, MODBUS::ProtocolIdentifier);
}

// Ends the branch: the ending is published whole, then the link closes.
void RemoteDownloadJet::endBranch(int32_t state, const Str& logLine, const std::function<void(RemoteStatus&)>& ending) {
  // The log line is written first, before a reader of the status can see the job as ended.
  writeLog(logLine);
  finish(state, ending);
  disconnect();
}

void RemoteDownloadJet::readProjectInfo() {
  remoteStatus().setMessageText(remoteText(RemoteText::STR_MSG_UPDATE_PROJECT_INFO));
  platform::clock().sleepMs(200);
  const MODBUS::TRegisters registers = readWindow(IdentRegister::ProjectNumber, ProjectInfoCount);
  // One read brings number, version, revision and check together. A shorter reply counts as a
  // failure as a whole, so no partly filled text is shown.
  if (registers.size() >= ProjectInfoCount) {
    const Str info = projectInfoText(registers);
    return endBranch(Done, STR_PRJ_INFO + ": " + info, [&](RemoteStatus& s) {
      s.remoteMessageText = remoteText(RemoteText::STR_MSG_PROJECT_INFO_UPDATED);
      s.remoteProjectInfoText = info;
      s.remoteProgress = 1000;
    });
  }
  const Str message = STR_ERROR + " - " + remoteText(RemoteText::STR_MSG_UPDATE_PROJECT_INFO);
  endBranch(Failed, message, [&](RemoteStatus& s) {
    s.remoteMessageText = message;
    s.remoteProjectInfoText = STR_ERROR;
    s.remoteProgress = 0;
  });
}

void RemoteDownloadJet::readDeviceStatus() {
  remoteStatus().setMessageText(remoteText(RemoteText::STR_MSG_UPDATE_DEVICE_STATUS));
  platform::clock().sleepMs(200);
  const MODBUS::TRegisters registers = readWindow(RemoteWindow::DeviceStatus, 1);
  if (registers.empty()) {
    const Str message = STR_ERROR + " - " + remoteText(RemoteText::STR_MSG_UPDATE_DEVICE_STATUS);
    return endBranch(Failed, message, [&](RemoteStatus& s) {
      s.remoteMessageText = message;
      s.remoteDeviceStatusText = STR_ERROR;
      s.remoteProgress = 0;
    });
  }
  // Only 0 counts as unlocked. A value such as 5 is shown as unknown, yet the operation still ends
  // as Done and offers the unlock, as for 1; only 1 adds the hint that an unlock is awaited.
  const uint16_t value = registers[0];
  const Str device = value == 0 ? remoteText(RemoteText::STR_MSG_UNLOCKED)
                     : value == 1 ? remoteText(RemoteText::STR_MSG_LOCKED)
                                  : STR_UNKNOWN;
  Str message = remoteText(RemoteText::STR_MSG_DEVICE_STATUS_UPDATED);
  if (value == 1) message << " - " << remoteText(RemoteText::STR_MSG_WAITING_FOR_UNLOCK_COMMAND);
  endBranch(Done, STR_DEVICE_STATUS + ": " + device, [&](RemoteStatus& s) {
    s.remoteMessageText = message;
    s.remoteDeviceStatusText = device;
    s.remoteUnlockEnabled = value != 0;
    // Only ever switched on here: a status of 0 leaves the flag as an earlier operation set it.
    if (value != 0) s.remoteRebootEnabled = true;
    s.remoteProgress = 1000;
  });
}

// Takes the status instead of fetching it, because it runs inside the update of finish and so
// becomes visible together with the end state. Over TCP the unlock is recorded as sent; on the
// serial port the reboot is offered instead.
void RemoteDownloadJet::setUnlockedFlags(RemoteStatus& status) const {
  if (connectionType == MODBUS::ConnectionTcp) status.remoteUnlockSent = true;
  else status.remoteRebootEnabled = true;
}

// Shared by the unlock operation and by a download with automatic unlock. The latter has already
// shown the device as unlocked, so the device status text has to be overwritten here.
void RemoteDownloadJet::failUnlock() {
  const Str message = STR_ERROR + " - " + remoteText(RemoteText::STR_MSG_UNLOCK_PARAMETERS);
  endBranch(Failed, message, [&](RemoteStatus& s) {
    s.remoteMessageText = message;
    s.remoteDeviceStatusText = STR_ERROR;
    s.remoteProgress = 0;
  });
}

void RemoteDownloadJet::unlockParameters() {
  remoteStatus().setMessageText(remoteText(RemoteText::STR_MSG_UNLOCK_PARAMETERS));
  platform::clock().sleepMs(200);
  if (!writeWindow(RemoteWindow::Unlock, RemoteWindow::UnlockValue)) return failUnlock();
  const Str unlocked = remoteText(RemoteText::STR_MSG_UNLOCKED);
  // The unlock has been written, but the job goes on: progress stops at 900 until the project info
  // is read again, and only finish sets 1000 with the end state. A failed refresh changes the info
  // text alone, not the result.
  remoteStatus().update([&](RemoteStatus& s) {
    s.remoteMessageText = remoteText(RemoteText::STR_MSG_UNLOCK_PARAMETERS_DONE);
    s.remoteDeviceStatusText = unlocked;
    s.remoteProgress = 900;
  });
  writeLog(remoteText(RemoteText::STR_MSG_UNLOCK_PARAMETERS_DONE) + ". " + STR_DEVICE_STATUS + ": " + unlocked);
  refreshProjectInfo(true);
  finish(Done, [this](RemoteStatus& s) {
    setUnlockedFlags(s);
    s.remoteProgress = 1000;
  });
  disconnect();
}

void RemoteDownloadJet::rebootDevice() {
  remoteStatus().setMessageText(STR_REBOOT_DEVICE);
  platform::clock().sleepMs(200);
  // The ending rests on the result of this write alone; nothing is read back from the controller
  // afterwards.
  const bool written = writeWindow(RemoteWindow::Reboot, RemoteWindow::RebootValue);
  const Str message =
      written ? remoteText(RemoteText::STR_MSG_REBOOT_DEVICE_DONE) : STR_ERROR + " - " + STR_REBOOT_DEVICE;
  endBranch(written ? Done : Failed, message, [&](RemoteStatus& s) {
    s.remoteMessageText = message;
    s.remoteProgress = written ? 1000 : 0;
  });
}

// A step within an operation, unlike readProjectInfo: it sets only the project info text and the
// log, and neither ends the job nor closes the link. It must therefore run before disconnect, and
// a failed read shows only in its text.
void RemoteDownloadJet::refreshProjectInfo(bool pause) {
  const Str updating = remoteText(RemoteText::STR_MSG_UPDATE_PROJECT_INFO) + "...";
  setProjectInfo(updating);
  writeLog(updating);
  if (pause) platform::clock().sleepMs(200);
  const MODBUS::TRegisters registers = readWindow(IdentRegister::ProjectNumber, ProjectInfoCount);
  if (registers.size() >= ProjectInfoCount) {
    const Str info = projectInfoText(registers);
    setProjectInfo(info);
    writeLog(STR_PRJ_INFO + ": " + info);
    return;
  }
  const Str failed = STR_ERROR + " - " + remoteText(RemoteText::STR_MSG_UPDATE_PROJECT_INFO);
  setProjectInfo(failed);
  writeLog(failed);
}

bool RemoteDownloadJet::downloadPages() { return StartDownload(Str(u"Orma"), pagesImage); }

bool RemoteDownloadJet::downloadProgram() { return StartDownload(Str(u"PROGRAM"), programImage); }

// Progress goes back to 0 here, so with both images the program starts its own count after the
// pages reached 1000.
void RemoteDownloadJet::startImage(const Str& tryText, const Str& extension, const Str& label, const Str& logLead) {
  logMessage(RemoteSourceFile, BodyFunction, __LINE__, tryText);
  const Str file = imageFileText(downloadFileName, extension);
  remoteStatus().update([&](RemoteStatus& s) {
    s.remoteFileText = file;
    s.remoteMessageText = label;
    s.remoteDeviceStatusText = label;
    s.remoteProgress = 0;
  });
  writeLog(logLead + file);
}

// Full progress means here that the sending step is over, not that the controller confirmed the
// image. The result poll comes next, and the callers set progress back to 0 when it fails.
void RemoteDownloadJet::transferDone(const Str& message) {
  remoteStatus().update([&](RemoteStatus& s) {
    s.remoteProgress = 1000;
    s.remoteMessageText = message;
  });
  platform::clock().sleepMs(200);
  writeLog(message);
}

void RemoteDownloadJet::reportResult(const Str& message) {
  remoteStatus().setMessageText(message);
  logMessage(RemoteSourceFile, BodyFunction, __LINE__, message);
  writeLog(message);
}

// Pages the controller never confirmed end the job: what follows would report a download the
// controller does not hold.
bool RemoteDownloadJet::sendPages() {
  startImage(Str(u"Try download Orma..."), EXT_PAGES, Str(u"Download Orma"), Str(u"Download Orma: "));
  downloadPages();
  transferDone(Str(u"Orma - ") + STR_FILE_TRANSFER_DONE);
  const bool completed = checkPagesResult();
  const Str result =
      Str(u"Orma - ") + (completed ? remoteText(RemoteText::STR_MSG_DOWNLOAD_COMPLETED) : STR_MSG_NOT_UPDATED);
  reportResult(result);
  if (!completed) {
    // endFailed leaves progress as it stands, so the 1000 from transferDone is taken back first.
    // endFailed also closes the link, so after a false return the caller may not touch the
    // controller again.
    remoteStatus().update([](RemoteStatus& s) { s.remoteProgress = 0; });
    endFailed(result);
    return false;
  }
  platform::clock().sleepMs(200);
  return true;
}

// The program's poll result is kept: a poll that never saw 1 must not be reported as completed.
bool RemoteDownloadJet::sendProgram() {
  startImage(Str(u"Try download PROGRAM..."), EXT_PROGRAM, Str(u"Download PROGRAM"),
             Str(u"Try download PROGRAM: "));
  downloadProgram();
  transferDone(STR_MSG_PROGRAM + " - " + STR_FILE_TRANSFER_DONE);
  const bool completed = checkProgramResult();
  reportResult(STR_MSG_PROGRAM + " - " +
               (completed ? remoteText(RemoteText::STR_MSG_DOWNLOAD_COMPLETED) : STR_ERROR + " ???"));
  // Unlike the pages, an unconfirmed program does not end the job here: the link stays open and
  // the returned value lets download's ending decide what to show.
  if (!completed) remoteStatus().update([](RemoteStatus& s) { s.remoteProgress = 0; });
  platform::clock().sleepMs(300);
  return completed;
}

void RemoteDownloadJet::download() {
  remoteStatus().setMessageText(remoteText(RemoteText::STR_MSG_START_REMOTE_DOWNLOAD));
  platform::clock().sleepMs(200);
  const bool pages = target == BothImages || target == PagesOnly;
  const bool program = target == BothImages || target == ProgramOnly;
  // The pages go first, and on false the job has already ended, so the program is not sent.
  if (pages && !sendPages()) return;
  const bool programCompleted = program ? sendProgram() : false;
  // Without a program nothing is left unconfirmed, since unconfirmed pages have returned above:
  // pages alone pass (false, true) and end at 1000, while a program whose poll failed passes
  // (true, false) and ends at 0.
  if (automaticUnlockPar) return endWithUnlock(program, !program || programCompleted);
  if (program) return endWaitingForUnlock(programCompleted);
  endUnlockedWithoutProgram();
}

void RemoteDownloadJet::endWithUnlock(bool programSent, bool imagesConfirmed) {
  const Str unlocked = remoteText(RemoteText::STR_MSG_UNLOCKED);
  remoteStatus().update([&](RemoteStatus& s) { s.remoteDeviceStatusText = unlocked; });
  // The unlock register is written only when a program went out; after pages alone just the text
  // changes.
  if (programSent) {
    writeLog(remoteText(RemoteText::STR_MSG_UNLOCK_PARAMETERS) + "...");
    if (!writeWindow(RemoteWindow::Unlock, RemoteWindow::UnlockValue)) return failUnlock();
  }
  writeLog(STR_DEVICE_STATUS + ": " + unlocked);
  refreshProjectInfo(false);
  finish(Done, [&](RemoteStatus& s) {
    if (programSent) setUnlockedFlags(s);
    s.remoteProgress = imagesConfirmed ? 1000 : 0;
  });
  disconnect();
}

void RemoteDownloadJet::endWaitingForUnlock(bool programCompleted) {
  const Str locked = remoteText(RemoteText::STR_MSG_LOCKED);
  writeLog(STR_DEVICE_STATUS + ": " + locked);
  const Str completed = STR_MSG_PROGRAM + " - " + remoteText(RemoteText::STR_MSG_DOWNLOAD_COMPLETED);
  if (programCompleted) writeLog(completed);
  finish(Done, [&](RemoteStatus& s) {
    s.remoteDeviceStatusText = locked;
    // Otherwise the message that sendProgram reported about the missing confirmation stays visible
    // beside the progress of 0.
    if (programCompleted)
      s.remoteMessageText = completed + ". " + remoteText(RemoteText::STR_MSG_WAITING_FOR_UNLOCK_COMMAND);
    s.remoteUnlockEnabled = true;
    s.remoteRebootEnabled = true;
    s.remoteProgress = programCompleted ? 1000 : 0;
  });
  disconnect();
}

// Reached without automatic unlock when no program was selected; selected pages are confirmed by
// then, which is why progress can end at 1000 unconditionally.
void RemoteDownloadJet::endUnlockedWithoutProgram() {
  const Str unlocked = remoteText(RemoteText::STR_MSG_UNLOCKED);
  remoteStatus().update([&](RemoteStatus& s) { s.remoteDeviceStatusText = unlocked; });
  writeLog(STR_DEVICE_STATUS + ": " + unlocked);
  refreshProjectInfo(false);
  finish(Done, [](RemoteStatus& s) { s.remoteProgress = 1000; });
  disconnect();
}

// Progress is left where the transfer stopped. The link is closed last, and this also runs when
// the request came before a link was opened.
void RemoteDownloadJet::endAborted() {
  const Str message = STR_MSG_FINISHED + ": " + STR_MSG_DOWNLOAD_ABORTED + "!";
  finish(Aborted, [&](RemoteStatus& s) {
    s.remoteResultText = STR_MSG_ABORTED + " ";
    s.remoteMessageText = message;
  });
  writeLog(message);
  disconnect();
}

// Called for exceptions, for unconfirmed pages, and by run when the replaced job did not end, in
// which case the body has never started.
void RemoteDownloadJet::endFailed(const Str& what) {
  const Str message = STR_MSG_FINISHED + ": " + what;
  finish(Failed, [&](RemoteStatus& s) {
    s.remoteResultText = what;
    s.remoteMessageText = message;
  });
  writeLog(message);
  disconnect();
}

// Serves exceptions not derived from std::exception: they carry no text to show, so a general
// error and the cable hint take its place.
void RemoteDownloadJet::endUnknown() {
  const Str message = STR_MSG_FINISHED + ": " + STR_MSG_UNKNOWN_ERROR;
  finish(Failed, [&](RemoteStatus& s) {
    s.remoteResultText = STR_MSG_UNKNOWN_ERROR + ".\n" + STR_MSG_CHECK_COMMUNICATION_CABLE_AND_PRESS_DOWNLOAD_AGAIN;
    s.remoteMessageText = message;
    s.remoteHintText = STR_MSG_CHECK_COMMUNICATION_CABLE_AND_PRESS_DOWNLOAD_AGAIN;
  });
  writeLog(message);
  disconnect();
}

}  // namespace Varnu::CTRLJET
