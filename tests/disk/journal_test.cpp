// The journal of unsaved changes on its own: what replaying it gives, a torn last group,
// a journal of other files, the journal removed by the save's commit, and a journal that
// cannot be written.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <gtest/gtest.h>

#include "disk/disk.h"
#include "disk/history.h"
#include "disk/journal.h"
#include "register_set.h"
#include "store/datafile_parse.h"
#include "support/quiet_fork.h"

namespace disk_test {
namespace {

using screen_test::read_bytes;
using screen_test::write_bytes;

class Journal : public RegisterSet {
 protected:
  void SetUp() override {
    RegisterSet::SetUp();
    write_old_files();
    load_files();
    disk::start_journal();
  }
  void TearDown() override {
    disk::discard_journal();
    store::set_change_hooks({});
    RegisterSet::TearDown();
  }
  static void load_files() {
    empty_stores();
    screen_test::load_registers();
  }
  static std::string stores_text() {
    return store::store_text(store::supplier_store) + store::store_text(store::buyer_store) +
           store::store_text(store::network_store);
  }
  // A start-up on the same files: loaded again, the journal found and replayed.
  static disk::FoundJournal start_again() {
    store::set_change_hooks({});
    load_files();
    disk::FoundJournal found = disk::find_journal();
    if (found == disk::FoundJournal::changes) disk::replay_journal();
    disk::start_journal();
    return found;
  }
  // Changes of every kind, each group made durable as before a key wait.
  static void change_in_groups() {
    store::append_record(store::supplier_store, store::Supplier{7, "Delta", "Salt", "Plant 9", 1, 2, 3.5, 4});
    store::append_record(store::network_store, store::sup{"South", "Plant 9"});
    ASSERT_EQ(disk::sync_journal(), disk::JournalSync::done);
    // An edit: the old record goes, the new one comes.
    store::remove_record(store::supplier_store, *store::supplier_store.first());
    store::append_record(store::supplier_store, store::Supplier{1, "Edited \"q\"", "Sugar", "Plant", 10, 500, 12.5, 7});
    store::remove_record(store::buyer_store, *store::buyer_store.first());
    ASSERT_EQ(disk::sync_journal(), disk::JournalSync::done);
  }
};

TEST_F(Journal, ARunThatChangesNothingLeavesNoJournal) {
  EXPECT_EQ(disk::sync_journal(), disk::JournalSync::done);
  EXPECT_EQ(leftovers(), "");
  EXPECT_EQ(disk::find_journal(), disk::FoundJournal::none);
}

TEST_F(Journal, ReplayGivesTheStoresOfTheLastGroupInTheSameOrder) {
  change_in_groups();
  std::string expected = stores_text();
  EXPECT_EQ(leftovers(), "tarvel.journal ");
  EXPECT_EQ(start_again(), disk::FoundJournal::changes);
  EXPECT_EQ(stores_text(), expected);
  // The journal goes on from there.
  store::append_record(store::network_store, store::sup{"производитель", "South"});
  ASSERT_EQ(disk::sync_journal(), disk::JournalSync::done);
  expected = stores_text();
  EXPECT_EQ(start_again(), disk::FoundJournal::changes);
  EXPECT_EQ(stores_text(), expected);
}

// A group torn by a crash while it was written is dropped whole, whatever byte it was
// cut at: the stores come back as the last whole group left them.
TEST_F(Journal, ATornLastGroupIsDroppedWhole) {
  store::append_record(store::supplier_store, store::Supplier{7, "Delta", "Salt", "Plant 9", 1, 2, 3.5, 4});
  ASSERT_EQ(disk::sync_journal(), disk::JournalSync::done);
  std::string first = stores_text();
  std::size_t first_size = fs::file_size("tarvel.journal");
  store::remove_record(store::buyer_store, *store::buyer_store.first());
  store::append_record(store::buyer_store, store::Buyer{2, "Edited", "Sugar", "Plant", 20, 14, 10});
  ASSERT_EQ(disk::sync_journal(), disk::JournalSync::done);
  std::string whole = read_bytes("tarvel.journal");
  for (std::size_t cut = first_size; cut < whole.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    write_bytes("tarvel.journal", whole.substr(0, cut));
    EXPECT_EQ(start_again(), disk::FoundJournal::changes);
    EXPECT_EQ(stores_text(), first);
    EXPECT_EQ(fs::file_size("tarvel.journal"), first_size);  // the torn end is cut off
  }
  // A byte changed inside the last group: its checksum tells.
  std::string flipped = whole;
  flipped[whole.size() - 3] ^= 0x20;
  write_bytes("tarvel.journal", flipped);
  EXPECT_EQ(start_again(), disk::FoundJournal::changes);
  EXPECT_EQ(stores_text(), first);
}

TEST_F(Journal, AJournalWithoutAWholeGroupHoldsNothingAndGoes) {
  store::append_record(store::supplier_store, store::Supplier{7, "Delta", "Salt", "Plant 9", 1, 2, 3.5, 4});
  ASSERT_EQ(disk::sync_journal(), disk::JournalSync::done);
  std::string whole = read_bytes("tarvel.journal");
  write_bytes("tarvel.journal", whole.substr(0, whole.size() - 1));
  EXPECT_EQ(start_again(), disk::FoundJournal::none);
  EXPECT_EQ(leftovers(), "");
}

// A journal is never replayed onto files other than those it was written for.
TEST_F(Journal, AJournalOfOtherFilesIsNeverReplayed) {
  change_in_groups();
  write_bytes("kurs2.dat", kOldBuyers + kOldBuyers);
  EXPECT_EQ(start_again(), disk::FoundJournal::foreign);
  EXPECT_EQ(store::store_text(store::buyer_store), kOldBuyers + kOldBuyers);
  std::string aside = disk::keep_journal_aside();
  EXPECT_EQ(aside.rfind("tarvel.journal.", 0), 0u) << aside;
  EXPECT_EQ(leftovers(), aside + " ");

  write_bytes("tarvel.journal", "not a journal at all");
  EXPECT_EQ(start_again(), disk::FoundJournal::unreadable);
}

TEST_F(Journal, TheJournalHasTheDataFilesPermissions) {
  ::chmod("kurs1.dat", 0600);
  ::chmod("kurs2.dat", 0640);
  load_files();
  change_in_groups();
  struct stat st {};
  ASSERT_EQ(::stat("tarvel.journal", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(Journal, ASuccessfulSaveRemovesItAsPartOfItsCommitADeclinedOneToo) {
  change_in_groups();
  ASSERT_TRUE(disk::save_register_set().saved);
  EXPECT_EQ(leftovers(), "");

  write_old_files();
  load_files();
  change_in_groups();
  disk::discard_journal();
  EXPECT_EQ(leftovers(), "");
}

// Killed after the save's renames, before its end: the next start-up completes the
// commit, journal included, and finds nothing to ask about.
TEST_F(Journal, AKillAfterTheSavesRenamesLeavesNoJournalToAskAbout) {
  change_in_groups();
  pid_t child = test_support::quiet_fork();
  if (child == 0) {
    int renames = 0;
    disk::SystemCalls real = disk::system_calls();
    disk::system_calls().rename = [&](const char* from, const char* to) {
      int result = real.rename(from, to);
      if (++renames == 3) ::_exit(0);
      return result;
    };
    disk::save_register_set();
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fs::exists("tarvel.journal"));
  ASSERT_FALSE(disk::recover_interrupted_save());
  EXPECT_EQ(leftovers(), "");
  EXPECT_EQ(start_again(), disk::FoundJournal::none);
}

// A journal that cannot be written is said once; the run goes on and can still save.
TEST_F(Journal, AJournalThatCannotBeWrittenIsToldOnce) {
  disk::system_calls().open = [](const char*, int, mode_t) {
    errno = ENOSPC;
    return -1;
  };
  store::append_record(store::network_store, store::sup{"South", "Plant 9"});
  EXPECT_EQ(disk::sync_journal(), disk::JournalSync::failed_now);
  EXPECT_EQ(disk::journal_failure(), "нет места на диске"_cp);
  store::append_record(store::network_store, store::sup{"North", "Plant 9"});
  EXPECT_EQ(disk::sync_journal(), disk::JournalSync::not_kept);
  disk::restore_system_calls();
  ASSERT_TRUE(disk::save_register_set().saved);
  EXPECT_EQ(read_bytes("web.dat"), kOldNetwork + "sup(\"South\",\"Plant 9\")\r\nsup(\"North\",\"Plant 9\")\r\n");
  EXPECT_EQ(leftovers(), "");
}

// A journal brought back that cannot be written on: the changes stand, and the first wait
// says once that those to come are not protected.
TEST_F(Journal, AReplayedJournalThatCannotGoOnIsToldAtTheFirstWait) {
  change_in_groups();
  std::string expected = stores_text();
  // A disk mounted read-only: the files read, nothing opens to be written.
  disk::system_calls().open = [real = disk::system_calls().open](const char* path, int flags, mode_t mode) {
    if ((flags & O_ACCMODE) == O_RDONLY) return real(path, flags, mode);
    errno = EROFS;
    return -1;
  };
  EXPECT_EQ(start_again(), disk::FoundJournal::changes);
  EXPECT_EQ(stores_text(), expected);
  EXPECT_EQ(disk::sync_journal(), disk::JournalSync::failed_now);
  EXPECT_EQ(disk::journal_failure(), "диск только для чтения"_cp);
  EXPECT_EQ(disk::sync_journal(), disk::JournalSync::not_kept);
}

}  // namespace
}  // namespace disk_test

namespace disk_test {
namespace {

// The journal and the history's count of the run's changes each hear every change, in
// whichever order a start-up sets them going: neither can put the other out.
TEST_F(RegisterSet, TheJournalAndTheCountBothHearEveryChangeInEitherOrder) {
  for (bool journal_first : {false, true}) {
    SCOPED_TRACE(journal_first ? "journal first" : "count first");
    std::filesystem::remove("tarvel.journal");
    empty_stores();  // no files: a register set begun afresh
    if (journal_first) disk::start_journal();
    disk::count_changes();
    if (!journal_first) disk::start_journal();
    store::append_record(store::supplier_store, store::Supplier{9, "New", "g", "p", 1, 2, 3.5, 4});
    store::append_record(store::buyer_store, store::Buyer{8, "One", "g", "p", 1, 2.25, 3});
    store::append_record(store::buyer_store, store::Buyer{7, "Two", "g", "p", 1, 2.25, 3});
    store::remove_record(store::buyer_store, *store::buyer_store.first());
    ASSERT_EQ(disk::sync_journal(), disk::JournalSync::done);
    EXPECT_EQ(disk::read_journal(screen_test::read_bytes("tarvel.journal")).changes.size(), 4u);
    for (std::size_t file : {0, 1}) {
      std::optional<disk::Counted> counted = disk::counted_changes(file, store::loaded_files[file]);
      ASSERT_TRUE(counted) << file;
      EXPECT_EQ(counted->added, 1u) << file;
      EXPECT_EQ(counted->removed, 0u) << file;
    }
    disk::discard_journal();
    store::set_change_hooks({});
  }
}

}  // namespace
}  // namespace disk_test
