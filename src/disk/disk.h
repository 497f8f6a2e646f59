// The register set on disk: the three data files of the current directory and the files
// the system keeps beside them.
//
//  - The data directory is locked (flock on the directory itself) for the whole run, so
//    that two programs never work on one register set. The lock goes with the process.
//  - The three files are saved as one unit: three temporaries written and flushed, a
//    commit record naming them and their hashes flushed (tarvel.commit), the renames and
//    the directory flushed, the commit record removed. A start-up completes a save whose
//    commit record is whole and rolls back one whose record is not, so that the files
//    are always all three old or all three new.
//  - A data file changed on disk since it was loaded is kept aside under a dated name
//    before the save replaces it.
//
//  - While the program runs, every change of the three persistent stores is written to a
//    journal beside the data files (tarvel.journal), made durable as one group before
//    every wait for a key. A start-up that finds one for the files it loaded offers to
//    bring the changes back.
//
// Every system call that changes the disk goes through one seam (SystemCalls), through
// which tests make any of them fail. Texts are CP866.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace disk {

// ---- The seam ----

struct SystemCalls {
  std::function<int(const char* path, int flags, mode_t mode)> open;
  std::function<ssize_t(int fd, const void* data, size_t size)> write;
  std::function<int(int fd)> fsync;
  std::function<int(const char* from, const char* to)> rename;
  std::function<int(const char* path)> unlink;
  std::function<int(const char* from, const char* to)> link;
  std::function<int(int fd, int operation)> flock;
};

// The calls in use. Tests replace some; restore_system_calls puts the real ones back.
SystemCalls& system_calls();
void restore_system_calls();

// ---- The lock ----

struct LockRefusal {
  std::string directory;  // the data directory, as an absolute path
  bool busy = false;      // another running program holds it
  long holder = 0;        // that program's process id; 0 when it cannot be told
  std::string reason;     // when not busy: why the lock could not be taken (UTF-8)
};

// Takes the exclusive lock of the data directory for the rest of the run. Nothing when
// it is taken; the refusal otherwise.
std::optional<LockRefusal> lock_data_directory();
// Releases it (for tests that run several programs in one process).
void unlock_data_directory();
// The message for standard error (UTF-8).
std::string refusal_message(const LockRefusal& refusal);

// ---- Start-up ----

// Completes or rolls back a save that an earlier run left unfinished. Runs before the
// files are loaded. A problem that leaves the files mixed is described (CP866).
std::optional<std::string> recover_interrupted_save();

// ---- The save ----

struct KeptAside {
  std::string file;   // the data file
  std::string aside;  // the name its version on disk was kept under
};

struct SaveResult {
  bool saved = false;
  std::string file;    // when not saved: the file at fault
  std::string reason;  // and the system's reason
  std::vector<KeptAside> kept_aside;
};

// Writes the three persistent stores to their files as one unit. A failure leaves every
// data file as it was and no temporary behind; the stores are untouched either way.
SaveResult save_register_set();

// ---- The journal of unsaved changes ----

inline constexpr const char* kJournal = "tarvel.journal";

// From now on every change of the persistent stores goes into the journal; the journal
// file is created at the first change.
void start_journal();

enum class JournalSync {
  done,        // the changes so far are on the disk (or there were none)
  failed_now,  // the journal could not be written; from now on it is not kept
  not_kept,    // it failed earlier
};
// Makes the changes since the last call durable, as one group replayed whole or not at
// all. Called before every wait for a key.
JournalSync sync_journal();
// Why the journal could not be written (CP866).
const std::string& journal_failure();

enum class FoundJournal {
  none,       // no journal, or one without a single whole change (removed)
  changes,    // unsaved changes of the files just loaded
  foreign,    // a journal of other files (they changed since)
  unreadable  // a journal that cannot be read
};
// Start-up, after the files were loaded: looks for the journal of an earlier run.
FoundJournal find_journal();
// Replays the journal found onto the stores, which become exactly what they were at its
// last change; the journal goes on from there.
void replay_journal();
// Keeps the journal found aside under a dated name, which it gives ("" when it could not).
std::string keep_journal_aside();
// The run ends without saving, as the operator chose: the journal goes.
void discard_journal();

}  // namespace disk
