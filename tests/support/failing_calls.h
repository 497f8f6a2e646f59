// The walks of a run with one call of the disk seam failing, each call in turn: the trap
// that makes call k fail with the error that fits it, the walk itself, and what a walk
// looks at afterwards (the history, the names left beside the data files).
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk.h"
#include "store/datafile.h"
#include "support/quiet_fork.h"

namespace seam_test {

namespace fs = std::filesystem;

// Every call through the seam is counted; the call numbered `at` (from 1) does not
// happen: `reached` runs instead, and the call fails with `error`, or with the error that
// fits its kind when `fitting_errors` (EIO for reads, writes, flushes and closes, ENOSPC
// for a write, EACCES for an open...). Counts the calls of the seam, which the save makes
// on more than one thread; `failed` names the call that failed (already when `reached`
// runs).
struct CallTrap {
  std::atomic<int> count = 0;
  int at = 0;
  int error = EIO;
  bool fitting_errors = false;
  std::function<void()> reached;
  const char* failed = nullptr;
};

inline void trap_calls(CallTrap& trap) {
  disk::SystemCalls real = disk::system_calls();
  disk::SystemCalls& calls = disk::system_calls();
  auto hit = [&trap](const char* call, int fitting) {
    if (++trap.count != trap.at) return false;
    trap.failed = call;
    if (trap.reached) trap.reached();
    errno = trap.fitting_errors ? fitting : trap.error;
    return true;
  };
  calls.open = [=](const char* p, int f, mode_t m) { return hit("open", EACCES) ? -1 : real.open(p, f, m); };
  calls.close = [=](int fd) {
    // The descriptor is let go all the same, as the system does.
    if (!hit("close", EIO)) return real.close(fd);
    const int error = errno;
    real.close(fd);
    errno = error;
    return -1;
  };
  calls.read = [=](int fd, void* d, size_t n) -> ssize_t { return hit("read", EIO) ? -1 : real.read(fd, d, n); };
  calls.lseek = [=](int fd, off_t at, int whence) -> off_t {
    return hit("lseek", EIO) ? -1 : real.lseek(fd, at, whence);
  };
  calls.fstat = [=](int fd, struct stat* st) { return hit("fstat", EIO) ? -1 : real.fstat(fd, st); };
  calls.stat = [=](const char* p, struct stat* st) { return hit("stat", EACCES) ? -1 : real.stat(p, st); };
  calls.lstat = [=](const char* p, struct stat* st) { return hit("lstat", EIO) ? -1 : real.lstat(p, st); };
  calls.readlink = [=](const char* p, char* into, size_t n) -> ssize_t {
    return hit("readlink", EIO) ? -1 : real.readlink(p, into, n);
  };
  calls.realpath = [=](const char* p, char* into) -> char* {
    return hit("realpath", EIO) ? nullptr : real.realpath(p, into);
  };
  calls.access = [=](const char* p, int mode) { return hit("access", EACCES) ? -1 : real.access(p, mode); };
  calls.write = [=](int fd, const void* d, size_t n) -> ssize_t {
    return hit("write", ENOSPC) ? -1 : real.write(fd, d, n);
  };
  calls.fsync = [=](int fd) { return hit("fsync", EIO) ? -1 : real.fsync(fd); };
  calls.fchmod = [=](int fd, mode_t m) { return hit("fchmod", EPERM) ? -1 : real.fchmod(fd, m); };
  calls.rename = [=](const char* a, const char* b) { return hit("rename", EIO) ? -1 : real.rename(a, b); };
  calls.unlink = [=](const char* p) { return hit("unlink", EIO) ? -1 : real.unlink(p); };
  calls.link = [=](const char* a, const char* b) { return hit("link", EMLINK) ? -1 : real.link(a, b); };
  calls.flock = [=](int fd, int op) { return hit("flock", ENOLCK) ? -1 : real.flock(fd, op); };
  calls.mkdir = [=](const char* p, mode_t m) { return hit("mkdir", ENOSPC) ? -1 : real.mkdir(p, m); };
  calls.rmdir = [=](const char* p) { return hit("rmdir", EIO) ? -1 : real.rmdir(p); };
  calls.ftruncate = [=](int fd, off_t size) { return hit("ftruncate", EIO) ? -1 : real.ftruncate(fd, size); };
  calls.futimens = [=](int fd, const struct timespec t[2]) {
    return hit("futimens", EPERM) ? -1 : real.futimens(fd, t);
  };
  calls.opendir = [=](const char* p) -> DIR* { return hit("opendir", EACCES) ? nullptr : real.opendir(p); };
  calls.readdir = [=](DIR* d) -> dirent* { return hit("readdir", EIO) ? nullptr : real.readdir(d); };
  calls.closedir = [=](DIR* d) {
    if (!hit("closedir", EIO)) return real.closedir(d);
    const int error = errno;
    real.closedir(d);
    errno = error;
    return -1;
  };
}


// A run killed at one call of the seam, in a child process of its own: before call `at`,
// or, `torn`, in the middle of it where it is a write (half its bytes reach the file).
// `run` may end the child itself with a status of its own, which `status` then holds.
struct KilledRun {
  int status = -1;  // the child's exit status; -1 when it did not exit
  bool completed() const { return status == 0; }  // it ran to its end before call `at`
  bool at_a_write() const { return status == 10; }  // killed before call `at`, a write
};
inline KilledRun run_killed_at(int at, bool torn, const std::function<void()>& run) {
  pid_t child = test_support::quiet_fork();
  if (child == 0) {
    CallTrap trap;
    trap.at = at;
    disk::SystemCalls real = disk::system_calls();
    trap.reached = [&trap] { ::_exit(std::string_view(trap.failed) == "write" ? 10 : 9); };
    trap_calls(trap);
    if (torn) {
      disk::SystemCalls& calls = disk::system_calls();
      auto whole = calls.write;
      calls.write = [&, whole](int fd, const void* d, size_t n) -> ssize_t {
        if (trap.count + 1 == trap.at && n > 1) {
          real.write(fd, d, n / 2);
          ::_exit(9);
        }
        return whole(fd, d, n);
      };
    }
    run();
    ::_exit(trap.count < at ? 0 : 9);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return KilledRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// What is wrong with the history: an entry that is no whole generation (a staging or
// half-removed one, one without its summary), or a generation whose files are not
// those its summary names. "" for a sound history or none.
inline std::string history_fault() {
  if (!fs::exists(disk::kHistoryDirectory)) return "";
  std::vector<disk::Generation> generations = disk::list_generations();
  std::string names;
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(disk::kHistoryDirectory)) {
    ++entries;
    names += e.path().filename().string() + " ";
  }
  if (entries != generations.size()) return "not all generations: " + names;
  for (const disk::Generation& g : generations) {
    if (g.summary != disk::Summary::whole) return g.name + " without its summary";
    if (auto file = disk::damaged_file(g)) return g.name + "/" + *file + " damaged";
    // Nothing but its files, whole or as differences, and its summary.
    for (const auto& e : fs::directory_iterator(fs::path(disk::kHistoryDirectory) / g.name)) {
      const std::string name = e.path().filename().string();
      bool known = name == disk::kGenerationSummary;
      for (const char* f : store::kDataFiles) known = known || name == f || name == std::string(f) + ".delta";
      if (!known) return g.name + "/" + name + " left inside";
    }
  }
  return "";
}

// The names in a directory but the data files and the history, space-separated: in the
// data directory after a clean start-up, a temporary, a staged or torn file left behind.
inline std::string leftovers(const fs::path& dir = ".") {
  std::string out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name != "kurs1.dat" && name != "kurs2.dat" && name != "web.dat" && name != disk::kHistoryDirectory) {
      out += name + " ";
    }
  }
  return out;
}

