// The history as the save makes it: the counting of the run's changes, and a generation
// made inside the save's unit. Only src/disk includes this header.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "disk/disk.h"
#include "disk/files.h"
#include "store/datafile.h"

namespace disk {

// ---- The changes counted since the files were loaded or saved ----

// The records added and removed for file i since the baseline, when the count can be
// trusted for the version on disk `on_disk`; nothing otherwise (the caller counts from
// the files).
struct Counted {
  std::uint64_t added = 0, removed = 0, records_before = 0;
};
std::optional<Counted> counted_changes(std::size_t file, const store::FileIdentity& on_disk);
// The save has written these files: they are the baseline from now on.
void count_from_saved(const std::array<store::FileIdentity, 3>& written,
                      const std::array<std::uint64_t, 3>& records);
// The hooks of the journal, and the journal's replay, tell the count too.
void count_appended(store::Register reg, const std::string& line);
void count_removed(store::Register reg, const std::string& line);

// ---- A generation made by a save ----

struct NewGeneration {
  std::string staging;  // where it is made: tarvel.history/NAME.tarvel-RUN.tmp
  std::string final;    // the name it takes with the save's renames
};

// Whether a save that replaces the version `kept` by `written` keeps a generation: none
// when `kept` has no file, is the version of the newest generation, or is `written`
// again (a missing file written empty counts as the same); `unusable` when the history
// directory cannot be used, with the reason (CP866). For `make` the history directory
// is there.
enum class GenerationPlan { none, make, unusable };
GenerationPlan plan_generation(const Version& kept, const Version& written, std::string& reason);

// The version on disk is kept as a new generation, made under its staging name and
// flushed: hard links to `paths` (a copy where a link cannot be made; a file not
// `present` is left out; a file the newest generation holds with the same bytes shares
// its copy) and the summary. The reason (CP866) when it cannot be made; nothing of it
// is left then.
std::optional<std::string> make_generation(const std::array<std::string, 3>& paths,
                                           const Version& kept, const Version& written,
                                           const std::array<std::uint64_t, 3>& added,
                                           const std::array<std::uint64_t, 3>& removed,
                                           const std::array<Generation::Stamp, 3>& stamps,
                                           NewGeneration& made);

// Gives a generation made under its staging name the name it takes. When it cannot take
// it, the staged copy is dropped (it is a copy of what the history may lose, and never
// stands in the way of the data files) and the reason given (CP866).
std::optional<std::string> place_generation(const std::string& staging, const std::string& final);
// Removes a generation's directory, staged or named, and what it holds.
void remove_generation(const std::string& dir);
// The reason for a failure of the history (CP866).
std::string history_reason(int error);

// The history's own short lock, the flock of its directory: a save holds it while it makes
// and places a generation, a prune while it removes generations, so that a prune may run
// beside a working program. Waits for it; nothing is held when there is no history.
class HistoryLock {
 public:
  HistoryLock();
  ~HistoryLock();
  HistoryLock(const HistoryLock&) = delete;
  HistoryLock& operator=(const HistoryLock&) = delete;

 private:
  int fd_ = -1;
};

// ---- The summary of a generation ----

// Its text: the version kept and the version written, file by file, the stamps of the
// files written where known, and a check.
std::string summary_text(const Version& kept, const Version& written,
                         const std::array<std::uint64_t, 3>& added,
                         const std::array<std::uint64_t, 3>& removed,
                         const std::array<Generation::Stamp, 3>& stamps = {});
// The generation `name` as its summary tells it; nothing when the text is not a whole
// summary of this program.
std::optional<Generation> parse_summary(const std::string& name, std::string_view text);

// Removes what an interrupted save, prune or compaction left in the history: generations
// under their staging names, those being removed, and differences being written.
void remove_history_leftovers();

}  // namespace disk
