// Undo and redo of the run's changes to the persistent stores. A change is one operation
// of the operator's: one record added (with the links that placing its producer added),
// one record edited, one record deleted, one network branch deleted, one request kept
// from a search. Each is kept as the steps it made, each step an append, a removal (with
// the record removed) or a putting back, by position in store order; undoing a change
// makes the opposite steps in the opposite order, so that every record stands where it
// stood, and that undo is kept in turn for the redo. A new change drops what could have
// been redone. The stacks reach back to the start of the run.
//
// Undo and redo are changes like the others: they go through the stores' change hooks
// (the journal writes them), and the marks that group the steps are told to the mark
// hook, so that a replay of the journal (replay_mark, and the stores' step hooks heard
// during it) builds the same stacks again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace undo {

// The marks around the steps of one change, one undo, one redo.
enum class Mark : std::uint8_t { change, undo, redo, end };

// Told every mark as it is made, with the change's label for `change`. nullptr for none.
void set_mark_hook(void (*hook)(Mark, const std::string& label));

// Starts hearing the changes of the persistent stores (a program that may change them);
// until then nothing is kept and the stacks stay empty.
void start_recording();
bool recording();

// One change, named by `label` (CP866: the operation and its record, as the boxes say
// it). Changes of the stores heard outside any change are kept as one change of their
// own until the next mark.
void begin_change(std::string label);
void end_change();
struct Change {
  explicit Change(std::string label) { begin_change(std::move(label)); }
  ~Change() { end_change(); }
  Change(const Change&) = delete;
  Change& operator=(const Change&) = delete;
};

// The label of a change of one record: `operation` (CP866) and the record's number, then
// on a line of its own its firm in quotes: удаление поставщика 5 / "ООО Сладкий дом". A
// label's lines start rows of their own in the boxes.
std::string record_label(const std::string& operation, std::int16_t number, const std::string& firm);

// Undoes the last change not yet undone, or redoes the last one undone: its label, or
// nothing when there is none.
std::optional<std::string> undo_change();
std::optional<std::string> redo_change();

// Nothing to undo: the stores stand as loaded.
bool at_start();

// The labels of the changes on each stack, oldest first.
std::vector<std::string> undo_labels();
std::vector<std::string> redo_labels();

// A mark read back from the journal, made again without telling the mark hook; the
// steps between the marks are heard through the stores' step hooks. False when the mark
// cannot follow what came before (an undo with nothing to undo).
bool replay_mark(Mark mark, const std::string& label);
// The end of a replay: a change cut by a crash ends there, with the steps it made.
void end_replay();

// The label of the changes heard outside any change (a journal written before changes
// were marked).
const std::string& unmarked_label();

// Forgets both stacks (a fresh start), and stops hearing the stores.
void forget();
void stop_recording();

}  // namespace undo
