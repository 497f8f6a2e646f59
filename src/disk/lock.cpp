#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "disk/disk.h"
#include "disk/files.h"
#include "text/cp866.h"
#include "text/reasons.h"

namespace disk {
namespace {

// The lock is the flock of an open descriptor of the directory itself: nothing is
// created, a read-only directory can be locked too, and the lock ends with the process
// however it ends.
int lock_fd = -1;

std::string current_directory() {
  char path[PATH_MAX];
  return ::getcwd(path, sizeof path) != nullptr ? std::string(path) : std::string(".");
}

// The process holding a flock on the file `st`, from the kernel's table of locks; 0
// when it cannot be told.
long lock_holder(const struct stat& st) {
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, where;
    fields >> number >> kind;
    if (kind == "->") continue;  // a waiter, not a holder
    fields >> mode >> access >> pid >> where;
    unsigned major_id = 0, minor_id = 0;
    unsigned long long inode = 0;
    if (kind != "FLOCK" ||
        std::sscanf(where.c_str(), "%x:%x:%llu", &major_id, &minor_id, &inode) != 3) {
      continue;
    }
    if (major_id == major(st.st_dev) && minor_id == minor(st.st_dev) && inode == st.st_ino) {
      return std::atol(pid.c_str());
    }
  }
  return 0;
}

}  // namespace

std::optional<LockRefusal> lock_data_directory() {
  LockRefusal refusal;
  refusal.directory = current_directory();
  int fd = system_calls().open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) {
    refusal.reason = text::system_reason(errno);
    return refusal;
  }
  if (system_calls().flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    struct stat st {};
    if (error == EWOULDBLOCK) {
      refusal.busy = true;
      if (system_calls().fstat(fd, &st) == 0) refusal.holder = lock_holder(st);
    } else {
      refusal.reason = text::system_reason(error);
    }
    system_calls().close(fd);
    return refusal;
  }
  unlock_data_directory();
  lock_fd = fd;
  return std::nullopt;
}

void unlock_data_directory() {
  if (lock_fd >= 0) system_calls().close(lock_fd);
  lock_fd = -1;
}

std::string refusal_message(const LockRefusal& refusal, bool looking_helps) {
  std::string message = "tarvel: ";
  if (!refusal.busy) {
    return message + "не удалось занять каталог данных " + refusal.directory + ": " +
           refusal.reason + "\n";
  }
  message += "каталог данных " + refusal.directory + " занят другой работающей программой";
  if (refusal.holder > 0) message += " (процесс " + std::to_string(refusal.holder) + ")";
  if (!looking_helps) return message + "\ntarvel: файлы данных можно изменить, когда она завершится\n";
  return message + "\ntarvel: смотреть реестры, пока она работает, можно с параметром --read-only (-r)\n";
}

}  // namespace disk
