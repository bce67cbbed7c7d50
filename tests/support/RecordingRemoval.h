#pragma once
// A removal hook that acts on no drive.
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "platform/storage/RemovalHook.h"

namespace testsupport {

// Records every call as "<operation> <node>"; an operation answers false while failures are
// left for it (-1: always).
class RecordingRemoval : public platform::storage::RemovalHook {
 public:
  int allowMediumRemoval(const std::string& diskNode, bool cdDrive) override {
    return answer(cdDrive ? "allow-cd" : "allow", diskNode) ? 0 : releaseError;
  }
  bool lockVolume(const std::string& volumeNode) override { return answer("lock", volumeNode); }
  bool unlockVolume(const std::string& volumeNode) override { return answer("unlock", volumeNode); }
  bool dismountVolume(const std::string& root) override { return answer("dismount", root); }
  bool ejectMedium(const std::string& diskNode) override { return answer("eject", diskNode); }
  bool removeDisk(const std::string& diskNode) override { return answer("remove-disk", diskNode); }
  bool ejectDevice(const std::string& diskNode) override { return answer("eject-device", diskNode); }
  platform::storage::InquiryReply inquiry(const std::string& diskNode) override {
    calls.push_back("inquiry " + diskNode);
    return inquiryReply;
  }

  std::vector<std::string> calls;
  std::map<std::string, int> failures;
  // The errno of a failed release.
  int releaseError = EIO;
  platform::storage::InquiryReply inquiryReply;

 private:
  bool answer(const std::string& operation, const std::string& node) {
    calls.push_back(operation + " " + node);
    int& left = failures[operation];
    if (left == 0) return true;
    if (left > 0) --left;
    return false;
  }
};

}  // namespace testsupport
