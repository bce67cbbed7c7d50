/*
 * Gathers everything a remote job needs before it is constructed. startRemoteDwlOp saves the
 * settings, finds the product, converts the fields of both pages and moves the parameter map into
 * the request. Operations 1 to 5 then only log their action and mark labels, while another number
 * goes through prepareDownload, which reads the images. A refuse call leaves the nested functions
 * at once and becomes the outcome through guardedStart. The remote status block is shared state
 * changed along the way, so a refused start can already have altered it.
 */
#include "app/RemoteJobStart.h"

#include <algorithm>
#include <cstdint>

#include "app/FileChecks.h"
#include "app/LocalJobParameters.h"
#include "app/WindowTexts.h"
#include "catalogue/ProductChoice.h"
#include "ctrlJet/TranslatedText.h"
#include "ctrlJet/remote/RemoteStatus.h"
#include "framework/ConvertError.h"
#include "framework/Log.h"
#include "framework/MessageTexts.h"

using Varnu::Str;
using Varnu::strToIntStrict;

namespace {

// Holds the address of the message text, not a copy, so the text is read when the action is
// logged.
struct ActionLine {
  Str* text;
  bool projectDashes;
  bool statusDashes;
};

// The job-log action and the label reset of operations 1 to 5; device information logs the
// same action as project information.
ActionLine commandLine(int operation) {
  switch (operation) {
    case 2: return {&STR_DEVICE_STATUS, false, true};
    case 3: return {&STR_MANUAL_UNLOCK, true, false};
    case 4: return {&STR_REBOOT_DEVICE, false, false};
    default: return {&STR_PRJ_INFO, true, false};
  }
}

bool isCommand(int operation) { return operation >= 1 && operation <= 5; }

class JobLog {
 public:
  // Both keys must already be in the map, so commonParameters has to run first. The path and the
  // switch are copied, so later writes to the map do not affect an open log.
  explicit JobLog(const JobParameters& parameters)
      : path_(parameters.at(u"logFileName")), enabled_(strToIntStrict(parameters.at(u"saveLogFile")) != 0) {}
  void action(const Str& name) const { line(STR_ACTION + ": " + name, true); }
  void line(const Str& text, bool banner = false) const {
    if (enabled_) Varnu::logToFile(path_, text, banner);
  }

