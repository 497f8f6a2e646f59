// The register set on disk: the three data files of the current directory and the files
// the system keeps beside them.
//
//  - The data directory is locked (flock on the directory itself) for the whole run, so
//    that two programs never work on one register set. The lock goes with the process.
//  - The three files are saved as one unit, in this order of durable steps, each on the
//    disk (its data by its file's flush, a name by its directory's) before the next one
//    relies on it:
//      1. the three temporaries are written beside their files and flushed;
//      2. each data file changed on disk since it was loaded is kept aside (a hard link,
//         its directory flushed), and the version on disk is made a generation of the
//         history under a staging name: its files, its summary, its directory and the
//         history's flushed;
//      3. the directories of the temporaries (the data directory, where the history's own
//         name is too) are flushed: every name the commit record names is on the disk;
//      4. the commit record naming the temporaries, their sizes and hashes, the journal
//         and the generation (tarvel.commit) is written and flushed, and its directory
//         flushed: from here on the save is decided;
//      5. the generation takes its name, the temporaries are renamed over the data files,
//         and the directories flushed;
//      6. the journal of the run, named in the commit record, is removed, its directory
//         flushed;
//      7. the commit record is removed and its directory flushed;
//      8. the oldest generations beyond those kept are removed, each renamed out of the
//         history and that flushed before its files go; then the oldest journals kept
//         aside beyond those kept.
//    A start-up that finds a whole commit record completes steps 5 to 7 when every file
//    the record names is there with the bytes it records, and rolls the save back (the
//    journal kept) when one is not; a torn record is no decision and is removed with the
//    temporaries and the staged generation. So the files are always all three old or all
//    three new, and no change whose journal group reached the disk is lost.
//  - A data file changed on disk since it was loaded is kept aside under a dated name
//    before the save replaces it.
//  - Every save keeps the version it replaces as a generation of the history
//    (tarvel.history/DATE_TIME/): hard links to the three files and a summary of their
//    records, made inside the save's unit and named in its commit record.
//
//  - While the program runs, every change of the three persistent stores is written to a
//    journal beside the data files (tarvel.journal), made durable as one group before
//    every wait for a key. A start-up that finds one for the files it loaded offers to
//    bring the changes back.
//
//  - Whatever reads the registers (start-up, the read-only program, the shell tools) reads
//    one save's three files, without the lock and without changing anything on disk: a
//    save that runs meanwhile is read as its commit record decides, or waited for.
//
// Every system call the program makes on the register set goes through one seam
// (SystemCalls), through which tests make any of them fail: on the three data files and
// their temporaries, the files kept aside, the commit record, the journal and the kept
// journals, the history (its generations, summaries, differences and listings) and the
// locks of the data directory and of the history; every open, read, look (stat, lstat,
// fstat, access, the links' resolving), write, flush, close, change of permissions or
// time, rename, link, removal and listing, also those of the tools that read the
// registers, their history and their kept journals. A look or a read that fails is never
// taken for a file that is not there. These stay direct, being no part of the register
// set: the terminal; the CSV file an operator names for --import and --export (and the
// standard input and output); /proc/locks and the working directory's name, read only
// for the message of a lock refused; and the sample directory --demo writes. The store
// opens no file: it loads what the reads it is given bring.
// Texts are CP866.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/datafile.h"

