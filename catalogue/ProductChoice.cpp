/*
 * Turns a chosen display name into a product and works out from it what the window shows: control
 * states, description lines, folders and stored program files. The functions keep nothing between
 * calls; the two message texts are the only shared state and are read at the moment of a throw.
 * The control rules rest on the download mode, the Ethernet flag and the operation level, which
 * the caller passes in.
 */
#include "catalogue/ProductChoice.h"

#include <algorithm>

#include "framework/Excpt.h"
#include "framework/SysUtils.h"
#include "platform/Paths.h"
#include "platform/Registry.h"

using Varnu::Str;

// The exclamation mark is added at the throw, so a translation put in here must come without one.
Str STR_MSG_SELECT_A_PRODUCT = u"Select a product";
Str STR_MSG_PRODUCT_NOT_FOUND = u"Product not found";

Product findProduct(const std::vector<Product>& products, const Str& displayName) {
  if (displayName.empty())
    throw Varnu::Excpt("wndKestra", "TfrmKestra::findProduct", 827, STR_MSG_SELECT_A_PRODUCT + "!", false);
  for (const Product& product : products) {
    if (product.displayName == displayName) return product;
  }
  throw Varnu::Excpt("wndKestra", "TfrmKestra::findProduct", 836, STR_MSG_PRODUCT_NOT_FOUND + "!", false);
}

Product getSelectedProduct(const ProductList& list) { return findProduct(list.products, list.comboText()); }

ProductControls productControls(const Product& product, Action selected, int operationLevel) {
  const int mode = product.processor.downloadMode;
  const bool terminalMode = mode == 2 || mode == 3;
  ProductControls controls{};
  controls.webActionVisible = product.ethernet && mode != 3;
  // Has to follow webActionVisible and precede the tests below, which use the corrected action.
  // With mode 2, no Ethernet and downloadWeb selected, the web action is hidden, the action
  // becomes download, the remote tab shows and the TCP tab does not.
  controls.action = selected == Action::downloadWeb && !controls.webActionVisible ? Action::download : selected;
  const bool download = controls.action == Action::download;
  controls.remoteTabVisible = download && mode == 2;
  controls.remoteTcpTabVisible = download && product.ethernet && mode == 2;
  controls.remoteOldTabVisible = false;
  controls.uploadTargetVisible = controls.action == Action::upload && mode == 2 && operationLevel > 1;
  controls.localPortEnabled = !terminalMode;
  controls.showReportEnabled = terminalMode;
  controls.retryCountVisible = terminalMode && operationLevel > 0;
  controls.checkFlashEnabled = mode == 1;
  controls.programModeVisible = mode == 1 && operationLevel > 0;
  return controls;
}

int operationLevel() {
  const auto registry = platform::Registry::load();
  const auto value = registry.readDword(platform::RegistryRoot::currentUser, "Software\\Tavrix\\Kestra", "operation");
  // The value arrives as a signed int; a negative one is raised to 0, the level without advanced
  // controls.
  return std::max(0, value.value_or(0));
}

std::vector<Str> descriptionLines(const Str& description) {
  std::vector<Str> lines;
  std::size_t start = 0;
  // "a\n\nb" gives "a", "" and "b". Only the line feed is cut away, so a carriage return before it
  // stays at the end of its piece.
  for (std::size_t lineFeed; (lineFeed = description.find(u'\n', start)) != Str::npos; start = lineFeed + 1)
    lines.push_back(description.substr(start, lineFeed - start));
  lines.push_back(description.substr(start));
  return lines;
}

Str productFolder(const Str& exeDir, const Product& product) {
  return Str(platform::readablePath(exeDir + "../Products/" + product.fwDirName));
}

Str picturePath(const Str& exeDir, const Product& product) {
  return Str(platform::readablePath(exeDir + "../Images/Jpg/" + product.imgFile));
}

namespace {

bool isSeparator(char16_t unit) { return unit == u'\\' || unit == u'/'; }

// The size test must come first: for a text shorter than the suffix the unsigned subtraction would
// wrap round.
bool endsWithNoCase(const Str& text, const Str& suffix) {
  return text.size() >= suffix.size() && Str(text.substr(text.size() - suffix.size())).toLower() == suffix.toLower();
}

bool isProgramFile(const Str& path) { return endsWithNoCase(path, u".bin") || endsWithNoCase(path, u".tvxb"); }

// Needs a path that starts with the folder, and a folder length without a trailing separator,
// because the +1 skips that separator. For folder "C:/P" (length 4) and path "C:/P/1.2/a.bin" the
// rest is "1.2/a.bin" and the result "1.2".
Str versionOf(const Str& path, std::size_t folderLength) {
  const Str rest = path.size() > folderLength ? path.substr(folderLength + 1) : Str();
  std::size_t end = 0;
  while (end < rest.size() && !isSeparator(rest[end])) ++end;
  return rest.substr(0, end);
}

}  // namespace

std::vector<ProgramFileRow> listExistingBinaryFiles(const Str& folder, const Str& displayName) {
  std::vector<ProgramFileRow> rows;
  for (const Str& path : Varnu::findFilesRecursive(folder, u"*")) {
    // The version is cut from the path as found, because the folder's length fits that form;
    // readablePath is applied only to the stored copy.
    if (isProgramFile(path)) rows.push_back({displayName, versionOf(path, folder.size()), Str(platform::readablePath(path))});
  }
  return rows;
}

Str fileNamePart(const Str& path) {
  std::size_t start = path.size();
  while (start > 0 && !isSeparator(path[start - 1])) --start;
  return path.substr(start);
}
