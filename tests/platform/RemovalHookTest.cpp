// The system's removal hook on real device nodes: what it answers when the system refuses.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/storage/RemovalHook.h"
#include "support/TempFolder.h"
#include "support/Unprivileged.h"

namespace {

// A disk node as udev leaves it without the project's rule, root:disk 0660: a user outside the
// disk group may not lift its lock, and the hook says why.
TEST(SystemRemovalHook, AUserOutsideTheDiskGroupIsRefusedWithEacces) {
  if (geteuid() != 0) GTEST_SKIP() << "only root makes a device node owned by root";
  testsupport::TempFolder folder;
  std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
  const std::string node = (folder / "sdb").string();
  const group* disk = getgrnam("disk");
  ASSERT_NE(disk, nullptr);
  ASSERT_EQ(mknod(node.c_str(), S_IFBLK | 0660, makedev(7, 0)), 0) << std::strerror(errno);
  ASSERT_EQ(chown(node.c_str(), 0, disk->gr_gid), 0);
  const int error = testsupport::runUnprivileged(
      [&node] { return platform::storage::systemRemovalHook().allowMediumRemoval(node, false); });
  EXPECT_EQ(error, EACCES) << std::strerror(error);
}

}  // namespace