 private:
  Str path_;
  bool enabled_;
};

// A remote field that is no number refuses the start naming the settings key it is saved under
// and its text: a settings file edited by hand is where such a value comes from, and the "not
// managed" box would name neither.
int fieldNumber(const Str& text, const char* settingsKey) {
  try {
    return strToIntStrict(text);
  } catch (const Varnu::ConvertError&) {
    // refuse does not return, so no value is needed after it. The typed text goes in last, so a
    // "%1" inside it is shown as typed.
    refuse(Varnu::CTRLJET::translatedText("STR_MSG_SETTING_NOT_A_NUMBER", u"The setting %1 is not a number: \"%2\"!")
               .replaceAll(u"%1", Str(settingsKey))
               .replaceAll(u"%2", text));
  }
}

int baudOf(const RtuLineSettings& side) {
  // The bounds test keeps an index such as -1 (nothing selected) away from the array; index 3
  // gives "9600" and so 9600.
  const bool listed = side.baudIndex >= 0 && side.baudIndex < static_cast<int>(kBaudItems.size());
  return strToIntStrict(listed ? Str(kBaudItems[side.baudIndex]) : Str());
}

JobParameters commonParameters(const RemoteStartRequest& request) {
  JobParameters map;
  map[u"ProtectionMode"] = u"0";
  // Converted to a number and back, so the job receives the number's own text and not the typed
  // one.
  map[u"numRetry"] = Str(fieldNumber(request.numRetry, "RemDwl_NumRetry"));
  map[u"numRegister"] = Str(fieldNumber(request.numRegister, "RemDwl_NumReg"));
  map[u"automaticUnlockPar"] = Str(request.autoUnlock);
  map[u"saveLogFile"] = Str(request.saveLog);
  map[u"logFileName"] = request.executablePath + "_RemoteDownload.log";
  return map;
}

// Both pages are read whichever is active, in the window's order, every number strictly.
RemoteJobRequest connectionValues(const RemoteStartRequest& request, JobParameters& map) {
  RemoteJobRequest job;
  job.connectionKind = request.connectionKind;
  job.comPort = request.comPortText.toUpper();
  job.address = fieldNumber(request.pre.address, "RemDwl_PreAddr");
  job.baudRate = baudOf(request.pre);
  job.parity = request.pre.parityIndex;
  job.stopBits = request.pre.stopBitsIndex;
  // The post-download side travels as text in the map, the pre-download side in the request's own
  // fields.
  map[u"post_mbAddress"] = Str(fieldNumber(request.post.address, "RemDwl_PostAddr"));
  map[u"post_BaudRate"] = Str(baudOf(request.post));
  map[u"post_Parity"] = Str(request.post.parityIndex);
  map[u"post_StopBits"] = Str(request.post.stopBitsIndex);
  job.ipAddress = getRemoteIpAddress(request.tcpPre);
  job.tcpPort = fieldNumber(request.tcpPre.port, "RemDwlTCP_Port");
  // Converted for RTU too, so a bad unit id also refuses an RTU start. With RTU address 5 and unit
  // id 1, RTU keeps 5 and TCP gets 1.
  const int uid = fieldNumber(request.tcpPre.uid, "RemDwlTCP_UID");
  if (request.connectionKind == 1) job.address = uid;
  map[u"post_ipAddress"] = getRemoteIpAddress(request.tcpPost);
  map[u"post_tcpPort"] = Str(fieldNumber(request.tcpPost.port, "RemDwlTCP_PostPort"));
  const int postUid = fieldNumber(request.tcpPost.uid, "RemDwlTCP_PostUID");
  // Overwrites the RTU address stored under the same key above, so it has to come after it.
  if (request.connectionKind == 1) map[u"post_mbAddress"] = Str(postUid);
  return job;
}

void clearDownloadStatus() {
  auto& status = Varnu::CTRLJET::remoteStatus();
  status.setUnlockEnabled(false);
  status.setRebootEnabled(false);
  status.setProjectInfoText(u"---");
  status.setDeviceStatusText(Str());
}

void checkFilesExist(int target, const Str& programPath, const Str& pagesPath) {
  // Each single target skips the file it does not send: 1 needs only the program, 2 only the
  // pages, 0 both.
  const bool missing = (target != 2 && !pathExists(programPath)) || (target != 1 && !pathExists(pagesPath));
  if (missing) refuse(STR_MSG_FILE_NOT_FOUND + "!\n" + STR_MSG_SELECT_AN_EXISTING_FILE + ".");
}

// A pipe or a device named like an image is said to be one: waiting on it would hold the window.
// So would reading a disk image picked by mistake: a file over its limit is refused by its size.
bVect readImage(const RemoteStartServices& services, const Str& path, const Str& cannotRead,
                const Str& tooLargeHead, std::uint64_t limit) {
  platform::RegularFile image = services.readFile(path, limit);
  const Str refusal = sentFileRefusal(image, path, cannotRead, tooLargeHead, limit);
  if (!refusal.empty()) refuse(refusal);
  // A member of a local object is not moved implicitly; without std::move the whole image would be
  // copied.
  return std::move(image.bytes);
}

void prepareDownload(RemoteJobRequest& job, const RemoteStartRequest& request, const Processor& processor,
                     const RemoteStartServices& services) {
  const JobLog log(job.parameters);
  log.action(STR_DOWNLOAD);
  // Runs before the files are checked, so a download refused for a missing file has already reset
  // these texts and flags.
  clearDownloadStatus();
  job.target = request.downloadTarget;
  // Has to precede the log line that reads the value back: a pages-only download logs automatic
  // unlock as off even when the box was ticked.
  if (job.target == 2) job.parameters[u"automaticUnlockPar"] = u"0";
  log.line(Str(u"Target: ") + Str(job.target));
  const bool autoUnlock = strToIntStrict(job.parameters.at(u"automaticUnlockPar")) != 0;
  log.line(STR_AUTOMATIC_UNLOCK + ": " + (autoUnlock ? STR_YES : STR_NO));
  // Both names come from the one selected path, so picking plant.tvxe also finds plant.tvxb beside
  // it.
  const Str programPath = changeFileExt(request.binaryFile, u".tvxb");
  const Str pagesPath = changeFileExt(request.binaryFile, u".tvxe");
  checkFilesExist(job.target, programPath, pagesPath);
  // For plant.tvxb the name has 10 characters and the extension 5 with its dot, which leaves
  // "plant".
  const Str stem = fileNameOf(programPath);
  job.parameters[u"downloadFileName"] = stem.substr(0, stem.size() - extensionOf(stem).size());
  if (job.target != 2) {
    job.programImage = readImage(services, programPath, STR_MSG_CANNOT_READ_PROGRAM, STR_MSG_CANNOT_READ_PROGRAM,
                                 LargestImageBytes);
  }
  if (job.target != 1) {
    // A negative size becomes 0 before the cast; cast directly, -1 would turn into an enormous
    // unsigned limit.
    const auto room = static_cast<std::uint64_t>(std::max<std::int64_t>(processor.dimFlashOrma, 0));
    job.pagesImage = readImage(services, pagesPath, STR_MSG_CANT_READ_ORMA, STR_MSG_ORMA_FILE_TOO_LARGE, room);
  }
  // These values stand for a pages-only download or another protection mode. They are set before
  // writeImagePassword receives the map, and that call also needs the program image read above.
  job.parameters[u"ProgramPassword"] = Str(-1);
  job.parameters[u"ProgramEnablePassword"] = Str(0);
  if (job.target != 2 && processor.protectionMode == 1)
    writeImagePassword(job.parameters, processor.idSectionMask, job.programImage);
  // Numbers outside 1 to 5 all arrive here, so the job gets 0 whatever was requested: 7 becomes 0.
  job.operation = 0;
}

}  // namespace

