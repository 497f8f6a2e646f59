// Every crash state of the runs that change the register set, under a file system that
// keeps only what was flushed: the start-up finds all old or all new files as the commit
// record decides, a history of whole generations matching them, nothing left beside, and
// every change of the journal whose key wait was reached.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "disk/disk.h"
#include "register_set.h"
#include "support/crash_states.h"

namespace disk_test {
namespace {

class CrashStates : public RegisterSet {
 protected:
  void TearDown() override {
    disk::discard_journal();
    store::set_change_hooks({});
    RegisterSet::TearDown();
  }

  // Loads the files there are, as a start-up does, and starts the count and the journal.
  static void start_run() {
    load_files_there_are();
    disk::count_changes();
    disk::start_journal();
  }
  // A key wait: the changes so far made durable, and the recording told how many there are.
  void wait_for_key(crash_test::Recorder& recorder, std::size_t changes_so_far) {
    ASSERT_EQ(disk::sync_journal(), disk::JournalSync::done);
    recorder.mark(changes_so_far);
  }
  // The program's state of this run forgotten, its files left as they are: the process ended.
  static void end_process() {
    disk::journal_saved();
    store::set_change_hooks({});
    empty_stores();
  }

  // Records `run` from the directory as it stands and tries the start-up on every state a
  // crash during it can leave.
  void record_and_try(const std::function<void(crash_test::Recorder&)>& run, std::size_t write_limit = SIZE_MAX) {
    crash_test::Versions v;
    v.old_files = crash_test::data_files();
    v.generations_before = crash_test::generation_names();
    std::size_t states = 0;
    {
      crash_test::Recorder recorder;
      recorder.install(write_limit);
      run(recorder);
      disk::restore_system_calls();
      end_process();
      v.new_files = crash_test::data_files();
      v.generations_after = crash_test::generation_names();
      fs::path scratch = dir_.parent_path() / (dir_.filename().string() + "-states");
      fs::remove_all(scratch);
      crash_test::Tried tried = crash_test::try_every_crash_state(recorder, v, scratch);
      fs::remove_all(scratch);
      states = tried.states;
      EXPECT_EQ(tried.failed, 0u) << "of " << tried.states << " crash states:\n" << tried.first_failures;
    }
    EXPECT_GT(states, 3u);
    std::printf("%zu crash states\n", states);
  }

