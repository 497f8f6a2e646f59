// Reading one save's files without the lock: beside a program that saves again and
// again, after a save interrupted on disk, with a file replaced during the reading, and
// with files that never stop changing. The reading changes nothing on disk.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <map>

#include "disk/disk.h"
#include "register_set.h"
#include "support/sanitized.h"
#include "support/marked_saves.h"

namespace disk_test {
namespace {

using screen_test::read_bytes;
using screen_test::write_bytes;

// The directory's names with every file's bytes and permissions.
std::map<std::string, std::string> directory_state() {
  std::map<std::string, std::string> state;
  for (const auto& e : fs::directory_iterator(".")) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    state[e.path().filename().string()] =
        std::to_string(st.st_mode) + ":" + std::to_string(st.st_mtim.tv_nsec) + ":" + read_bytes(e.path());
  }
  return state;
}

// Every call that could change the disk fails the test; reading goes on.
void forbid_changes() {
  disk::SystemCalls& calls = disk::system_calls();
  calls.write = [](int, const void*, size_t) -> ssize_t {
    ADD_FAILURE() << "a reader wrote";
    return -1;
  };
  calls.fsync = [](int) {
    ADD_FAILURE() << "a reader flushed";
    return -1;
  };
  calls.rename = [](const char*, const char*) {
    ADD_FAILURE() << "a reader renamed";
    return -1;
  };
  calls.unlink = [](const char*) {
    ADD_FAILURE() << "a reader removed";
    return -1;
  };
  calls.link = [](const char*, const char*) {
    ADD_FAILURE() << "a reader linked";
    return -1;
  };
  calls.flock = [](int, int) {
    ADD_FAILURE() << "a reader locked";
    return -1;
  };
  disk::SystemCalls real = calls;
  calls.open = [real](const char* path, int flags, mode_t mode) {
    if ((flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0) ADD_FAILURE() << "a reader opened " << path << " to write";
    return real.open(path, flags, mode);
  };
}

std::string stores_text() {
  return store::store_text(store::supplier_store) + store::store_text(store::buyer_store) +
         store::store_text(store::network_store);
}

// Save k of the marked saves written by this process, as the working program would.
void save_marked(int k) {
  screen_test::fill_marked_stores(k);
  ASSERT_TRUE(disk::save_register_set().saved);
}

// A save of the marked stores k decided but interrupted: its commit record whole on
// disk, the renames from the `renamed`-th on never made (with all three made, the
// record never removed), as a kill there leaves it.
void interrupt_marked_save(int k, int renamed) {
  screen_test::fill_marked_stores(k);
  disk::SystemCalls real = disk::system_calls();
  auto renames = std::make_shared<int>(0);
  disk::system_calls().rename = [=](const char* from, const char* to) {
    const std::string name = fs::path(to).filename().string();
    const bool data_file = name == "kurs1.dat" || name == "kurs2.dat" || name == "web.dat";
    if (data_file && (*renames)++ >= renamed) {
      errno = EIO;
      return -1;
    }
    return real.rename(from, to);
  };
  disk::system_calls().unlink = [=](const char* path) {
    if (std::string(path) == "tarvel.commit") {
      errno = EIO;
      return -1;
    }
    return real.unlink(path);
  };
  EXPECT_EQ(disk::save_register_set().saved, renamed == 3);
  disk::restore_system_calls();
  ASSERT_TRUE(fs::exists("tarvel.commit"));
}

TEST_F(RegisterSet, BesideAProgramSavingInALoopEveryReadingIsOneSave) {
  const auto start = std::chrono::steady_clock::now();
  screen_test::MarkedSaver saver(dir_, test_support::repeats(300, 120));
  int loads = 0, checks = 0;
  while (saver.running()) {
    disk::SetRead read = disk::read_register_set();
    ASSERT_TRUE(read.settled);
    ASSERT_TRUE(screen_test::marker_of_stores()) << "load " << loads << " read a mixed set:\n" << stores_text();
    ++loads;
    disk::SetRead check = disk::check_register_set();
    ASSERT_TRUE(check.settled);
    const std::size_t n = check.checks[0].records;
    EXPECT_TRUE(n >= 1 && check.checks[1].records == n && check.checks[2].records == 2 * n)
        << "check " << checks << ": " << n << " " << check.checks[1].records << " " << check.checks[2].records;
    ++checks;
  }
  EXPECT_GT(loads, 20) << "the readings did not overlap the saves";
  std::printf("%d loads and %d checks beside 300 saves in %.2f s\n", loads, checks,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// Killed after the commit record, before or between the renames: the record decides,
// and the reading finds the new files whichever were renamed, leaving the save to the
// working program.
TEST_F(RegisterSet, AnInterruptedSaveIsReadAsItsCommitRecordDecides) {
  for (int renamed = 0; renamed <= 3; ++renamed) {
    for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    store::loaded_files = {};
    save_marked(1);
    interrupt_marked_save(2, renamed);
    auto before = directory_state();
    forbid_changes();
    disk::SetRead read = disk::read_register_set();
    disk::restore_system_calls();
    EXPECT_TRUE(read.settled);
    EXPECT_EQ(screen_test::marker_of_stores(), 2) << "renamed " << renamed << "\n" << stores_text();
    EXPECT_EQ(directory_state(), before) << "renamed " << renamed;
    ASSERT_FALSE(disk::recover_interrupted_save());
    EXPECT_EQ(leftovers(), "");
  }
}

// A commit record that names more than the data files (what a later version of the
// save does besides, say a generation of the history): its decision about the data
// files is read all the same.
TEST_F(RegisterSet, ACommitRecordWithLinesOfALaterVersionIsReadAsItDecides) {
  save_marked(1);
  interrupt_marked_save(2, 1);
  std::string record = read_bytes("tarvel.commit");
  std::string body = record.substr(0, record.rfind("end "));
  body += "generation 19:tarvel.history/.new 22:tarvel.history/2026-12\n";
  char check[32];
  std::snprintf(check, sizeof check, "end %016llx\n",
                static_cast<unsigned long long>(store::ContentHash::of(body)));
  write_bytes("tarvel.commit", body + check);
  disk::SetRead read = disk::read_register_set();
  EXPECT_TRUE(read.settled);
  EXPECT_EQ(screen_test::marker_of_stores(), 2) << stores_text();
}

// A save stopped while its commit record was written is not decided: the files as they
// are, untouched, the temporaries and the torn record left to the working program.
TEST_F(RegisterSet, ASaveNotYetDecidedIsNotRead) {
  save_marked(1);
  interrupt_marked_save(2, 0);
  std::string record = read_bytes("tarvel.commit");
  write_bytes("tarvel.commit", record.substr(0, record.size() - 5));
  auto before = directory_state();
  forbid_changes();
  disk::SetRead read = disk::read_register_set();
  disk::restore_system_calls();
  EXPECT_TRUE(read.settled);
  EXPECT_EQ(screen_test::marker_of_stores(), 1) << stores_text();
  EXPECT_EQ(directory_state(), before);
}

// A file replaced by another while the set is read: the reading starts again and gives
// the files as they are now.
TEST_F(RegisterSet, AFileReplacedDuringTheReadingIsReadAgain) {
  save_marked(1);
  write_bytes("replacement", read_bytes("kurs2.dat"));
  disk::SystemCalls real = disk::system_calls();
  // Once kurs2.dat is open and its reading begins, another file takes its name.
  auto kurs2 = std::make_shared<std::atomic<int>>(-1);
  auto replaced = std::make_shared<std::atomic<bool>>(false);
  auto opens = std::make_shared<std::atomic<int>>(0);
  disk::system_calls().read = [=](int fd, void* data, size_t size) {
    if (fd == *kurs2 && !replaced->exchange(true)) fs::rename("replacement", "kurs2.dat");
    return real.read(fd, data, size);
  };
  disk::system_calls().open = [=](const char* path, int flags, mode_t mode) {
    int fd = real.open(path, flags, mode);
    if (std::string(path) == "kurs1.dat") ++*opens;
    if (std::string(path) == "kurs2.dat" && !*replaced) *kurs2 = fd;
    return fd;
  };
  disk::SetRead read = disk::read_register_set();
  disk::restore_system_calls();
  EXPECT_TRUE(read.settled);
  EXPECT_GE(*opens, 2) << "read once only";
  EXPECT_EQ(screen_test::marker_of_stores(), 1);
  EXPECT_EQ(read.loads[1].id, disk::identify_file("kurs2.dat", true));
}

// Every read of any file first puts a new web.dat in place (the same bytes, another file):
// the files never stop changing.
void replace_network_file_at_every_read() {
  std::string bytes = read_bytes("web.dat");
  disk::SystemCalls real = disk::system_calls();
  auto one_at_a_time = std::make_shared<std::mutex>();
  disk::system_calls().read = [=](int fd, void* data, size_t size) {
    {
      std::lock_guard<std::mutex> hold(*one_at_a_time);
      write_bytes("next", bytes);
      fs::rename("next", "web.dat");
    }
    return real.read(fd, data, size);
  };
}

// Files that never stop changing: after the patience, the reading gives up and the
// stores stay empty.
TEST_F(RegisterSet, FilesThatKeepChangingAreGivenUpAfterThePatience) {
  save_marked(1);
  replace_network_file_at_every_read();
  const auto start = std::chrono::steady_clock::now();
  disk::SetRead read = disk::read_register_set({true, true, true}, std::chrono::milliseconds(200));
  const auto took = std::chrono::steady_clock::now() - start;
  disk::restore_system_calls();
  EXPECT_FALSE(read.settled);
  EXPECT_EQ(stores_text(), "");
  EXPECT_GE(took, std::chrono::milliseconds(150));
  EXPECT_LT(took, std::chrono::seconds(2));
}

// The start-up of a program on files that never stop changing ends with its fault
// report once the patience has run out.
TEST_F(RegisterSet, AStartUpOnFilesThatKeepChangingEndsWithFault2002) {
  save_marked(1);
  replace_network_file_at_every_read();
  EXPECT_EXIT(disk::load_all_stores(disk::Access::view_only), ::testing::ExitedWithCode(1),
              "Фатальная ошибка 2002\nФайлы данных меняются во время чтения\nФайлы данных всё время меняются");
}

// Missing files, a file that cannot be read and one that is no regular file read as
// start-up always read them.
TEST_F(RegisterSet, MissingAndUnreadableFilesAreToldAsBefore) {
  disk::SetRead none = disk::read_register_set();
  EXPECT_TRUE(none.settled);
  for (const auto& load : none.loads) EXPECT_TRUE(!load.id.present && !load.fault);

  write_old_files();
  fs::remove("kurs1.dat");
  ASSERT_EQ(::mkfifo("kurs1.dat", 0600), 0);
  disk::SetRead fifo = disk::read_register_set();
  EXPECT_TRUE(fifo.settled);
  ASSERT_TRUE(fifo.loads[0].fault);
  EXPECT_EQ(fifo.loads[0].fault->number, 1027);
  EXPECT_EQ(store::describe_fault(*fifo.loads[0].fault), "kurs1.dat: не обычный файл (ошибка 1027)"_cp);
  EXPECT_EQ(read_bytes("kurs2.dat"), kOldBuyers);
  EXPECT_EQ(store::store_text(store::buyer_store), kOldBuyers);

  if (::geteuid() != 0) {
    fs::permissions("kurs2.dat", fs::perms::none);
    disk::SetRead locked = disk::read_register_set();
    EXPECT_TRUE(locked.settled) << "a file that cannot be read is no changing file";
    ASSERT_TRUE(locked.loads[1].fault);
    EXPECT_EQ(locked.loads[1].fault->number, 1027);
    fs::permissions("kurs2.dat", fs::perms::owner_all);
  }
}

}  // namespace
}  // namespace disk_test
