// A process that holds the lock of a data directory until it is killed: the other
// program that works there, for the tests of the lock.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "disk/disk.h"
#include "support/quiet_fork.h"

namespace screen_test {

class LockHolder {
 public:
  explicit LockHolder(const std::filesystem::path& dir) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid_ = test_support::quiet_fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      if (::chdir(dir.c_str()) != 0 || disk::lock_data_directory()) ::_exit(1);
      char ok = 1;
      if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char ok = 0;
    EXPECT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  ~LockHolder() { end(); }
  // Killed: its lock goes with it.
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
};

}  // namespace screen_test
