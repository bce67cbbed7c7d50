#include "app/LocalJobStart.h"

#include <algorithm>
#include <cstdint>

#include "app/FileChecks.h"
#include "app/WebSiteChecks.h"
#include "app/WindowTexts.h"
#include "catalogue/ProductChoice.h"
#include "ctrlJet/local/LocalFiles.h"
#include "ctrlJet/local/LocalTexts.h"
#include "ctrlJet/local/terminal/WebArea.h"
#include "framework/Excpt.h"
#include "framework/MessageTexts.h"
#include "framework/UserDialogs.h"
#include "links/usb/UsbDeviceFinder.h"

using Varnu::Str;
using Varnu::CTRLJET::LocalText;
using Varnu::CTRLJET::WebFiles;
using Varnu::CTRLJET::hasWebArea;
using Varnu::CTRLJET::localText;

namespace {

Str twoPartText(const Str& first, const Str& second) { return first + "!\n" + second + "."; }

void checkTarget(const LocalStartRequest& request) {
  const Str& path = request.options.selectedPath;
  const int op = request.options.operation;
  if ((op == 0 || op == 2) && !pathExists(path)) refuse(twoPartText(STR_MSG_FILE_NOT_FOUND, STR_MSG_SELECT_AN_EXISTING_FILE));
  if (op != 1) return;
  if (path.trim().empty()) refuse(u"Empty file name!\nInput a destination file name.");
}

bool overwriteRefused(const LocalStartRequest& request) {
  const Str& path = request.options.selectedPath;
  return request.options.operation == 1 && fileExists(path) &&
         !Varnu::userDialogs().confirmWarning(u"File already existing, overwrite it?");
}

// A product whose catalogue entry gives its pages no room has none; the modes without pages
// would write the pages file into the program's flash.
void checkPagesArea(const LocalStartRequest& request, const Processor& processor) {
  if (request.options.operation == 2 && processor.dimFlashOrma <= 0)
    refuse(localText(LocalText::STR_MSG_CONTROLLER_HAS_NO_PAGES_AREA));
}

// Before the site folder is looked at: what it holds is no matter when there is no area to hold it.
void checkWebArea(const LocalStartRequest& request, const Product& product) {
  if (request.options.operation == 3 && !hasWebArea(product.processor.downloadMode, product.ethernet))
    refuse(localText(LocalText::STR_MSG_CONTROLLER_HAS_NO_WEB_AREA));
}

void checkExtension(const LocalStartRequest& request, int downloadMode) {
  const Str extension = extensionOf(request.options.selectedPath);
  if (downloadMode == 3) {
    if (extension != u".shr") refuse(twoPartText(STR_MSG_FILE_EXTENSION_NOT_COMPATIBLE, STR_MSG_USE_ONLY_SHR_FILE));
  } else if (extension != u".bin" && extension != u".tvxb") {
    refuse(twoPartText(STR_MSG_FILE_EXTENSION_NOT_COMPATIBLE, STR_MSG_USE_ONLY_BIN_TVXB_FILE));
  }
}

// The bytes of a file the job sends, or the start's refusal naming it. A size over the limit or
// an empty file is a check's refusal; a file that cannot be read raises, as the reading fails.
bVect checkedBytes(platform::RegularFile file, const Str& path, const Str& what, const Str& tooLargeHead,
                   std::uint64_t limit) {
  using Fault = platform::RegularFile::Fault;
  const Str refusal = sentFileRefusal(file, path, what, tooLargeHead, limit);
  if (refusal.empty()) return std::move(file.bytes);
  if (file.fault == Fault::none || file.fault == Fault::tooLarge) refuse(refusal);
  throw Varnu::DataError("wndKestra", "TfrmKestra::startDwlOp", __LINE__, refusal);
}

// A program goes without its pages only when there are none; a pages file that is there but
// cannot be read (a pipe, a link that leads nowhere, a file this user may not read) is the user's
// mistake to mend first, and a pages download needs its pages.
bVect pagesImage(const LocalStartRequest& request, const Processor& processor, const LocalStartServices& services) {
  const Str path = Varnu::CTRLJET::pagesPathOf(request.options.selectedPath);
  const auto room = static_cast<std::uint64_t>(std::max<std::int64_t>(processor.dimFlashOrma, 0));
  platform::RegularFile pages = services.readFile(path, room);
  if (pages.fault == platform::RegularFile::Fault::missing && request.options.operation == 0) {
    Varnu::showWarning(STR_MSG_CANT_READ_ORMA + "!");
    return {};
  }
  return checkedBytes(std::move(pages), path, STR_MSG_CANT_READ_ORMA, STR_MSG_ORMA_FILE_TOO_LARGE, room);
}

bVect wholeFile(const Str& path, const Str& what, std::uint64_t limit, const LocalStartServices& services) {
  return checkedBytes(services.readFile(path, limit), path, what, what, limit);
}

// The boot ROM loads the kernel from InitRam up by 16-bit addresses: what lay past 0xFFFF would
// wrap to address 0.
std::uint64_t kernelRoom(const Processor& processor) {
  constexpr std::int64_t AddressSpace = 0x10000;
  return static_cast<std::uint64_t>(std::clamp<std::int64_t>(AddressSpace - processor.initRam, 0, AddressSpace));
}

bVect secondImage(const LocalStartRequest& request, const Processor& processor, const LocalStartServices& services) {
  const int op = request.options.operation;
  const int mode = processor.downloadMode;
  if (mode == 2 && (op == 0 || op == 2)) return pagesImage(request, processor, services);
  if ((mode == 0 || mode == 1) && op <= 2)
    return wholeFile(request.exeDir + processor.kernel, STR_MSG_CANNOT_READ_KERNEL, kernelRoom(processor), services);
  return {};
}

bVect programImage(const LocalStartRequest& request, const LocalStartServices& services) {
  const int op = request.options.operation;
  if (op != 0 && op != 2) return {};
  return wholeFile(request.options.selectedPath, STR_MSG_CANNOT_READ_PROGRAM, LargestImageBytes, services);
}

void checkConnectedDevices(const LocalStartRequest& request, int downloadMode, const LocalStartServices& services) {
  if (request.options.unattendedRun || (downloadMode != 2 && downloadMode != 3)) return;
  if (services.countConnectedDevices() > 1) refuse(STR_MSG_MORE_ST_CONNECTED_KEEP_ONLY_ONE_AND_RETRY);
}

WebFiles checkedWebSite(const LocalStartRequest& request, const Product& product, const LocalStartServices& services) {
  const bool single = request.options.webSingleFile;
  const Str& path = single ? request.webSiteFile : request.webSiteDir;
  // What is there but no folder is named by the folder's reading, with what it is instead.
  if (!pathExists(path)) refuse(STR_MSG_SELECTED_FOLDER_NOT_EXISTS, true);
  if (single) return readWebSiteFile(path, product.websiteDim, services.readFile);
  return readWebSiteFolder(path, product.websiteDim, services.readFile);
}

int uploadTargetOf(const LocalStartRequest& request, const Processor& processor) {
  return uploadTarget(request.uploadTarget, processor.downloadMode, request.level);
}

LocalJobRequest jobRequest(const LocalStartRequest& request, const Product& product, bVect second, bVect program,
                           const LocalStartServices& services) {
  const LocalJobOptions& options = request.options;
  LocalJobRequest job;
  job.comPort = request.comPortText.toUpper();
  job.operation = options.operation;
  job.parameters = localJobParameters(product, program, options);
  job.estimateSeconds = jobEstimateSeconds(program.size(), product.processor);
  if (options.operation == 3) {
    if (!options.eraseOnly) job.webFiles = checkedWebSite(request, product, services);
  } else if (options.operation != 4) {
    job.secondImage = std::move(second);
    job.programImage = std::move(program);
    job.reportRequested = request.reportRequested;
    job.showReport = request.showReportAfterDwl;
    job.uploadTarget = uploadTargetOf(request, product.processor);
  }
  return job;
}

std::optional<LocalJobRequest> checkedJob(const ProductList& products, const LocalStartRequest& request,
                                          const LocalStartServices& services) {
  services.saveSettings();
  const Product product = getSelectedProduct(products);
  const int op = request.options.operation;
  checkTarget(request);
  if (overwriteRefused(request)) return std::nullopt;
  checkPagesArea(request, product.processor);
  checkWebArea(request, product);
  if (op <= 2) checkExtension(request, product.processor.downloadMode);
  bVect second = secondImage(request, product.processor, services);
  bVect program = programImage(request, services);
  checkConnectedDevices(request, product.processor.downloadMode, services);
  return jobRequest(request, product, std::move(second), std::move(program), services);
}

}  // namespace

LocalStart startDwlOp(const ProductList& products, const LocalStartRequest& request, const LocalStartServices& services) {
  return guardedStart<LocalJobRequest>([&] { return checkedJob(products, request, services); });
}

LocalStartServices localStartServices(std::function<void()> saveSettings) {
  return {std::move(saveSettings), readSentFile, [] { return countConnectedDevices(); }};
}