  // Two saves before the run: a history of two generations.
  static void save_twice() {
    write_old_files();
    for (int i = 0; i < 2; ++i) {
      start_run();
      store::append_record(store::supplier_store, store::Supplier{static_cast<std::int16_t>(20 + i), "Earlier", "g", "p", 1, 2, 3.5, 4});
      ASSERT_TRUE(disk::save_register_set().saved);
      end_process();
    }
    ASSERT_EQ(disk::list_generations().size(), 2u);
  }
  // Changes of every kind in all three registers, made durable at two key waits.
  void add_edit_delete(crash_test::Recorder& recorder, std::size_t changes_before = 0) {
    store::append_record(store::supplier_store, store::Supplier{9, "New", "g", "p", 1, 2, 3.5, 4});
    store::append_record(store::buyer_store, store::Buyer{8, "New", "g", "p", 1, 2.25, 3});
    store::append_record(store::network_store, store::sup{"r", "o"});
    wait_for_key(recorder, changes_before + 3);
    // An edit (the record goes and comes back changed) and a deletion in each register.
    store::Supplier edited = *store::supplier_store.first();
    store::remove_record(store::supplier_store, *store::supplier_store.first());
    edited.firm = "Edited";
    store::append_record(store::supplier_store, edited);
    store::remove_record(store::buyer_store, *store::buyer_store.first());
    store::remove_record(store::network_store, *store::network_store.first());
    wait_for_key(recorder, changes_before + 7);
  }
};

TEST_F(CrashStates, TheFirstSave) {
  record_and_try([&](crash_test::Recorder& recorder) {
    start_run();
    store::append_record(store::supplier_store, store::Supplier{1, "First", "g", "p", 1, 2, 3.5, 4});
    store::append_record(store::network_store, store::sup{"производитель"_cp, "p"});
    wait_for_key(recorder, 2);
    ASSERT_TRUE(disk::save_register_set().saved);
  });
}

TEST_F(CrashStates, ASaveAfterAddsEditsAndDeletesInAllThreeFiles) {
  save_twice();
  record_and_try([&](crash_test::Recorder& recorder) {
    start_run();
    add_edit_delete(recorder);
    ASSERT_TRUE(disk::save_register_set().saved);
  });
}

TEST_F(CrashStates, ARunCutWithOnlyItsJournal) {
  write_old_files();
  record_and_try([&](crash_test::Recorder& recorder) {
    start_run();
    add_edit_delete(recorder);
  });
}

TEST_F(CrashStates, TheNextStartReplayingTheJournalAndSaving) {
  save_twice();
  crash_test::Recorder unrecorded;  // (a run before the one recorded)
  start_run();
  add_edit_delete(unrecorded);
  end_process();
  record_and_try([&](crash_test::Recorder& recorder) {
    recorder.mark(7);
    ASSERT_FALSE(disk::recover_interrupted_save());
    start_run();
    store::set_change_hooks({});
    ASSERT_EQ(disk::find_journal(), disk::FoundJournal::changes);
    disk::replay_journal();
    disk::start_journal();
    store::append_record(store::buyer_store, store::Buyer{30, "After", "g", "p", 1, 2.25, 3});
    wait_for_key(recorder, 8);
    ASSERT_TRUE(disk::save_register_set().saved);
  });
}

TEST_F(CrashStates, ARestoreOfAGeneration) {
  save_twice();
  record_and_try([&](crash_test::Recorder&) {
    std::vector<disk::Generation> generations = disk::list_generations();
    ASSERT_EQ(generations.size(), 2u);
    ASSERT_TRUE(disk::restore_generation(generations[1]).saved);
  });
}

TEST_F(CrashStates, ALargeSaveInManyWrites) {
  write_old_files();
  record_and_try(
      [&](crash_test::Recorder& recorder) {
        start_run();
        for (int i = 0; i < 3000; ++i) {
          store::append_record(store::supplier_store, store::Supplier{static_cast<std::int16_t>(i), "Firm", "Goods", "Producer", 1, 2, 3.5, 4});
        }
        wait_for_key(recorder, 3000);
        ASSERT_TRUE(disk::save_register_set().saved);
      },
      16 << 10);
}

// The older generations compacted into differences, at every crash state: the data files
// untouched, every generation listed coming back byte for byte, nothing left inside one.
TEST_F(CrashStates, ACompactionOfTheOlderGenerations) {
  write_old_files();
  for (int i = 0; i < 3; ++i) {
    start_run();
    for (int n = 0; n < (i == 0 ? 60 : 2); ++n) {
      store::append_record(store::supplier_store, store::Supplier{static_cast<std::int16_t>(100 * i + n), "Firm", "g", "p", 1, 2, 3.5, 4});
      store::append_record(store::network_store, store::sup{"r" + std::to_string(100 * i + n), "o"});
    }
    ASSERT_TRUE(disk::save_register_set().saved);
    end_process();
  }
  ASSERT_EQ(disk::list_generations().size(), 3u);
  record_and_try([&](crash_test::Recorder&) { EXPECT_EQ(disk::compact_history(), 2u); });
  std::vector<disk::Generation> generations = disk::list_generations();
  EXPECT_TRUE(generations[1].held[0].as_differences);
  EXPECT_TRUE(generations[1].held[2].as_differences);
}

TEST_F(CrashStates, ASaveThatPrunesTheHistory) {
  save_twice();
  record_and_try([&](crash_test::Recorder& recorder) {
    start_run();
    add_edit_delete(recorder);
    ASSERT_TRUE(disk::save_register_set().saved);
    ASSERT_EQ(disk::prune_history(1), 2u);
  });
}

}  // namespace
}  // namespace disk_test
