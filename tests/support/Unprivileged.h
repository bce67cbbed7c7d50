#pragma once
// Runs part of a test as a user without root rights, as technicians run the program: CI runs as
// root, which passes every permission check (device nodes, the exclusive mark of a tty).
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace testsupport {

// The exit status (0..255) of body, run in a child process: as nobody:nogroup without
// supplementary groups when this process is root, else as this process's own user. 255 when the
// child could not drop its rights or did not exit normally.
inline int runUnprivileged(const std::function<int()>& body) {
  constexpr int kNotRun = 255;
  const passwd* nobody = getpwnam("nobody");
  const group* nogroup = getgrnam("nogroup");
  if (nobody == nullptr || nogroup == nullptr) return kNotRun;
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nogroup->gr_gid;
  const pid_t child = fork();
  if (child < 0) return kNotRun;
  if (child == 0) {
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0))
      _exit(kNotRun);
    _exit(body() & 0xff);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return kNotRun;
  return WEXITSTATUS(status);
}

}  // namespace testsupport
