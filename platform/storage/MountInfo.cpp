/*
 * Splits each line of the mount table at blanks and turns it into a MountEntry. parseLine fills
 * the entry and reports whether the line was complete, and readMountInfo keeps the complete ones.
 * Decoding comes after the split, field by field, since a decoded blank would otherwise cut a path
 * in two.
 */
#include "platform/storage/MountInfo.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace platform::storage {
namespace {

bool isOctal(char c) { return c >= '0' && c <= '7'; }

// "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue": the optional
// fields end at the lone "-".
bool parseLine(const std::string& line, MountEntry& entry) {
  std::istringstream fields(line);
  std::string id, parent, root, mountPoint, options, field;
  if (!(fields >> id >> parent >> entry.device >> root >> mountPoint >> options)) return false;
  while (fields >> field && field != "-") {
  }
  std::string fsType, source;
  // Without a lone "-" the loop runs to the line's end and field holds something else, so the line
  // is refused.
  if (field != "-" || !(fields >> fsType >> source)) return false;
  entry.root = decodeMountField(root);
  entry.mountPoint = decodeMountField(mountPoint);
  entry.fsType = decodeMountField(fsType);
  entry.source = decodeMountField(source);
  return true;
}

}  // namespace

std::string decodeMountField(std::string_view field) {
  std::string text;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2]) &&
        isOctal(field[i + 3])) {
      // \040 gives 0 * 64 + 4 * 8 + 0 = 32, a blank.
      text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

std::vector<MountEntry> readMountInfo(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read the mount table " + path);
  std::vector<MountEntry> entries;
  std::string line;
  while (std::getline(in, line)) {
    MountEntry entry;
    if (parseLine(line, entry)) entries.push_back(entry);
  }
  return entries;
}

}  // namespace platform::storage
