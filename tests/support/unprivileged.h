// What the system does with a file or directory it may not read or write can only be
// seen by a process the permissions bind: root reads and writes whatever the mode bits
// say. So when the suite runs as root, the cases that need a refusal run the program as
// an unprivileged user ("nobody"), in a child process, on files handed over to that
// user; run by anyone else, the program runs as that user and nothing is handed over.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace screen_test {

// The status of a child process that could not give up root.
inline constexpr int kCannotDropRoot = 125;

struct Account {
  uid_t uid;
  gid_t gid;
};

// The user the permission cases run as when the suite runs as root.
inline Account unprivileged_account() {
  if (const passwd* pw = ::getpwnam("nobody")) return {pw->pw_uid, pw->pw_gid};
  return {65534, 65534};
}

// Makes the unprivileged user the owner of `path` and of everything below it, so that
// its owner's permission bits are the ones that bind the program. Nothing unless root.
inline void hand_over(const std::filesystem::path& path) {
  if (::geteuid() != 0) return;
  const Account a = unprivileged_account();
  auto give = [&](const std::filesystem::path& p) {
    if (::lchown(p.c_str(), a.uid, a.gid) != 0) std::perror(("lchown " + p.string()).c_str());
  };
  give(path);
  std::error_code ignored;
  if (!std::filesystem::is_directory(path, ignored)) return;
  for (const auto& e : std::filesystem::recursive_directory_iterator(path, ignored)) give(e.path());
}

// In a child process: from here on the process is the unprivileged user when it was
// root (all capabilities go with the change). One that cannot change ends at once with
// kCannotDropRoot, saying why on standard error.
inline void drop_root() {
  if (::geteuid() != 0) return;
  const Account a = unprivileged_account();
  if (::setgroups(0, nullptr) != 0 || ::setgid(a.gid) != 0 || ::setuid(a.uid) != 0 || ::geteuid() == 0) {
    std::perror("the permission case cannot run as an unprivileged user");
    ::_exit(kCannotDropRoot);
  }
  // A change of user makes the process undumpable, which the leak checker of a sanitized
  // build needs it not to be.
  ::prctl(PR_SET_DUMPABLE, 1);
}

// In a child process: runs the program at `binary` as the unprivileged user. The
// program is opened before root is given up, so that a build tree the unprivileged user
// cannot enter (under /root, say) still runs.
[[noreturn]] inline void exec_unprivileged(const char* binary, char* const argv[], const std::filesystem::path& dir) {
  const int program = ::open(binary, O_RDONLY | O_CLOEXEC);
  drop_root();
  if (program < 0 || (!dir.empty() && ::chdir(dir.c_str()) != 0)) ::_exit(126);
  ::fexecve(program, argv, environ);
  ::_exit(127);
}

}  // namespace screen_test
