/*
 * Answers space queries with statvfs, turning its block counts into bytes.
 */
#include "platform/storage/VolumeSpace.h"

#include <sys/statvfs.h>

namespace platform::storage {
namespace {

class StatvfsSpace : public VolumeSpace {
 public:
  std::optional<Space> query(const std::string& mountPoint) override {
    struct statvfs info {};
    if (statvfs(mountPoint.c_str(), &info) != 0) return std::nullopt;
    // Both counts are in units of f_frsize; the cast widens them before the product, which could
    // otherwise overflow 32 bits.
    return Space{static_cast<uint64_t>(info.f_bavail) * info.f_frsize, static_cast<uint64_t>(info.f_blocks) * info.f_frsize};
  }
};

}  // namespace

VolumeSpace& systemVolumeSpace() {
  static StatvfsSpace space;
  return space;
}

}  // namespace platform::storage