Str getRemoteIpAddress(const TcpSettings& fields) {
  return fields.ipFields[0] + Str(u".") + fields.ipFields[1] + Str(u".") + fields.ipFields[2] + Str(u".") + fields.ipFields[3];
}

RemoteStart startRemoteDwlOp(const ProductList& products, const RemoteStartRequest& request,
                             const RemoteStartServices& services) {
  // Stands outside the guarded part, so it happens even when the start is refused. A flag left
  // from an earlier unlock could be taken by the reboot hold-off's poll for a new one.
  Varnu::CTRLJET::remoteStatus().setUnlockSent(false);
  RemoteStart start;
  start.outcome = guardedStart<RemoteJobRequest>([&]() -> std::optional<RemoteJobRequest> {
    services.saveSettings();
    const Product product = getSelectedProduct(products);
    JobParameters map = commonParameters(request);
    RemoteJobRequest job = connectionValues(request, map);
    // Moved only once connectionValues has added the post-download keys; from here on the log and
    // prepareDownload read the job's copy.
    job.parameters = std::move(map);
    job.operation = request.operation;
    if (!isCommand(request.operation)) {
      prepareDownload(job, request, product.processor, services);
      return job;
    }
    const ActionLine command = commandLine(request.operation);
    if (request.operation == 2) Varnu::CTRLJET::remoteStatus().setUnlockEnabled(false);
    if (request.operation == 3) Varnu::CTRLJET::remoteStatus().setRebootEnabled(false);
    JobLog(job.parameters).action(*command.text);
    // Written through the captured reference beside the outcome. Downloads return earlier and keep
    // the defaults, and a reboot sets neither label.
    start.hideSelectedFile = true;
    if (command.projectDashes) start.deviceDataLabel = Str(u"---");
    if (command.statusDashes) start.deviceStatusLabel = Str(u"---");
    return job;
  });
  return start;
}
