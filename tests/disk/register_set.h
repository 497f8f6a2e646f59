// A scratch data directory for the tests of the register set on disk: the three data
// files written by hand and loaded, new records in the stores, and what the directory
// holds afterwards.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "disk/disk.h"
#include "store/datafile.h"
#include "store/store.h"
#include "support/registers.h"
#include "support/scratch_dir.h"
#include "support/screen_run.h"
#include "text/cp866.h"

namespace disk_test {

namespace fs = std::filesystem;
using namespace text::literals;

inline const std::string kOldSuppliers =
    screen_test::cp("поставщик(1,\"Old\",\"Sugar\",\"Plant\",10,500,12.5,7)\r\n");
inline const std::string kOldBuyers = screen_test::cp("покупатель(2,\"Old\",\"Sugar\",\"Plant\",20,14,10)\r\n");
inline const std::string kOldNetwork = screen_test::cp("sup(\"производитель\",\"Plant\")\r\n");

class RegisterSet : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<screen_test::ScratchDirectory>("tarvel-disk");
    dir_ = scratch_->path();
    store::set_change_hooks({});
    empty_stores();
  }
  void TearDown() override {
    disk::restore_system_calls();
    empty_stores();
    scratch_.reset();
  }

  static void empty_stores() {
    screen_test::empty_registers();
    store::loaded_files = {};
  }
  // The three old files, and no history yet.
  static void write_old_files() {
    fs::remove_all(disk::kHistoryDirectory);
    screen_test::write_bytes("kurs1.dat", kOldSuppliers);
    screen_test::write_bytes("kurs2.dat", kOldBuyers);
    screen_test::write_bytes("web.dat", kOldNetwork);
  }
  // Loads the files there are into the emptied stores, as start-up does.
  static void load_files_there_are() {
    empty_stores();
    screen_test::load_registers();
  }
  // Loads the files there are, as start-up does, and adds one record to each store.
  static void load_and_change() {
    load_files_there_are();
    store::append_record(store::supplier_store, store::Supplier{9, "New", "g", "p", 1, 2, 3.5, 4});
    store::append_record(store::buyer_store, store::Buyer{8, "New", "g", "p", 1, 2.25, 3});
    store::append_record(store::network_store, store::sup{"r", "o"});
  }
  static std::string new_suppliers() { return kOldSuppliers + "поставщик(9,\"New\",\"g\",\"p\",1,2,3.5,4)\r\n"_cp; }
  static std::string new_buyers() { return kOldBuyers + "покупатель(8,\"New\",\"g\",\"p\",1,2.25,3)\r\n"_cp; }
  static std::string new_network() { return kOldNetwork + "sup(\"r\",\"o\")\r\n"; }

  static bool files_old() {
    return screen_test::read_bytes("kurs1.dat") == kOldSuppliers &&
           screen_test::read_bytes("kurs2.dat") == kOldBuyers &&
           screen_test::read_bytes("web.dat") == kOldNetwork;
  }
  static bool files_new() {
    return screen_test::read_bytes("kurs1.dat") == new_suppliers() &&
           screen_test::read_bytes("kurs2.dat") == new_buyers() &&
           screen_test::read_bytes("web.dat") == new_network();
  }
  // The names in the directory but the data files and the history, space-separated.
  static std::string leftovers(const fs::path& dir = ".") {
    std::string out;
    for (const auto& e : fs::directory_iterator(dir)) {
      std::string name = e.path().filename().string();
      if (name != "kurs1.dat" && name != "kurs2.dat" && name != "web.dat" && name != "tarvel.history") {
        out += name + " ";
      }
    }
    return out;
  }
  // What is wrong with the history: an entry that is no whole generation (a staging or
  // half-removed one, one without its summary), or a generation whose files are not
  // those its summary names. "" for a sound history or none.
  static std::string history_fault() {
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
  static std::size_t generations() { return disk::list_generations().size(); }
  // True when the newest generation holds the old files, whole.
  static bool newest_holds_old_files() {
    std::vector<disk::Generation> g = disk::list_generations();
    return !g.empty() && screen_test::read_bytes(disk::generation_file(g[0], 0)) == kOldSuppliers &&
           screen_test::read_bytes(disk::generation_file(g[0], 1)) == kOldBuyers &&
           screen_test::read_bytes(disk::generation_file(g[0], 2)) == kOldNetwork;
  }

  std::unique_ptr<screen_test::ScratchDirectory> scratch_;
  fs::path dir_;
};

// Every call through the seam is counted; the call numbered `at` (from 1) does not
// happen: `reached` runs instead, and the call fails with `error`, or with the error that
// fits its kind when `fitting_errors` (EIO for reads, writes, flushes and closes, ENOSPC
// for a write, EACCES for an open...). Counts the calls of the seam, which the save makes
// on more than one thread; `failed` names the call that failed.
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
    if (trap.reached) trap.reached();
    trap.failed = call;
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

}  // namespace disk_test
