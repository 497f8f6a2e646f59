// One program per register set: the lock of the data directory, held for the run and
// gone with the process however it ends.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "disk/disk.h"
#include "register_set.h"
#include "support/lock_holder.h"
#include "support/unprivileged.h"
#include "support/quiet_fork.h"

namespace disk_test {
namespace {

using screen_test::LockHolder;

TEST_F(RegisterSet, TheLockIsRefusedWhileAnotherProcessHoldsItAndFreeOnceItIsGone) {
  LockHolder holder(dir_);
  auto refusal = disk::lock_data_directory();
  ASSERT_TRUE(refusal);
  EXPECT_TRUE(refusal->busy);
  EXPECT_EQ(refusal->holder, holder.pid());
  EXPECT_EQ(refusal->directory, fs::current_path().string());
  EXPECT_EQ(disk::refusal_message(*refusal),
            "tarvel: каталог данных " + fs::current_path().string() +
                " занят другой работающей программой (процесс " + std::to_string(holder.pid()) +
                ")\ntarvel: смотреть реестры, пока она работает, можно с параметром --read-only (-r)\n");
  holder.end();
  EXPECT_FALSE(disk::lock_data_directory());
  disk::unlock_data_directory();
  EXPECT_EQ(leftovers(), "");  // the lock creates nothing
}

// A read-only directory is locked all the same: its registers can still be looked at.
// The lock is taken in a child process the permissions bind (see unprivileged.h).
TEST_F(RegisterSet, AReadOnlyDirectoryCanBeLocked) {
  screen_test::hand_over(dir_);
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  pid_t child = test_support::quiet_fork();
  if (child == 0) {
    screen_test::drop_root();
    if (::access(".", W_OK) == 0) ::_exit(2);  // the directory could be written after all
    auto refusal = disk::lock_data_directory();
    if (refusal) {
      std::fputs(disk::refusal_message(*refusal).c_str(), stderr);
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  fs::permissions(dir_, fs::perms::owner_all);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: refused (the reason above), 2: the directory was writable, "
                                    << screen_test::kCannotDropRoot << ": root could not be given up";
}

// The program on a directory in use: it starts nothing, leaves the terminal (here the
// headless screen) untouched, names the directory and the process, and ends with status
// 4. Once the other program is gone, it starts.
TEST(LockScreen, ASecondProgramOnTheSameDirectoryIsRefused) {
  std::unique_ptr<LockHolder> holder;
  screen_test::Setup setup;
  setup.before_run = [&](const fs::path& dir) { holder = std::make_unique<LockHolder>(dir); };
  auto r = screen_test::run("", setup);
  EXPECT_EQ(r.status, 4) << r.stderr_text;
  EXPECT_NE(r.stderr_text.find("tarvel: каталог данных " + r.dir.string() + " занят"),
            std::string::npos)
      << r.stderr_text;
  EXPECT_NE(r.stderr_text.find("(процесс " + std::to_string(holder->pid()) + ")"),
            std::string::npos)
      << r.stderr_text;
  EXPECT_EQ(r.row(0), std::string(80, '?')) << "no screen was written";
  holder.reset();

  screen_test::Setup same;
  same.dir = r.dir;
  auto next = screen_test::run("", same);
  EXPECT_EQ(next.status, 3) << next.dump();
  EXPECT_EQ(next.stderr_text, "");
}

}  // namespace
}  // namespace disk_test