namespace disk {

// ---- The seam ----

struct SystemCalls {
  std::function<int(const char* path, int flags, mode_t mode)> open;
  std::function<int(int fd)> close;  // fails a written file whose last bytes could not be stored
  std::function<ssize_t(int fd, void* data, size_t size)> read;
  std::function<off_t(int fd, off_t offset, int whence)> lseek;
  std::function<int(int fd, struct stat* st)> fstat;
  std::function<int(const char* path, struct stat* st)> stat;   // following links
  std::function<int(const char* path, struct stat* st)> lstat;  // a link itself
  std::function<ssize_t(const char* path, char* into, size_t size)> readlink;
  std::function<char*(const char* path, char* resolved)> realpath;  // into PATH_MAX bytes
  std::function<int(const char* path, int mode)> access;
  std::function<ssize_t(int fd, const void* data, size_t size)> write;
  std::function<int(int fd)> fsync;
  std::function<int(int fd, mode_t mode)> fchmod;
  std::function<int(const char* from, const char* to)> rename;
  std::function<int(const char* path)> unlink;
  std::function<int(const char* from, const char* to)> link;
  std::function<int(int fd, int operation)> flock;
  std::function<int(const char* path, mode_t mode)> mkdir;
  std::function<int(const char* path)> rmdir;
  std::function<int(int fd, off_t size)> ftruncate;
  std::function<int(int fd, const struct timespec times[2])> futimens;  // a compacted file keeps its time
  // The listings: the history's, its generations', the temporaries' and the kept journals'.
  // readdir gives nullptr at the end, and with errno set when the listing fails.
  std::function<DIR*(const char* path)> opendir;
  std::function<dirent*(DIR* dir)> readdir;
  std::function<int(DIR* dir)> closedir;
};

// The calls in use. Tests replace some; restore_system_calls puts the real ones back.
SystemCalls& system_calls();
void restore_system_calls();

// What the file at `path` is now (symbolic links followed), looked at and read through the
// seam, its hash only when `with_hash`: present is false when it is missing or cannot be
// read. `failure`, when given, gets the errno of a file that is there but could not be
// opened or read (0 otherwise).
store::FileIdentity identify_file(const std::string& path, bool with_hash, int* failure = nullptr);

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
// The message for standard error (UTF-8). It tells of the read-only program where that
// helps (`looking_helps`); a tool that changes the files is told to wait instead.
std::string refusal_message(const LockRefusal& refusal, bool looking_helps = true);

// ---- Reading one save's files ----

// How long a reader waits for files that keep changing.
inline constexpr std::chrono::milliseconds kReadPatience{3000};

// What the reading of the register set found, each file in the order of the data files.
struct SetRead {
  bool settled = false;  // false: the files kept changing for the whole patience
  std::array<store::StoreLoad, 3> loads;   // the identity (hash included) or the fault
  std::array<store::FileCheck, 3> checks;  // of check_register_set
  std::array<std::string, 3> bytes;        // of read_register_bytes ("" for a missing file)
};

// Fills the persistent stores of the `wanted` data files (the others stay as they are)
// from the files of one save, without the lock and changing nothing on disk: a save
// that runs meanwhile is read as its commit record decides, or waited for and the files
// read again, until `patience` runs out. A missing file leaves its store empty; a file
// with a fault, too. Every reader of the registers reads through this.
SetRead read_register_set(std::array<bool, 3> wanted = {true, true, true},
                          std::chrono::milliseconds patience = kReadPatience);
// The same reading for --check: every fault and warning of the three files, nothing kept.
SetRead check_register_set(std::chrono::milliseconds patience = kReadPatience);
// The same reading for the tools that compare files byte for byte or line for line (the
// history's): the bytes of each file, nothing loaded.
SetRead read_register_bytes(std::chrono::milliseconds patience = kReadPatience);
// Why a reading that did not settle failed (CP866).
std::string unsettled_reason();

// Whom the registers are loaded for: the program that works on them, or one that only
// looks (the read-only program beside it).
enum class Access { work, view_only };

// Start-up: fills the three persistent stores as read_register_set does, with the
// missing-file window or the loaded line in the main window ("*Базы загружены*", or for
// viewing only that they are open for viewing only), and records loaded_files. Files
// that keep changing end the run with fault 2002; a file that cannot be loaded with its
// fault.
void load_all_stores(Access access = Access::work);

// The read-only program: whether the files or the commit record are no longer what the
// last reading found (a save of the working program since).
bool saved_since_read();
// Loads the stores again as start-up does, without a window; true when what was loaded
// differs from what the stores held.
bool reload_register_set();

// ---- Start-up ----

// Completes or rolls back a save that an earlier run left unfinished. Runs before the
// files are loaded. A decided save is completed only when every file its commit record
// names is there with the bytes it records (still under its temporary's name, or already
// under its own); otherwise it is rolled back and the run's journal stays. A problem that
// leaves the files mixed is described (CP866). The history never stops the data files:
// a generation that cannot be put right is dropped, and `history_problem` (when given)
// says why (CP866; "" when the history is sound).
std::optional<std::string> recover_interrupted_save(std::string* history_problem = nullptr);

// ---- The save ----

struct KeptAside {
  std::string file;   // the data file
  std::string aside;  // the name its version on disk was kept under
};

struct SaveResult {
  bool saved = false;
  std::string file;    // when not saved: the file at fault
  std::string reason;  // and the system's reason
  bool no_room = false;  // when not saved: for want of room on the disk
  // When not saved: the save was decided (its commit record is on the disk) and stopped
  // after, so the data files may be old or new in part until the next save or start-up
  // completes it.
  bool decided = false;
  std::vector<KeptAside> kept_aside;
  std::string generation;       // the generation the replaced version was kept as, if any
  std::string history_failure;  // why the replaced version could not be kept ("" when it was)
};

// Writes the three persistent stores to their files as one unit, keeping the version it
// replaces as a generation of the history. A failure leaves every data file as it was
// and no temporary behind; the stores are untouched either way. A history that cannot be
// used fails nothing: the save goes on without keeping the version and says why.
SaveResult save_register_set();

// From now on the changes of the three persistent stores are counted against the files
// just loaded, so that a save tells the history what it added and removed without
// reading the files again. Called right after loading; the journal's hooks and its
// replay go on counting.
void count_changes();

// ---- The history of saved versions ----

inline constexpr const char* kHistoryDirectory = "tarvel.history";
inline constexpr std::size_t kGenerationsKept = 100;

// One data file of a version: whether it was there, its size, hash and records.
struct VersionFile {
  bool present = false;
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
  std::uint64_t records = 0;
  bool same_bytes(const VersionFile& o) const {
    return present == o.present && (!present || (size == o.size && hash == o.hash));
  }
};
using Version = std::array<VersionFile, 3>;  // in the order of store::kDataFiles

inline constexpr const char* kGenerationSummary = "tarvel.summary";

// Whether a generation's summary could be read: a generation without a whole one is
// still a generation (it takes its place in the listing, the prune and the count of those
// kept), but only its name and the files its directory holds are known of it.
enum class Summary { whole, missing, unreadable };

// A data file as a generation's directory holds it, by a look at it (nothing read).
struct HeldFile {
  bool present = false;
  bool as_differences = false;  // held as its differences from the next newer generation's
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;  // when the version's file was written
};

// A generation as its summary tells it, without reading its files.
struct Generation {
  std::string name;  // its directory in the history: "YYYY-MM-DD_HH-MM-SS", "-N" when taken
  Summary summary = Summary::whole;  // kept, written, added and removed only when whole
  Version kept;      // the version it holds
  Version written;   // the version the save that kept it wrote
  std::array<std::uint64_t, 3> added{}, removed{};  // records of `written` against `kept`
  std::array<HeldFile, 3> held{};  // what its directory holds
  // Where the summary tells them: the files the save wrote as it left them (their inode and
  // modification time), so that a look tells whether the data files are still those.
  struct Stamp {
    bool known = false;
    std::uint64_t device = 0, inode = 0;
    std::int64_t mtime_ns = 0;
  };
  std::array<Stamp, 3> written_stamp{};
};

// The generations there are, newest first, those whose summary cannot be read among them.
// Nothing when there is no history, and nothing when it cannot be listed whole: then
// `failure`, when given, gets the errno (0 otherwise), so that a history that cannot be
// read is not told empty. The prune and the save's count of those kept go by this same
// list.
std::vector<Generation> list_generations(int* failure = nullptr);
// The path of a generation's copy of data file `file` (0..2), where it keeps the file
// whole (the newest generation always does; older ones may hold only its differences from
// the next newer one, at generation_differences).
std::string generation_file(const Generation& g, std::size_t file);
std::string generation_differences(const Generation& g, std::size_t file);
// The bytes of a generation's version of data file `file`, brought back byte for byte
// from its copy or its differences and checked against the hash of its summary; "" for a
// file the version lacked; nothing when it cannot be brought back. `listing` is that of
// list_generations() (read afresh when not given).
std::optional<std::string> generation_bytes(const Generation& g, std::size_t file,
                                            const std::vector<Generation>* listing = nullptr);
// The data files as a look tells them: `written` of the newest generation `newest` for
// each file whose stamp there says it is still the file that save wrote; nothing when a
// file cannot be told so (its bytes must be read).
std::optional<Version> written_by_look(const Generation& newest);
// Keeps every generation but the newest with each file it holds whole as its differences
// from the next newer generation's version, where they are smaller; how many files were
// compacted. Under the history's lock; nothing while a save is unfinished. With a
// `budget`, no file is begun once it is spent (the rest is left to the next compaction,
// which goes on from there).
std::size_t compact_history(std::optional<std::chrono::milliseconds> budget = std::nullopt);
// The history is compacted as the process exits (step 9 of the save). The working
// program asks for it after a save of its run that made a generation; a tool leaves that
// to it and to --prune-history, so that no tool waits for it.
void compact_history_at_exit();
// The date and time the generation's version was replaced: its name, "YYYY-MM-DD HH:MM:SS".
std::string generation_time(const Generation& g);
// The date and time its version was saved: the newest modification time of the files it
// holds (local time, as the names), "" when it holds none.
std::string saved_time(const Generation& g);
// Nothing when the generation's files are those its whole summary names; otherwise the
// data file at fault (missing or changed). Without `read_files` only what a look tells
// (a file missing or of another size), so that a listing reads no data.
std::optional<std::string> damaged_file(const Generation& g, bool read_files = true);

// The text the history compares a record line (without its line end) by: the line the
// program writes for the record it reads there (339.0 as 339, nothing after the ")"), for
// the record its keyword names; the line's own bytes when it is no record. A text made is
// kept in `room`, which the view may point into.
std::string_view record_text(std::string_view line, std::string& room);

// The records added to and removed from `older` to give `newer`, counted from the files'
// lines by their record_text, as a multiset: a file a save wrote counts as the run that
// made it counted its records. Nothing when one cannot be read.
struct Differences {
  std::uint64_t added = 0, removed = 0, records_older = 0, records_newer = 0;
};
// Whose lines a file holds: any program's, or this one's, whose lines are their
// record_text already and are not read again for it.
enum class LinesOf { anyone, this_program };
// The files are read a block at a time, keeping 16 bytes a line; only the lines no line
// of the same bytes matches are read a second time, as records.
std::optional<Differences> count_differences(const std::string& older, const std::string& newer,
                                             LinesOf newer_lines = LinesOf::anyone);
// The same for two versions at hand.
Differences count_differences_of(std::string_view older, std::string_view newer);

// Makes the generation's files the data files, as a save does: the version replaced is
// kept as a generation first. The generation's files are copied byte for byte.
SaveResult restore_generation(const Generation& g);

// Removes the generations beyond the newest `keep` of list_generations(); how many went.
std::size_t prune_history(std::size_t keep);

// The bytes on the disk that only the history holds: what removing every generation would
// free (a version still held by a data file or a file kept aside frees nothing).
std::uint64_t history_room();
// Removes the oldest generation; false when there is none or it cannot be removed.
bool remove_oldest_generation();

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

// ---- Journals kept aside ----
//
// A run that ends without saving keeps its journal aside, as a declined recovery does:
// tarvel.journal.DATE beside the data files. Such a journal can be applied later, as one
// save: onto the very files it was written for exactly, as the start-up's Д replays it;
// onto files changed since as a patch of records, whose removed records are found by
// replaying it onto the version it was written for (the data files, or a generation of
// the history keeping it).

inline constexpr std::size_t kJournalsKept = 20;

// What became of the run's journal when the operator declined to save.
struct KeptRun {
  std::string aside;           // the name it is kept under; "" when the run wrote none
  bool left_in_place = false;  // it could not be kept aside and stays as tarvel.journal
  bool whole = true;           // false: it stopped being written during the run
  std::string failure;         // then why (CP866)
};
// The save was declined: the changes so far go into the journal, which is kept aside.
KeptRun keep_run_journal_aside();

struct KeptJournal {
  std::string name;  // "tarvel.journal.YYYY-MM-DD_HH-MM-SS", "-N" when taken
};
// The journals kept aside, newest first.
std::vector<KeptJournal> list_kept_journals();
// The date and time of a kept journal's name, "YYYY-MM-DD HH:MM:SS".
std::string kept_journal_time(const KeptJournal& j);
// Removes the oldest journals kept aside beyond the newest `keep`; how many went.
std::size_t prune_kept_journals(std::size_t keep);

enum class JournalFit {
  exactly,        // the files are those it was written for: it replays exactly
  as_patch,       // the files changed since; every record it removed is still there
  conflict,       // the files changed since and lack records it removed
  version_lost,   // the version it was written for is neither the files nor in the history
  unreadable,     // it is no journal, or its changes do not fit that version
  files_unusable  // the current data files cannot be read
};
struct JournalApplication {
  JournalFit fit = JournalFit::unreadable;
  std::size_t changes = 0;                       // the journal's changes (records appended or removed)
  std::array<std::uint64_t, 3> added{}, removed{};  // records, per data file, as applied
  struct Conflict {
    std::string file;  // the data file
    std::string line;  // the record it lacks, as its line (CP866)
  };
  std::vector<Conflict> conflicts;               // one per record missing
  std::string file;    // version_lost: the data file whose version was not found
  std::string reason;  // files_unusable: why (CP866)
};
// Works out what the journal does to the data files as they are now. When it fits
// (exactly or as a patch), the three persistent stores hold the result and
// store::loaded_files the files as read, ready for save_kept_journal.
JournalApplication prepare_kept_journal(const KeptJournal& j);
// Saves the stores prepare_kept_journal made, as one save keeping the replaced version in
// the history; the journal goes inside the save's commit.
SaveResult save_kept_journal(const KeptJournal& j);

}  // namespace disk
