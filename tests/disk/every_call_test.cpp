// A whole run and its save, and the next start-up, with one call of the seam failing, each
// call in turn: whatever fails, nothing crashes, a failure is never told as a save, the data
// files are all old or all new, a save told done is on the disk, the journal holds the
// changes of a save that did not complete, and a start-up without failures loads
// consistent files.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "disk/disk.h"
#include "disk/journal.h"
#include "register_set.h"
#include "store/datafile_parse.h"
#include "store/store.h"

namespace disk_test {
namespace {

class EveryCall : public RegisterSet {
 protected:
  void TearDown() override {
    disk::restore_system_calls();
    disk::discard_journal();
    store::set_change_hooks({});
    RegisterSet::TearDown();
  }

  // The three old files in a directory that holds nothing else.
  static void begin_afresh() {
    disk::discard_journal();
    store::set_change_hooks({});
    for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    write_old_files();
  }

  // What one run, with its failures, told the operator.
  struct Told {
    std::string stopped;       // a start-up that ended the run: why
    bool edited = false;          // the operator's changes were made
    bool journal_failed = false;  // a key wait said the journal is not kept
    bool history_failed = false;  // a save said the version it replaced is not kept
    bool first_saved = false, second_saved = false;
    std::string save_failure;  // a save that failed: its file and reason
    std::string problem;       // what went wrong that must not
  };

  // A start-up as the program's: an unfinished save put right, the files read as one save's,
  // the journal of an earlier run looked for (brought back when it holds changes, kept
  // aside otherwise). False when the run ends there.
  static bool start_up(Told& told) {
    empty_stores();
    if (auto problem = disk::recover_interrupted_save()) {
      told.stopped = "recovery: " + *problem;
      return false;
    }
    disk::SetRead read = disk::read_register_set();
    if (!read.settled) {
      told.stopped = "unsettled";
      return false;
    }
    for (std::size_t i = 0; i < read.loads.size(); ++i) {
      if (read.loads[i].fault) {
        told.stopped = "load: " + read.loads[i].fault->reason;
        return false;
      }
      store::loaded_files[i] = read.loads[i].id;
    }
    disk::count_changes();
    const disk::FoundJournal found = disk::find_journal();
    if (found == disk::FoundJournal::changes) {
      disk::replay_journal();
    } else if (found != disk::FoundJournal::none) {
      disk::keep_journal_aside();
    }
    disk::start_journal();
    return true;
  }

  // The process ends: its state goes, its files stay as they are.
  static void end_process() {
    disk::journal_saved();
    store::set_change_hooks({});
    empty_stores();
  }

  static void record_save(const disk::SaveResult& result, bool& saved, Told& told) {
    saved = result.saved;
    told.history_failed = told.history_failed || !result.history_failure.empty();
    if (result.saved) {
      // Told done: the new files are on the disk, whatever failed after.
      if (!files_new()) told.problem += "a save told done left other files; ";
    } else {
      if (result.file.empty() || result.reason.empty()) told.problem += "a failed save without its reason; ";
      told.save_failure += result.file + ": " + result.reason + "; ";
    }
  }

  // Edits of every kind in the three registers, a key wait, a save; the process ends; the
  // next start-up, and a save of what it brought back.
  static Told run() {
    Told told;
    if (!start_up(told)) return told;
    // Records added, and one added and deleted again.
    store::append_record(store::supplier_store, store::Supplier{9, "New", "g", "p", 1, 2, 3.5, 4});
    store::append_record(store::buyer_store, store::Buyer{8, "New", "g", "p", 1, 2.25, 3});
    store::append_record(store::network_store, store::sup{"gone", "o"});
    store::remove_record(store::network_store, *store::network_store.last());
    store::append_record(store::network_store, store::sup{"r", "o"});
    told.edited = true;
    told.journal_failed = disk::sync_journal() != disk::JournalSync::done;
    record_save(disk::save_register_set(), told.first_saved, told);
    end_process();
    if (!start_up(told)) return told;
    if (!told.first_saved) record_save(disk::save_register_set(), told.second_saved, told);
    end_process();
    return told;
  }

  // The start-up without failures after the run: what is wrong with what it finds.
  static std::string check_after(const Told& told) {
    std::string problem = told.problem;
    if (auto p = disk::recover_interrupted_save()) return problem + "the clean start-up: " + *p;
    const bool old_files = files_old(), new_files = files_new();
    if (!old_files && !new_files) return problem + "the data files are mixed";
    if ((told.first_saved || told.second_saved) && !new_files) problem += "a save told done is lost; ";
    disk::SetRead read = disk::read_register_set();
    if (!read.settled) problem += "the files do not settle; ";
    for (const store::StoreLoad& load : read.loads) {
      if (load.fault) problem += "a file cannot be loaded: " + load.fault->reason + "; ";
      else if (!load.id.present) problem += "a data file is gone; ";
    }
    if (std::string h = history_fault(); !h.empty()) problem += "history: " + h + "; ";
    for (std::size_t i = 0; i < read.loads.size(); ++i) store::loaded_files[i] = read.loads[i].id;
    // The changes of a save that did not complete are in the journal, or in one kept aside.
    const disk::FoundJournal found = disk::find_journal();
    const bool kept_aside = !disk::list_kept_journals().empty();
    if (old_files && told.edited && !told.journal_failed && found != disk::FoundJournal::changes && !kept_aside) {
      problem += "the unsaved changes are lost; ";
    }
    if (old_files && found == disk::FoundJournal::changes) {
      disk::replay_journal();
      if (store::store_text(store::supplier_store) != new_suppliers() ||
          store::store_text(store::buyer_store) != new_buyers() ||
          store::store_text(store::network_store) != new_network()) {
        problem += "the journal brings back other changes; ";
      }
    }
    if (new_files && found == disk::FoundJournal::changes) problem += "the saved changes are offered again; ";
    disk::discard_journal();
    store::set_change_hooks({});
    return problem;
  }
};

TEST_F(EveryCall, AnyOneCallOfARunAndItsSaveFailing) {
  seam_test::walk_every_call(begin_afresh, run, [](const Told& told, const CallTrap& trap) {
    if (trap.at == 0 && !told.first_saved) return "the save failed: " + told.stopped + told.save_failure;
    std::string problem = check_after(told);
    // A write that fails is always told: every write of the run keeps something.
    const bool failure_told = !told.stopped.empty() || told.journal_failed || !told.first_saved || told.history_failed;
    if (trap.failed != nullptr && std::string(trap.failed) == "write" && !failure_told) {
      problem += "the failed write is untold; ";
    }
    if (problem.empty()) return problem;
    return problem + (told.stopped.empty() ? "" : " [stopped: " + told.stopped + "]") +
           (told.save_failure.empty() ? "" : " [save: " + told.save_failure + "]");
  }, 50);
}

}  // namespace
}  // namespace disk_test
