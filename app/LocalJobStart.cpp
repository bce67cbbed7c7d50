#include "app/LocalJobStart.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "app/FileChecks.h"
#include "app/WebSiteChecks.h"
#include "app/WindowTexts.h"
#include "catalogue/ProductChoice.h"
#include "ctrlJet/local/LocalFiles.h"
#include "ctrlJet/local/LocalTexts.h"
#include "ctrlJet/local/terminal/WebArea.h"
#include "framework/Excpt.h"
#include "framework/Log.h"
#include "framework/MessageTexts.h"
#include "framework/UserDialogs.h"
#include "links/usb/UsbDeviceFinder.h"
#include "platform/Paths.h"

using Varnu::Str;
using Varnu::CTRLJET::LeftOutEntry;
using Varnu::CTRLJET::LeftOutReason;
using Varnu::CTRLJET::LocalText;
using Varnu::CTRLJET::WebSiteListing;
using Varnu::CTRLJET::hasWebArea;
using Varnu::CTRLJET::listWebSite;
using Varnu::CTRLJET::localText;

namespace {

Str twoPartText(const Str& first, const Str& second) { return first + "!\n" + second + "."; }

void checkTarget(const LocalStartRequest& request) {
  const Str& path = request.options.selectedPath;
  const int op = request.options.operation;
  if ((op == 0 || op == 2) && !fileExists(path)) refuse(twoPartText(STR_MSG_FILE_NOT_FOUND, STR_MSG_SELECT_AN_EXISTING_FILE));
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

[[noreturn]] void cannotRead(const Str& what) {
  throw Varnu::DataError("wndKestra", "TfrmKestra::startDwlOp", __LINE__, what + "!");
}

Str pagesPath(const Str& programPath) {
  const Str extension = extensionOf(programPath);
  return Str(programPath.substr(0, programPath.size() - extension.size())) + ".tvxe";
}

bVect pagesImage(const LocalStartRequest& request, const Processor& processor, const LocalStartServices& services) {
  const std::optional<bVect> pages = services.readFile(pagesPath(request.options.selectedPath));
  if (!pages) {
    Varnu::showWarning(STR_MSG_CANT_READ_ORMA + "!");
    return {};
  }
  if (static_cast<std::int64_t>(pages->size()) > processor.dimFlashOrma) refuse(STR_MSG_ORMA_FILE_TOO_LARGE);
  return *pages;
}

bVect secondImage(const LocalStartRequest& request, const Processor& processor, const LocalStartServices& services) {
  const int op = request.options.operation;
  const int mode = processor.downloadMode;
  if (mode == 2 && (op == 0 || op == 2)) return pagesImage(request, processor, services);
  if ((mode == 0 || mode == 1) && op <= 2) {
    std::optional<bVect> kernel = services.readFile(request.exeDir + processor.kernel);
    if (!kernel) cannotRead(STR_MSG_CANNOT_READ_KERNEL);
    return std::move(*kernel);
  }
  return {};
}

bVect programImage(const LocalStartRequest& request, const LocalStartServices& services) {
  const int op = request.options.operation;
  if (op != 0 && op != 2) return {};
  std::optional<bVect> program = services.readFile(request.options.selectedPath);
  if (!program) cannotRead(STR_MSG_CANNOT_READ_PROGRAM);
  return std::move(*program);
}

void checkConnectedDevices(const LocalStartRequest& request, int downloadMode, const LocalStartServices& services) {
  if (request.options.unattendedRun || (downloadMode != 2 && downloadMode != 3)) return;
  if (services.countConnectedDevices() > 1) refuse(STR_MSG_MORE_ST_CONNECTED_KEEP_ONLY_ONE_AND_RETRY);
}

// The web path as the job takes it: the low byte of each UTF-16 unit, no terminator.
bVect webPathBytes(const Str& path) {
  bVect bytes;
  for (char16_t unit : path) bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
  return bytes;
}

Str leftOutText(LeftOutReason reason) {
  switch (reason) {
    case LeftOutReason::SubFolder: return localText(LocalText::STR_MSG_WEB_ENTRY_IS_SUB_FOLDER);
    case LeftOutReason::HiddenFile: return localText(LocalText::STR_MSG_WEB_ENTRY_IS_HIDDEN_FILE);
    case LeftOutReason::LoadFilePage: return localText(LocalText::STR_MSG_WEB_ENTRY_IS_LOAD_FILE_PAGE);
  }
  return {};
}

// The web area holds files only: a user who kept pages in a sub-folder learns why the controller
// lacks them, wherever the run is watched.
void tellLeftOut(const WebSiteListing& listing) {
  for (const LeftOutEntry& entry : listing.leftOut) {
    const Str line = Str(u"\"") + entry.name + "\" " + leftOutText(entry.reason);
    Varnu::logMessage("wndKestra", "TfrmKestra::startDwlOp", __LINE__, line);
    std::fprintf(stderr, "kestra: %s\n", line.toUtf8().c_str());
  }
  std::fflush(stderr);
}

// A site download formats the web area before its first file: a folder of which nothing would go
// would leave the controller without its site, and the job would still end OK.
void checkSiteSendsAFile(const Str& folder, const JobParameters& parameters) {
  const auto special = parameters.find(u"UseRemoteDwlFiles");
  const bool sendsLoadFilePage = special != parameters.end() && special->second.toInt() != 0;
  const std::optional<WebSiteListing> listing = listWebSite(folder, sendsLoadFilePage);
  if (listing) tellLeftOut(*listing);
  if (!listing || listing->sent.empty()) refuse(localText(LocalText::STR_MSG_WEB_SITE_HAS_NO_FILE_TO_SEND), true);
}

bVect checkedWebSite(const LocalStartRequest& request, const Product& product, const JobParameters& parameters) {
  const bool single = request.options.webSingleFile;
  const Str& path = single ? request.webSiteFile : request.webSiteDir;
  if (single ? !fileExists(path) : !folderExists(path)) refuse(STR_MSG_SELECTED_FOLDER_NOT_EXISTS, true);
  if (!single) checkSiteSendsAFile(path, parameters);
  if (isWebSiteTooLarge(path, single, product.websiteDim)) refuse(STR_MSG_FOLDER_TOOBIG, true);
  if (!checkWebFileNames(path, single)) refuse(STR_MSG_FNAME_TOOLONG, true);
  return webPathBytes(path);
}

int uploadTargetOf(const LocalStartRequest& request, const Processor& processor) {
  return uploadTarget(request.uploadTarget, processor.downloadMode, request.level);
}

LocalJobRequest jobRequest(const LocalStartRequest& request, const Product& product, bVect second, bVect program) {
  const LocalJobOptions& options = request.options;
  LocalJobRequest job;
  job.comPort = request.comPortText.toUpper();
  job.operation = options.operation;
  job.parameters = localJobParameters(product, program, options);
  job.estimateSeconds = jobEstimateSeconds(program.size(), product.processor);
  if (options.operation == 3) {
    if (!options.eraseOnly) job.programImage = checkedWebSite(request, product, job.parameters);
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
  return jobRequest(request, product, std::move(second), std::move(program));
}

}  // namespace

LocalStart startDwlOp(const ProductList& products, const LocalStartRequest& request, const LocalStartServices& services) {
  return guardedStart<LocalJobRequest>([&] { return checkedJob(products, request, services); });
}

std::optional<bVect> readWholeFile(const Str& path) {
  std::ifstream in(platform::toNativePath(path), std::ios::binary);
  if (!in || folderExists(path)) return std::nullopt;
  bVect bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

LocalStartServices localStartServices(std::function<void()> saveSettings) {
  return {std::move(saveSettings), readWholeFile, [] { return countConnectedDevices(); }};
}
