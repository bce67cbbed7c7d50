#include "links/usb/RootFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "platform/ToolRun.h"

namespace {

namespace fs = std::filesystem;

// mtools answers in milliseconds; a drive that keeps it longer is as good as unreadable.
constexpr uint32_t kToolTimeoutMs = 10000;
// Where Debian installs mtools; what PATH names instead is not run.
const std::string kMdir = "/usr/bin/mdir";
const std::string kMtype = "/usr/bin/mtype";
const std::string kVolumeRoot = "::/";

// The names sought are ASCII: folding A to Z is all of FAT's matching they need, in any locale.
char foldedLetter(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) { return foldedLetter(x) == foldedLetter(y); });
}

RootFile unreadable(const std::string& failure) { return {RootFile::Found::unreadable, {}, {}, failure}; }

RootFile readMountedFile(const fs::path& file) {
  std::error_code error;
  const uintmax_t size = fs::file_size(file, error);
  if (error) return unreadable(file.string() + ": " + error.message());
  if (size > kRootFileMaxBytes) return unreadable(file.string() + ": larger than " + std::to_string(kRootFileMaxBytes) + " bytes");
  errno = 0;
  std::ifstream in(file, std::ios::binary);
  if (!in) return unreadable(file.string() + ": " + std::strerror(errno));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return unreadable(file.string() + ": the read failed");
  return {RootFile::Found::yes, bytes, file.string(), {}};
}

RootFile readFromMount(const fs::path& root, const std::string& name) {
  std::error_code error;
  fs::directory_iterator entries(root, error);
  if (error) return unreadable(root.string() + ": " + error.message());
  for (const fs::directory_entry& entry : entries) {
    if (sameName(entry.path().filename().string(), name) && entry.is_regular_file(error)) return readMountedFile(entry.path());
  }
  return {RootFile::Found::absent, {}, {}, {}};
}

// The root folder's entries as mdir's bare listing gives them ("::/INFO.TXT", "::/SUB/"),
// hidden ones too.
std::vector<std::string> listVolumeRoot(const std::string& node, std::string& failure) {
  const platform::ToolRun run = platform::runTool({kMdir, "-b", "-a", "-i", node, kVolumeRoot}, kToolTimeoutMs, kRootFileMaxBytes);
  if (!run.succeeded()) {
    failure = node + ": " + run.failure(kMdir);
    return {};
  }
  std::vector<std::string> names;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(kVolumeRoot, 0) == 0) names.push_back(line.substr(kVolumeRoot.size()));
  return names;
}

bool isPowerOfTwo(unsigned value) { return value != 0 && (value & (value - 1)) == 0; }

// mtools guesses a layout for a volume whose boot sector is garbage and lists an empty root: such
// a drive would pass for one without a report. The checks are those every FAT boot sector passes.
bool isFatBootSector(const std::array<unsigned char, 512>& sector) {
  const unsigned bytesPerSector = sector[11] | sector[12] << 8;
  const unsigned reservedSectors = sector[14] | sector[15] << 8;
  return sector[510] == 0x55 && sector[511] == 0xAA && bytesPerSector >= 512 && bytesPerSector <= 4096 &&
         isPowerOfTwo(bytesPerSector) && isPowerOfTwo(sector[13]) && reservedSectors != 0 && sector[16] != 0;
}

// Empty when the node holds a FAT boot sector; else why not.
std::string bootSectorFailure(const std::string& node) {
  const int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return node + ": " + std::strerror(errno);
  std::array<unsigned char, 512> sector{};
  const ssize_t got = ::pread(fd, sector.data(), sector.size(), 0);
  const int error = errno;
  ::close(fd);
  if (got < 0) return node + ": " + std::strerror(error);
  if (got != static_cast<ssize_t>(sector.size()) || !isFatBootSector(sector)) return node + ": no FAT file system on the volume";
  return {};
}

RootFile readFromNode(const std::string& node, const std::string& name) {
  std::string failure = bootSectorFailure(node);
  if (!failure.empty()) return unreadable(failure);
  const std::vector<std::string> names = listVolumeRoot(node, failure);
  if (!failure.empty()) return unreadable(failure);
  // A folder's entry ends in '/' and so never matches the name.
  const auto entry = std::find_if(names.begin(), names.end(), [&name](const std::string& n) { return sameName(n, name); });
  if (entry == names.end()) return {RootFile::Found::absent, {}, {}, {}};
  const platform::ToolRun run = platform::runTool({kMtype, "-i", node, kVolumeRoot + *entry}, kToolTimeoutMs, kRootFileMaxBytes);
  if (!run.succeeded()) return unreadable(node + ": " + run.failure(kMtype));
  return {RootFile::Found::yes, run.output, {}, {}};
}

}  // namespace

RootFile readRootFile(const std::string& root, const std::string& name) {
  if (!root.empty() && root.back() == '/') return readFromMount(root, name);
  return readFromNode(root, name);
}
