// The journal of the run's changes: as the save sees it, and its reader on its own (for
// the tests and the fuzzer). Only src/disk and its tests include this header.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "store/datafile.h"
#include "store/store.h"
#include "undo/undo.h"

namespace disk {

// One change read back, its record parsed: an append, a removal, or a record put back
// at `position` (an undo or redo); or a mark of the undo's grouping, which changes no
// store.
struct JournalChange {
  store::Register reg;
  bool append;  // else a removal, unless `inserted` or `mark`
  std::variant<store::Supplier, store::Buyer, store::sup> record;
  std::uint64_t position = 0;
  bool inserted = false;
  // Where a record put back stood in its store's index chains (RecordStore::ChainHints).
  std::array<std::uint64_t, 2> hints{UINT64_MAX, UINT64_MAX};
  std::optional<undo::Mark> mark{};
  std::string label{};  // of a change's mark
};

enum class JournalVerdict { changes, foreign, unreadable };
struct JournalRead {
  JournalVerdict verdict = JournalVerdict::unreadable;
  std::vector<JournalChange> changes;  // of every whole group, in order
  std::size_t end = 0;                 // where the last whole group ends
};

// Reads the bytes of a journal written for the files as loaded (store::loaded_files)
// and for stores of the sizes they have now.
JournalRead read_journal(std::string_view bytes);
// Whether the bytes are a journal cut right after it was made: empty, or its header alone
// or in part. No change can be in it; a start-up removes it without a word.
bool holds_no_change(std::string_view bytes);
// Applies the changes to the three persistent stores, telling no one but the undo of the
// run (its marks, and the stores' step hooks), which builds its stacks again.
void apply_journal(std::vector<JournalChange>& changes);
// The journal a run writes for these changes: the header of the files as loaded, then
// the changes as one group.
std::string journal_text(const std::vector<JournalChange>& changes);

// What a journal's bytes tell without the files it was written for: the data files it
// is bound to (present, size and hash of each as loaded) and how many changes its whole
// groups hold. Nothing when it is not a journal of this system or a whole group of it
// holds something that is no change.
struct JournalOutline {
  std::array<store::FileIdentity, 3> bound;
  std::size_t changes = 0;
  std::array<std::size_t, 3> changes_of{};  // of each register
};
std::optional<JournalOutline> outline_journal(std::string_view bytes);

// The journal file of this run, or "" when the run has written none; while a journal kept
// aside is being applied, that one (see remove_journal_with_save).
std::string journal_path();
// The next saves remove the journal at `path` inside their commit, as they remove the
// run's own; "" ends that.
void remove_journal_with_save(const std::string& path);
// The save that removed the journal as part of its commit has succeeded.
void journal_saved();

}  // namespace disk
