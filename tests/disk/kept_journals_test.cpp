// The journals kept aside on their own: the run's journal kept whole when the save is
// declined, what applying one makes of the files (exactly, as a patch of records, or a
// conflict), a register it does not change keeps its file whatever became of it, and a
// kill at any system call of the application leaves the files all old with the journal
// still there, or all new without it.

#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "disk/disk.h"
#include "disk/journal.h"
#include "register_set.h"
#include "support/sanitized.h"

namespace disk_test {
namespace {

using screen_test::read_bytes;
using screen_test::write_bytes;

constexpr const char* kKept = "tarvel.journal.2026-01-01_00-00-00";

store::Supplier supplier(int n) {
  return store::Supplier{static_cast<std::int16_t>(n), "F" + std::to_string(n), "g", "p", 1, 2, 3.5, 4};
}

std::string supplier_lines(const std::vector<int>& numbers) {
  std::string out;
  for (int n : numbers) store::append_line(out, supplier(n));
  return out;
}

std::vector<int> supplier_numbers() {
  std::vector<int> out;
  store::StoreWalk<store::Supplier> walk(store::supplier_store);
  while (const store::Supplier* s = walk.next()) out.push_back(s->number);
  return out;
}

class KeptJournals : public RegisterSet {
 protected:
  void TearDown() override {
    disk::discard_journal();
    store::set_change_hooks({});
    RegisterSet::TearDown();
  }
  static void load_files() {
    empty_stores();
    screen_test::load_registers();
  }
};

// The changes since the last key wait are in the journal kept aside: none is lost to the
// declined save.
TEST_F(KeptJournals, TheRunsJournalIsKeptWholeWithTheChangesSinceTheLastWait) {
  write_old_files();
  load_files();
  disk::start_journal();
  store::append_record(store::supplier_store, supplier(9));
  ASSERT_EQ(disk::sync_journal(), disk::JournalSync::done);
  store::append_record(store::supplier_store, supplier(10));  // no key wait after it
  disk::KeptRun kept = disk::keep_run_journal_aside();
  store::set_change_hooks({});
  EXPECT_TRUE(kept.whole);
  EXPECT_FALSE(kept.left_in_place);
  ASSERT_EQ(kept.aside.rfind("tarvel.journal.20", 0), 0u) << kept.aside;
  EXPECT_EQ(leftovers(), kept.aside + " ");
  ASSERT_EQ(disk::list_kept_journals().size(), 1u);
  disk::JournalApplication app = disk::prepare_kept_journal(disk::list_kept_journals()[0]);
  EXPECT_EQ(app.fit, disk::JournalFit::exactly);
  EXPECT_EQ(app.changes, 2u);
  EXPECT_EQ(supplier_numbers(), (std::vector<int>{1, 9, 10}));
}

// One change after another onto a first version of the suppliers, applied to a second
// version saved since (or to the first again): what the suppliers become, or the
// records in conflict.
TEST_F(KeptJournals, APatchRemovesWhatTheJournalRemovedAndAppendsWhatItAdded) {
  struct Op {
    bool append;
    int value;  // the supplier appended, or the position removed
  };
  struct Case {
    const char* name;
    std::vector<int> version, current;
    std::vector<Op> ops;
    disk::JournalFit fit;
    std::vector<int> result;  // when it fits
    std::size_t conflicts = 0;
  } cases[] = {
      {"exactly onto the same files", {1, 2, 3}, {1, 2, 3}, {{false, 0}, {true, 5}, {false, 1}},
       disk::JournalFit::exactly, {2, 5}},
      {"an edit onto files with a record more", {1, 2, 3}, {1, 2, 3, 4}, {{false, 1}, {true, 7}},
       disk::JournalFit::as_patch, {1, 3, 4, 7}},
      {"the first of two alike goes", {1, 1, 2}, {2, 1, 1}, {{false, 1}}, disk::JournalFit::as_patch, {2, 1}},
      {"one of two alike that are gone", {1, 1}, {1}, {{false, 0}, {false, 0}}, disk::JournalFit::conflict, {}, 1},
      {"a record appended and removed again is no change", {1}, {1, 2}, {{true, 5}, {false, 1}},
       disk::JournalFit::as_patch, {1, 2}},
      {"a record moved to the end is no change", {1, 2}, {2}, {{false, 0}, {true, 1}},
       disk::JournalFit::as_patch, {2}},
      {"a record removed that is gone", {1, 2}, {2, 3}, {{false, 0}, {true, 6}}, disk::JournalFit::conflict, {}, 1},
      {"appends onto an emptied file", {1, 2}, {}, {{true, 8}, {true, 9}}, disk::JournalFit::as_patch, {8, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(disk::kHistoryDirectory);
    for (const auto& j : disk::list_kept_journals()) fs::remove(j.name);
    write_old_files();
    write_bytes("kurs1.dat", supplier_lines(c.version));
    load_files();
    std::vector<disk::JournalChange> changes;
    for (const Op& op : c.ops) {
      disk::JournalChange change{store::Register::suppliers, op.append, {}, 0};
      if (op.append) {
        change.record = supplier(op.value);
      } else {
        change.position = static_cast<std::uint64_t>(op.value);
      }
      changes.push_back(change);
    }
    write_bytes(kKept, disk::journal_text(changes));
    if (c.current != c.version) {
      // The second version saved since: the first is kept in the history.
      store::remove_all_records(store::supplier_store);
      for (int n : c.current) store::append_record(store::supplier_store, supplier(n));
      ASSERT_TRUE(disk::save_register_set().saved);
    }
    const std::string before = read_bytes("kurs1.dat");
    empty_stores();
    disk::JournalApplication app = disk::prepare_kept_journal({kKept});
    EXPECT_EQ(app.fit, c.fit);
    EXPECT_EQ(app.changes, c.ops.size());
    EXPECT_EQ(app.conflicts.size(), c.conflicts);
    if (c.fit == disk::JournalFit::conflict) {
      EXPECT_EQ(app.conflicts.at(0).file, "kurs1.dat");
      continue;
    }
    EXPECT_EQ(supplier_numbers(), c.result);
    ASSERT_TRUE(disk::save_kept_journal({kKept}).saved);
    EXPECT_EQ(read_bytes("kurs1.dat"), supplier_lines(c.result));
    EXPECT_EQ(read_bytes("kurs2.dat"), kOldBuyers);
    EXPECT_FALSE(fs::exists(kKept));
    EXPECT_EQ(history_fault(), "");
    // The version replaced is the newest generation.
    if (before != supplier_lines(c.result)) {
      EXPECT_EQ(read_bytes(disk::generation_file(disk::list_generations().at(0), 0)), before);
    }
  }
}

// The version a journal was written for, kept only as differences by an older generation,
// is brought back from them: the journal applies as a patch as it would onto the whole file.
TEST_F(KeptJournals, TheVersionIsFoundInAGenerationKeptAsDifferences) {
  write_old_files();
  std::vector<int> version;
  for (int n = 1; n <= 60; ++n) version.push_back(n);
  write_bytes("kurs1.dat", supplier_lines(version));
  load_files();
  write_bytes(kKept, disk::journal_text({{store::Register::suppliers, false, {}, 0},
                                         {store::Register::suppliers, true, supplier(100), 0}}));
  // Two saves since: the version is the older generation, compacted.
  for (int n : {61, 62}) {
    store::append_record(store::supplier_store, supplier(n));
    ASSERT_TRUE(disk::save_register_set().saved);
  }
  ASSERT_GT(disk::compact_history(), 0u);
  std::vector<disk::Generation> listing = disk::list_generations();
  ASSERT_EQ(listing.size(), 2u);
  ASSERT_TRUE(listing[1].held[0].as_differences);
  empty_stores();
  disk::JournalApplication app = disk::prepare_kept_journal({kKept});
  EXPECT_EQ(app.fit, disk::JournalFit::as_patch);
  std::vector<int> expected(version.begin() + 1, version.end());
  expected.insert(expected.end(), {61, 62, 100});
  EXPECT_EQ(supplier_numbers(), expected);
}

// A journal of the suppliers alone applies however the other files changed since, also
// by hand with no version of them kept; a journal of a register whose version is
// nowhere is not applied.
TEST_F(KeptJournals, OnlyTheVersionsOfTheRegistersItChangesAreLookedFor) {
  write_old_files();
  load_files();
  write_bytes(kKept, disk::journal_text({{store::Register::suppliers, true, supplier(9), 0}}));
  write_bytes("kurs2.dat", "покупатель(5,\"By hand\",\"g\",\"p\",1,2,3)\r\n"_cp);
  empty_stores();
  disk::JournalApplication app = disk::prepare_kept_journal({kKept});
  EXPECT_EQ(app.fit, disk::JournalFit::exactly);
  EXPECT_EQ(supplier_numbers(), (std::vector<int>{1, 9}));
  EXPECT_EQ(store::buyer_store.size(), 1u);

  write_bytes("kurs1.dat", supplier_lines({4}));
  empty_stores();
  app = disk::prepare_kept_journal({kKept});
  EXPECT_EQ(app.fit, disk::JournalFit::version_lost);
  EXPECT_EQ(app.file, "kurs1.dat");
}

// The process killed before any one system call of --recover's work (the reading of the
// files and the journal, the save), or in the middle of a write: the next start-up finds
// the files all old with the journal kept aside still there, or all new without it.
TEST_F(KeptJournals, AKillAtAnyCallOfTheApplicationLeavesAllOldWithTheJournalOrAllNewWithout) {
  for (bool as_patch : {false, true}) {
    SCOPED_TRACE(as_patch ? "as a patch" : "exactly");
    // The journal adds a record to each register; as a patch, onto files saved since.
    auto prepare_directory = [&] {
      fs::remove_all(disk::kHistoryDirectory);
      fs::remove(kKept);
      write_old_files();
      load_files();
      write_bytes(kKept, disk::journal_text({{store::Register::suppliers, true, supplier(9), 0},
                                             {store::Register::buyers, true, store::Buyer{8, "N", "g", "p", 1, 2, 3}, 0},
                                             {store::Register::network, true, store::sup{"r", "o"}, 0},
                                             {store::Register::suppliers, false, {}, 0}}));
      if (as_patch) {
        store::append_record(store::supplier_store, supplier(4));
        ASSERT_TRUE(disk::save_register_set().saved);
      }
      empty_stores();
    };
    prepare_directory();
    const std::string old_files = read_bytes("kurs1.dat") + read_bytes("kurs2.dat") + read_bytes("web.dat");
    const std::size_t old_generations = generations();
    ASSERT_NE(disk::prepare_kept_journal({kKept}).fit, disk::JournalFit::conflict);
    ASSERT_TRUE(disk::save_kept_journal({kKept}).saved);
    const std::string new_files = read_bytes("kurs1.dat") + read_bytes("kurs2.dat") + read_bytes("web.dat");
    ASSERT_NE(new_files, old_files);

    bool completed = false;
    int old_outcomes = 0, new_outcomes = 0;
    // Under the sanitizers, where every run costs several times as much, every third call.
    for (int at = 1; !completed && at < 400; at += test_support::repeats(1, 3)) {
      // A kill in the middle of call `at` is tried where that call is a write.
      bool a_write = false;
      for (int torn = 0; torn < (a_write ? 2 : 1); ++torn) {
        SCOPED_TRACE("killed at call " + std::to_string(at) + (torn ? ", in its write" : ""));
        prepare_directory();
        const seam_test::KilledRun killed = seam_test::run_killed_at(at, torn == 1, [] {
          const disk::JournalApplication app = disk::prepare_kept_journal({kKept});
          if (app.fit != disk::JournalFit::exactly && app.fit != disk::JournalFit::as_patch) ::_exit(8);
          disk::save_kept_journal({kKept});
        });
        ASSERT_NE(killed.status, -1);
        ASSERT_NE(killed.status, 8) << "a failed read taken for a journal that does not fit";
        completed = killed.completed();
        if (torn == 0) a_write = killed.at_a_write();
        ASSERT_FALSE(disk::recover_interrupted_save());
        const std::string files = read_bytes("kurs1.dat") + read_bytes("kurs2.dat") + read_bytes("web.dat");
        const bool all_new = files == new_files;
        EXPECT_TRUE(all_new || files == old_files);
        EXPECT_EQ(fs::exists(kKept), !all_new);
        (all_new ? new_outcomes : old_outcomes)++;
        EXPECT_EQ(history_fault(), "");
        EXPECT_EQ(generations(), old_generations + (all_new ? 1 : 0));
        EXPECT_EQ(leftovers(), all_new ? "" : std::string(kKept) + " ");
      }
    }
    EXPECT_TRUE(completed);
    EXPECT_GT(old_outcomes, 10);
    EXPECT_GT(new_outcomes, 1);
  }
}

}  // namespace
}  // namespace disk_test

namespace disk_test {
namespace {

// A journal kept aside with an undo in it: its marks change nothing, the record the undo
// put back is in its place, and --journals counts only the changes of the records.
TEST_F(KeptJournals, AJournalWithAnUndoAppliesWithTheRecordPutBackInItsPlace) {
  write_old_files();
  write_bytes("kurs1.dat", supplier_lines({1, 2, 3}));
  load_files();
  std::vector<disk::JournalChange> changes(6, disk::JournalChange{store::Register::suppliers, false, {}, 0});
  changes[0].mark = undo::Mark::change;
  changes[0].label = "удаление"_cp;
  changes[1].position = 1;  // supplier 2 goes
  changes[2].mark = undo::Mark::end;
  changes[3].mark = undo::Mark::undo;
  changes[4].inserted = true;  // and comes back in its place
  changes[4].position = 1;
  changes[4].record = supplier(2);
  changes[5].mark = undo::Mark::end;
  changes.push_back({store::Register::suppliers, true, supplier(9), 0});
  const std::string text = disk::journal_text(changes);
  write_bytes(kKept, text);
  const std::optional<disk::JournalOutline> outline = disk::outline_journal(text);
  ASSERT_TRUE(outline);
  EXPECT_EQ(outline->changes, 3u);
  empty_stores();
  disk::JournalApplication app = disk::prepare_kept_journal({kKept});
  EXPECT_EQ(app.fit, disk::JournalFit::exactly);
  EXPECT_EQ(supplier_numbers(), (std::vector<int>{1, 2, 3, 9}));
  // An undo with nothing before it to undo is no journal of this program.
  changes.erase(changes.begin(), changes.begin() + 3);
  changes.erase(changes.begin() + 1);
  load_files();
  EXPECT_EQ(disk::read_journal(disk::journal_text(changes)).verdict, disk::JournalVerdict::unreadable);
}

}  // namespace
}  // namespace disk_test
