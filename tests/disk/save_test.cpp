// The save of the three data files as one unit: what it writes, what a failure or a crash
// at any system call leaves, what the next start-up makes of it, and the files beside the
// data files.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "disk/disk.h"
#include "disk/journal.h"
#include "register_set.h"
#include "support/quiet_fork.h"

namespace disk_test {
namespace {

using screen_test::read_bytes;
using screen_test::write_bytes;

TEST_F(RegisterSet, SaveWritesTheThreeFilesAndLeavesNothingBehind) {
  write_old_files();
  // A longer file is replaced whole: the suppliers' file ends in text the load drops.
  const std::string old_line = kOldSuppliers.substr(0, kOldSuppliers.size() - 2);
  write_bytes("kurs1.dat", old_line + std::string(5000, 'x') + "\r\n");
  load_and_change();
  ASSERT_GT(fs::file_size("kurs1.dat"), new_suppliers().size());
  fs::remove("web.dat");  // a file gone since loading is written anew
  disk::SaveResult result = disk::save_register_set();
  ASSERT_TRUE(result.saved) << result.file << ": " << result.reason;
  EXPECT_TRUE(files_new());
  EXPECT_TRUE(result.kept_aside.empty());
  EXPECT_EQ(leftovers(), "");
}

TEST_F(RegisterSet, AnEmptyStoreGivesAZeroByteFile) {
  load_and_change();
  store::remove_all_records(store::network_store);
  ASSERT_TRUE(disk::save_register_set().saved);
  ASSERT_TRUE(fs::exists("web.dat"));
  EXPECT_EQ(fs::file_size("web.dat"), 0u);
}

// Whatever the program creates beside data files of mode 0600 is 0600 too, and a replaced
// file keeps its own permissions.
TEST_F(RegisterSet, FilesBesideTheDataFilesNeverGetWiderPermissions) {
  write_old_files();
  ::chmod("kurs1.dat", 0600);
  ::chmod("kurs2.dat", 0640);
  ::chmod("web.dat", 0604);
  load_and_change();
  std::map<std::string, mode_t> created;
  disk::SystemCalls real = disk::system_calls();
  disk::system_calls().rename = [&](const char* from, const char* to) {
    // Seen while they all exist: the temporaries and the commit record.
    for (const auto& e : fs::directory_iterator(".")) {
      struct stat st {};
      ::lstat(e.path().c_str(), &st);
      created[e.path().filename().string()] = st.st_mode & 07777;
    }
    return real.rename(from, to);
  };
  ASSERT_TRUE(disk::save_register_set().saved);
  ASSERT_EQ(created.count("tarvel.commit"), 1u);
  EXPECT_EQ(created["tarvel.commit"], 0600u);
  int temporaries = 0;
  for (const auto& [name, mode] : created) {
    if (name.find(".tarvel-") == std::string::npos) continue;
    ++temporaries;
    std::string data = name.substr(0, name.find(".tarvel-"));
    EXPECT_EQ(mode, data == "kurs1.dat" ? 0600u : data == "kurs2.dat" ? 0640u : 0604u) << name;
  }
  EXPECT_GE(temporaries, 1);
  struct stat st {};
  ::stat("kurs2.dat", &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Any one system call of the save that fails: the save reports it, and the files are all
// three as they were, with nothing left beside them; or, when the call failed after the
// save was decided, the next start-up completes it. A call of the history that fails
// costs the save nothing: it goes on without keeping the old version and says why. The
// history holds whole generations only, and the old version exactly when the files are
// new. A save once the fault is gone gives the files of a normal save.
TEST_F(RegisterSet, AFailureAtAnyCallLeavesTheOldFilesOrCompletesAtStartUp) {
  bool completed = false;
  int history_failures = 0;
  for (int at = 1; !completed && at < 300; ++at) {
    SCOPED_TRACE("failing call " + std::to_string(at));
    for (bool session_goes_on : {false, true}) {
      write_old_files();
      load_and_change();
      CallTrap trap;
      trap.at = at;
      trap.error = ENOSPC;
      trap_calls(trap);
      disk::SaveResult result = disk::save_register_set();
      disk::restore_system_calls();
      SCOPED_TRACE(trap.failed ? trap.failed : "none");
      completed = trap.count < at;
      if (completed) {
        EXPECT_TRUE(result.saved);
        EXPECT_TRUE(files_new());
        EXPECT_EQ(generations(), 1u);
        EXPECT_TRUE(newest_holds_old_files());
        EXPECT_EQ(result.history_failure, "");
        break;
      }
      bool decided = fs::exists("tarvel.commit");
      if (!result.saved) {
        EXPECT_FALSE(result.file.empty());
        EXPECT_EQ(result.reason, "нет места на диске"_cp);
        if (!decided) {
          EXPECT_TRUE(files_old());
          EXPECT_EQ(leftovers(), "");
          EXPECT_EQ(generations(), 0u);
        }
      } else {
        EXPECT_TRUE(files_new());
        if (!result.history_failure.empty()) {
          ++history_failures;
          EXPECT_EQ(result.history_failure, "tarvel.history: нет места на диске"_cp);
          EXPECT_EQ(generations(), 0u);
        } else {
          EXPECT_TRUE(newest_holds_old_files());
        }
      }
      if (!decided) {
        EXPECT_EQ(history_fault(), "");
      }
      if (session_goes_on) {
        // Room was made: the same session saves normally, keeping nothing aside.
        result = disk::save_register_set();
        EXPECT_TRUE(result.saved);
        EXPECT_TRUE(result.kept_aside.empty());
        EXPECT_TRUE(files_new());
      } else {
        ASSERT_FALSE(disk::recover_interrupted_save());
        EXPECT_TRUE(files_old() || files_new());
        if (decided) {
          EXPECT_TRUE(files_new());
        }
        if (files_old()) {
          EXPECT_EQ(generations(), 0u);
        }
      }
      EXPECT_EQ(leftovers(), "");
      EXPECT_EQ(history_fault(), "");
    }
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(history_failures, 3);
}

// The name of the file an open descriptor writes.
std::string file_of(int fd) {
  std::error_code error;
  return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error).filename().string();
}

// The temporaries are flushed while the next ones are written, yet a failure is told
// for its own file, the first in order when several fail, and nothing is left behind.
TEST_F(RegisterSet, AFailedFlushIsToldForItsOwnFile) {
  struct Case {
    const char* flush_fails;  // the data file whose temporary's flush fails
    const char* write_fails;  // the data file whose temporary's writes fail, if any
    const char* told;
  } cases[] = {
      {"kurs1.dat", nullptr, "kurs1.dat"},
      {"kurs2.dat", nullptr, "kurs2.dat"},
      {"web.dat", nullptr, "web.dat"},
      {"kurs1.dat", "kurs2.dat", "kurs1.dat"},
      {"web.dat", "kurs2.dat", "kurs2.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.flush_fails) + " " + (c.write_fails ? c.write_fails : "-"));
    write_old_files();
    load_and_change();
    disk::SystemCalls real = disk::system_calls();
    auto temporary_of = [](int fd, const char* file) {
      return file != nullptr && file_of(fd).starts_with(std::string(file) + ".tarvel-");
    };
    disk::system_calls().fsync = [=](int fd) {
      if (!temporary_of(fd, c.flush_fails)) return real.fsync(fd);
      errno = EIO;
      return -1;
    };
    disk::system_calls().write = [=](int fd, const void* d, size_t n) -> ssize_t {
      if (!temporary_of(fd, c.write_fails)) return real.write(fd, d, n);
      errno = ENOSPC;
      return -1;
    };
    disk::SaveResult result = disk::save_register_set();
    disk::restore_system_calls();
    EXPECT_FALSE(result.saved);
    EXPECT_EQ(result.file, c.told);
    EXPECT_TRUE(files_old());
    EXPECT_EQ(leftovers(), "");
  }
}

// The process killed before any one system call of the save, or in the middle of a write:
// the next start-up finds all three files old or all three new, and nothing beside them;
// the history without the new generation or with it whole, and with it exactly when the
// files are new.
TEST_F(RegisterSet, AKillAtAnyPointOfTheSaveLeavesAllOldOrAllNew) {
  bool completed = false;
  int new_outcomes = 0, old_outcomes = 0;
  for (int at = 1; !completed && at < 300; ++at) {
    SCOPED_TRACE("killed at call " + std::to_string(at));
    write_old_files();
    load_and_change();
    // A kill in the middle of call `at` is tried where that call is a write.
    bool a_write = false;
    for (int torn = 0; torn < (a_write ? 2 : 1); ++torn) {
      write_old_files();
      const seam_test::KilledRun killed = seam_test::run_killed_at(at, torn == 1, [] { disk::save_register_set(); });
      ASSERT_NE(killed.status, -1);
      completed = killed.completed();
      if (torn == 0) a_write = killed.at_a_write();
      ASSERT_FALSE(disk::recover_interrupted_save());
      bool all_new = files_new();
      EXPECT_TRUE(files_old() || all_new);
      (all_new ? new_outcomes : old_outcomes)++;
      EXPECT_EQ(leftovers(), "");
      EXPECT_EQ(history_fault(), "");
      EXPECT_EQ(generations(), all_new ? 1u : 0u);
      if (all_new) {
        EXPECT_TRUE(newest_holds_old_files());
      }
    }
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(old_outcomes, 0);
  EXPECT_GT(new_outcomes, 1);
}

// A commit record that was being written when the run stopped is no decision: the save is
// rolled back. A whole one is carried out.
TEST_F(RegisterSet, AStartUpRollsBackATornCommitRecordAndCompletesAWholeOne) {
  for (bool torn : {true, false}) {
    SCOPED_TRACE(torn ? "torn" : "whole");
    write_old_files();
    load_and_change();
    // Stopped at the first rename: the temporaries and the whole record are on the disk.
    pid_t child = test_support::quiet_fork();
    if (child == 0) {
      disk::system_calls().rename = [](const char*, const char*) -> int { ::_exit(0); };
      disk::save_register_set();
      ::_exit(1);
    }
    ::waitpid(child, nullptr, 0);
    std::string record = read_bytes("tarvel.commit");
    ASSERT_FALSE(record.empty());
    EXPECT_NE(leftovers(), "tarvel.commit ");  // the temporaries are there too
    if (torn) write_bytes("tarvel.commit", record.substr(0, record.size() - 3));
    ASSERT_FALSE(disk::recover_interrupted_save());
    EXPECT_TRUE(torn ? files_old() : files_new());
    EXPECT_EQ(leftovers(), "");
  }
}

// A file changed on disk since it was loaded is kept aside under a dated name before the
// save replaces it; a file that appeared since is kept aside too. Nothing of either
// version is lost. A file merely touched is no change.
TEST_F(RegisterSet, AFileChangedOnDiskIsKeptAsideBeforeTheSave) {
  write_old_files();
  load_and_change();
  write_bytes("kurs2.dat", "outside edit\r\n");
  write_bytes("web.dat", kOldNetwork);  // rewritten with the same bytes
  disk::SaveResult result = disk::save_register_set();
  ASSERT_TRUE(result.saved);
  ASSERT_EQ(result.kept_aside.size(), 1u);
  EXPECT_EQ(result.kept_aside[0].file, "kurs2.dat");
  EXPECT_EQ(result.kept_aside[0].aside.rfind("kurs2.dat.", 0), 0u) << result.kept_aside[0].aside;
  EXPECT_EQ(result.kept_aside[0].aside.size(), std::string("kurs2.dat.YYYY-MM-DD_HH-MM-SS").size());
  EXPECT_EQ(read_bytes(result.kept_aside[0].aside), "outside edit\r\n");
  EXPECT_TRUE(files_new());
  EXPECT_EQ(leftovers(), result.kept_aside[0].aside + " ");
}

// The modification time of `path` set back to `mtime_ns` (its change time moves on).
void set_mtime(const char* path, std::int64_t mtime_ns) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {mtime_ns / 1000000000, mtime_ns % 1000000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path, times, 0), 0);
}

// A file loaded long after its last write is looked at by its identity and times alone at
// the save: a write since, whatever it keeps of size and modification time, moves the
// change time on and the file is read again.
TEST_F(RegisterSet, AFileLoadedLongAfterItsLastWriteIsToldChangedByAnyWriteSince) {
  struct Case {
    const char* what;
    std::function<void(const store::FileIdentity&)> meanwhile;
    bool kept_aside;
  };
  // Each case writes bytes of its own: a version kept aside is not kept again.
  std::string other;
  const std::vector<Case> cases = {
      {"untouched", [](const store::FileIdentity&) {}, false},
      {"merely touched", [](const store::FileIdentity&) { set_mtime("kurs2.dat", 1); }, false},
      {"rewritten in place, same size, modification time put back",
       [&](const store::FileIdentity& loaded) {
         other.assign(kOldBuyers.size(), 'x');
         write_bytes("kurs2.dat", other);
         set_mtime("kurs2.dat", loaded.mtime_ns);
       },
       true},
      {"replaced by another file of the same size and modification time",
       [&](const store::FileIdentity& loaded) {
         other.assign(kOldBuyers.size(), 'y');
         write_bytes("other.dat", other);
         set_mtime("other.dat", loaded.mtime_ns);
         ASSERT_EQ(::rename("other.dat", "kurs2.dat"), 0);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    write_old_files();
    load_and_change();
    // As if the files had been written long before the load.
    for (store::FileIdentity& id : store::loaded_files) id.settled = true;
    c.meanwhile(store::loaded_files[1]);
    disk::SaveResult result = disk::save_register_set();
    ASSERT_TRUE(result.saved);
    ASSERT_EQ(result.kept_aside.size(), c.kept_aside ? 1u : 0u);
    if (c.kept_aside) {
      EXPECT_EQ(read_bytes(result.kept_aside[0].aside), other);
    }
    EXPECT_TRUE(files_new());
  }
}

// A file written just before the load may be written again in the same tick of the clock
// that stamps it, after the load has looked at it, and keep its size and both times: its
// bytes decide. The second write is shown here by a stat that reports the times of the
// load.
TEST_F(RegisterSet, AFileWrittenJustBeforeTheLoadIsReadAgainAtTheSave) {
  write_old_files();
  load_and_change();
  const store::FileIdentity loaded = store::loaded_files[1];
  ASSERT_FALSE(loaded.settled);
  write_bytes("kurs2.dat", std::string(kOldBuyers.size(), 'x'));
  disk::SystemCalls real = disk::system_calls();
  disk::system_calls().stat = [&](const char* path, struct stat* st) {
    int r = real.stat(path, st);
    if (r == 0 && std::string(path).find("kurs2.dat") != std::string::npos) {
      st->st_mtim = {loaded.mtime_ns / 1000000000, loaded.mtime_ns % 1000000000};
      st->st_ctim = {loaded.ctime_ns / 1000000000, loaded.ctime_ns % 1000000000};
    }
    return r;
  };
  disk::SaveResult result = disk::save_register_set();
  ASSERT_TRUE(result.saved);
  ASSERT_EQ(result.kept_aside.size(), 1u);
  EXPECT_EQ(result.kept_aside[0].file, "kurs2.dat");
  EXPECT_EQ(read_bytes(result.kept_aside[0].aside), std::string(kOldBuyers.size(), 'x'));
}

// Only a change time well behind the stat, on a clock with nanoseconds, tells every later
// write.
TEST(ChangeTime, SettlesOnlyWellBehindTheStatAndWithNanoseconds) {
  constexpr std::int64_t s = 1'000'000'000, now = 1'800'000'000 * s + 123'456'789;
  struct Case {
    std::int64_t ctime;
    bool settled;
  } cases[] = {
      {now - 3600 * s + 17, true},  {now - s / 2, true},   {now - s / 100, false},
      {now, false},                  {now + s, false},      {now - 3600 * s - 123'456'789, false},
      {0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(store::change_time_settled(c.ctime, now), c.settled) << now - c.ctime;
}

TEST_F(RegisterSet, AFileThatAppearedSinceLoadingIsKeptAside) {
  load_and_change();  // no files at start-up
  write_bytes("kurs1.dat", "made meanwhile\r\n");
  disk::SaveResult result = disk::save_register_set();
  ASSERT_TRUE(result.saved);
  ASSERT_EQ(result.kept_aside.size(), 1u);
  EXPECT_EQ(read_bytes(result.kept_aside[0].aside), "made meanwhile\r\n");
}

// A data file that is a symbolic link stays one: its target is replaced, the temporary
// made in the target's directory.
TEST_F(RegisterSet, ADataFileThatIsASymbolicLinkIsSavedThroughIt) {
  write_old_files();
  fs::create_directory("real");
  fs::rename("kurs1.dat", "real/suppliers.dat");
  fs::create_symlink("real/suppliers.dat", "kurs1.dat");
  load_and_change();
  ASSERT_TRUE(disk::save_register_set().saved);
  EXPECT_TRUE(fs::is_symlink("kurs1.dat"));
  EXPECT_EQ(read_bytes("real/suppliers.dat"), new_suppliers());
  EXPECT_TRUE(files_new());
  EXPECT_EQ(leftovers("real"), "suppliers.dat ");
}

// A data file without write permission is not replaced behind it, root or not.
TEST_F(RegisterSet, AFileWithoutWritePermissionFailsTheSave) {
  write_old_files();
  ::chmod("kurs2.dat", 0444);
  load_and_change();
  disk::SaveResult result = disk::save_register_set();
  EXPECT_FALSE(result.saved);
  EXPECT_EQ(result.file, "kurs2.dat");
  EXPECT_EQ(result.reason, "нет прав доступа"_cp);
  EXPECT_TRUE(files_old());
  EXPECT_EQ(leftovers(), "");
}

// A name planted where the commit record goes (a link to a file elsewhere) is never
// written through: the save fails and the link's target is untouched.
TEST_F(RegisterSet, APlantedLinkIsNeverWrittenThrough) {
  write_old_files();
  write_bytes("victim", "precious");
  fs::create_symlink("victim", "tarvel.commit");
  load_and_change();
  disk::SaveResult result = disk::save_register_set();
  EXPECT_FALSE(result.saved);
  EXPECT_EQ(read_bytes("victim"), "precious");
  EXPECT_TRUE(files_old());
}

// A real disk that fills up, where the machine lets a small one be mounted.
TEST_F(RegisterSet, AFullOrReadOnlyDiskFailsTheSaveAndASaveAfterRoomWasMadeSucceeds) {
  fs::create_directory("small");
  if (::geteuid() != 0 ||
      std::system(("mount -t tmpfs -o size=64k tmpfs " + (dir_ / "small").string() + " 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here";
  }
  fs::current_path("small");
  write_old_files();
  write_bytes("ballast", std::string(40 << 10, 'b'));
  load_and_change();
  for (int i = 0; i < 400; ++i) {
    store::append_record(store::supplier_store, store::Supplier{1, "Firm", "Goods", "Producer", 1, 2, 3.5, 4});
  }
  disk::SaveResult result = disk::save_register_set();
  EXPECT_FALSE(result.saved);
  EXPECT_EQ(result.reason, "нет места на диске"_cp);
  EXPECT_TRUE(files_old());
  EXPECT_EQ(leftovers(), "ballast ");
  fs::remove("ballast");
  EXPECT_TRUE(disk::save_register_set().saved);
  EXPECT_EQ(leftovers(), "");

  // The same disk read-only: it can still be locked and read, and a save fails cleanly.
  std::string before = read_bytes("kurs1.dat");
  ASSERT_EQ(std::system(("mount -o remount,ro " + (dir_ / "small").string()).c_str()), 0);
  EXPECT_FALSE(disk::lock_data_directory());
  disk::unlock_data_directory();
  result = disk::save_register_set();
  EXPECT_FALSE(result.saved);
  EXPECT_EQ(result.reason, "диск только для чтения"_cp);
  EXPECT_EQ(read_bytes("kurs1.dat"), before);
  EXPECT_EQ(leftovers(), "");
  fs::current_path(dir_);
  std::system(("umount " + (dir_ / "small").string()).c_str());
}

}  // namespace
}  // namespace disk_test

namespace disk_test {
namespace {

// Stopped at the save's first rename, in a child: the temporaries, the staged generation
// and the whole commit record are on the disk, and the run's journal beside them.
void save_stopped_at_the_first_rename() {
  pid_t child = test_support::quiet_fork();
  if (child == 0) {
    disk::system_calls().rename = [](const char*, const char*) -> int { ::_exit(0); };
    disk::save_register_set();
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(fs::exists("tarvel.commit"));
}

// A whole commit record is not trusted alone: a file it names that is neither there under
// its temporary's name with the recorded bytes nor already in place rolls the save back,
// and the run's journal stays, so that its changes come back.
TEST_F(RegisterSet, ADecidedSaveWithAFileMissingIsRolledBackAndItsJournalKept) {
  struct Case {
    const char* what;
    std::function<void(const std::string& temporary)> damage;
  } cases[] = {
      {"a temporary gone", [](const std::string& t) { fs::remove(t); }},
      {"a temporary with other bytes of its size",
       [](const std::string& t) {
         std::string bytes = read_bytes(t);
         bytes[0] ^= 1;
         write_bytes(t, bytes);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_old_files();
    fs::remove("tarvel.journal");
    empty_stores();
    screen_test::load_registers();
    disk::start_journal();
    store::append_record(store::buyer_store, store::Buyer{8, "New", "g", "p", 1, 2.25, 3});
    ASSERT_EQ(disk::sync_journal(), disk::JournalSync::done);
    save_stopped_at_the_first_rename();
    disk::journal_saved();  // the process is gone; its journal stays
    store::set_change_hooks({});
    std::string temporary;
    for (const auto& e : fs::directory_iterator(".")) {
      if (e.path().filename().string().starts_with("kurs2.dat.tarvel-")) temporary = e.path().filename().string();
    }
    ASSERT_FALSE(temporary.empty());
    c.damage(temporary);
    std::string history_problem;
    ASSERT_FALSE(disk::recover_interrupted_save(&history_problem));
    EXPECT_EQ(history_problem, "");
    EXPECT_TRUE(files_old());
    EXPECT_EQ(leftovers(), "tarvel.journal ");
    EXPECT_EQ(generations(), 0u);
    EXPECT_EQ(history_fault(), "");
    // The start-up offers the journal's change again.
    empty_stores();
    screen_test::load_registers();
    EXPECT_EQ(disk::find_journal(), disk::FoundJournal::changes);
    disk::discard_journal();
  }
}

// The history never stops the data files: a start-up that finds the interrupted save's
// generation unable to take its name (a directory in its way, the history gone) completes
// the save, drops the staged copy and says why.
TEST_F(RegisterSet, AGenerationThatCannotBePlacedAtStartUpIsDroppedAndTheSaveCompleted) {
  struct Case {
    const char* what;
    std::function<void(const std::string& staged)> meanwhile;
    std::string reason;
  } cases[] = {
      {"a directory in its way", [](const std::string& s) { fs::create_directory(s.substr(0, s.find(".tarvel-"))); },
       "tarvel.history: имя уже занято"_cp},
      {"the history gone", [](const std::string&) { fs::remove_all(disk::kHistoryDirectory); },
       "tarvel.history: нет такого файла или каталога"_cp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_old_files();
    load_and_change();
    save_stopped_at_the_first_rename();
    std::string staged;
    for (const auto& e : fs::directory_iterator(disk::kHistoryDirectory)) staged = e.path().string();
    ASSERT_NE(staged.find(".tarvel-"), std::string::npos);
    c.meanwhile(staged);
    std::string history_problem;
    ASSERT_FALSE(disk::recover_interrupted_save(&history_problem));
    EXPECT_EQ(history_problem, c.reason);
    EXPECT_TRUE(files_new());
    EXPECT_EQ(leftovers(), "");
    EXPECT_FALSE(fs::exists(staged));
  }
}

// A save while the history's listing cannot be read keeps no generation (it could take the
// name of one it cannot see) and says why; the next save keeps its generation under a new
// name, and every later save and start goes on as usual.
TEST_F(RegisterSet, ASaveWhileTheHistoryCannotBeListedGoesOnWithoutAGeneration) {
  write_old_files();
  load_and_change();
  ASSERT_TRUE(disk::save_register_set().saved);
  ASSERT_EQ(generations(), 1u);
  for (int save = 0; save < 3; ++save) {
    SCOPED_TRACE("save " + std::to_string(save));
    store::append_record(store::network_store, store::sup{"r" + std::to_string(save), "o"});
    const bool listing_fails = save == 0;
    if (listing_fails) {
      disk::SystemCalls real = disk::system_calls();
      disk::system_calls().opendir = [real](const char* p) -> DIR* {
        if (std::string(p) == disk::kHistoryDirectory) {
          errno = EIO;
          return nullptr;
        }
        return real.opendir(p);
      };
    }
    disk::SaveResult result = disk::save_register_set();
    disk::restore_system_calls();
    ASSERT_TRUE(result.saved) << result.reason;
    EXPECT_EQ(result.history_failure, listing_fails ? "tarvel.history: ошибка ввода-вывода"_cp : "");
    EXPECT_EQ(generations(), listing_fails ? 1u : 1u + save);
    EXPECT_FALSE(fs::exists("tarvel.commit"));
    ASSERT_FALSE(disk::recover_interrupted_save());
    EXPECT_EQ(history_fault(), "");
  }
}

}  // namespace
}  // namespace disk_test