// Runs `run` once with no call failing, counting the calls of the seam it makes (more
// than `fewest`), then once with each of them failing in turn; `begin` puts the directory
// as it was before every run. `check(told, trap)` says what is wrong ("" when nothing)
// with what the run gave back and left, the real calls back in place; its trap names the
// call that failed (`at` 0 for the run without failures). The first ten problems are told
// in full, each with the number and kind of its call.
template <class Begin, class Run, class Check>
void walk_every_call(Begin begin, Run run, Check check, int fewest) {
  begin();
  CallTrap counting;
  trap_calls(counting);
  const auto clean = run();
  disk::restore_system_calls();
  ASSERT_EQ(check(clean, counting), "") << "without failures";
  const int calls = counting.count;
  ASSERT_GT(calls, fewest);
  int problems = 0;
  for (int at = 1; at <= calls; ++at) {
    begin();
    CallTrap trap;
    trap.at = at;
    trap.fitting_errors = true;
    trap_calls(trap);
    const auto told = run();
    disk::restore_system_calls();
    const std::string problem = check(told, trap);
    if (!problem.empty() && ++problems <= 10) {
      ADD_FAILURE() << "call " << at << " (" << (trap.failed ? trap.failed : "none") << ") failing: " << problem;
    }
  }
  EXPECT_EQ(problems, 0) << "of " << calls << " calls";
}

}  // namespace seam_test
