#include "undo/undo.h"

#include <type_traits>
#include <utility>
#include <memory>
#include <variant>

#include "store/store.h"
#include "text/cp866.h"
#include "text/numbers.h"

using namespace text::literals;

namespace undo {
namespace {

// One step of a change as it was made: an append or a putting back (the record is in
// the store, at `position`), or a removal (the record removed was at `position`).
// A removal also keeps the record and where it stood in the chains of its store's
// indexes, so that putting it back costs no walk along a long chain; the other steps
// keep no room for a record: the stacks cost the records they hold.
using Hints = store::RecordStore<store::Supplier>::ChainHints;
static_assert(std::is_same_v<Hints, store::RecordStore<store::sup>::ChainHints>);
struct Removed {
  std::variant<store::Supplier, store::Buyer, store::sup> record;
  Hints hints{};
};
struct Step {
  store::Register reg;
  bool removal;
  std::size_t position;
  std::unique_ptr<Removed> removed;  // for a removal
};

struct Entry {
  std::string label;
  std::vector<Step> steps;
};

enum class Open : std::uint8_t { none, change, unmarked, undo, redo };

struct Stacks {
  bool recording = false;
  void (*mark_hook)(Mark, const std::string&) = nullptr;
  std::vector<Entry> undo, redo;
  Open open = Open::none;
  Entry current;  // the steps of the open change, undo or redo
};
Stacks stacks;

void tell(Mark mark, const std::string& label = {}) {
  if (stacks.mark_hook != nullptr) stacks.mark_hook(mark, label);
}

// The open change, undo or redo goes on its stack: a change that changed nothing is no
// change, and a new change drops what could have been redone.
void close_open() {
  Entry e = std::move(stacks.current);
  stacks.current = Entry{};
  const Open open = std::exchange(stacks.open, Open::none);
  switch (open) {
    case Open::none: return;
    case Open::change:
    case Open::unmarked:
      if (e.steps.empty()) return;
      stacks.undo.push_back(std::move(e));
      stacks.redo.clear();
      return;
    case Open::undo: stacks.redo.push_back(std::move(e)); return;
    case Open::redo: stacks.undo.push_back(std::move(e)); return;
  }
}

void heard(Step step) {
  if (!stacks.recording) return;
  if (stacks.open == Open::none) {
    stacks.open = Open::unmarked;
    stacks.current.label = unmarked_label();
  }
  stacks.current.steps.push_back(std::move(step));
}

void heard_appended(store::Register reg, std::size_t position) { heard({reg, false, position, {}}); }

void heard_removed(store::Register reg, std::size_t position, const void* record) {
  if (!stacks.recording) return;
  Step step{reg, true, position, {}};
  auto keep = [&](auto& s) {
    using R = std::remove_cvref_t<decltype(*s.first())>;
    const R& r = *static_cast<const R*>(record);
    step.removed = std::make_unique<Removed>(Removed{r, s.chain_before(r)});
  };
  switch (reg) {
    case store::Register::suppliers: keep(store::supplier_store); break;
    case store::Register::buyers: keep(store::buyer_store); break;
    case store::Register::network: keep(store::network_store); break;
  }
  heard(std::move(step));
}

template <class R>
void take_back(store::RecordStore<R>& s, Step& step) {
  if (step.removal) {
    store::insert_record_at(s, step.position, std::move(std::get<R>(step.removed->record)), &step.removed->hints);
  } else {
    store::remove_record(s, s.at_position(step.position));
  }
}

// The opposite of every step of `e`, last first, heard as the steps of the open undo or
// redo.
void take_back(Entry& e) {
  for (auto step = e.steps.rbegin(); step != e.steps.rend(); ++step) {
    switch (step->reg) {
      case store::Register::suppliers: take_back(store::supplier_store, *step); break;
      case store::Register::buyers: take_back(store::buyer_store, *step); break;
      case store::Register::network: take_back(store::network_store, *step); break;
    }
  }
}

std::optional<std::string> take_back_top(std::vector<Entry>& from, Open as, Mark mark) {
  close_open();
  if (from.empty()) return std::nullopt;
  Entry e = std::move(from.back());
  from.pop_back();
  tell(mark, e.label);
  stacks.open = as;
  stacks.current.label = e.label;
  take_back(e);
  tell(Mark::end);
  close_open();
  return std::move(e.label);
}

std::vector<std::string> labels_of(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const Entry& e : entries) out.push_back(e.label);
  return out;
}

}  // namespace

std::string record_label(const std::string& operation, std::int16_t number, const std::string& firm) {
  return operation + " " + text::format_integer(number) + "\n\"" + firm + "\"";
}

void set_mark_hook(void (*hook)(Mark, const std::string& label)) { stacks.mark_hook = hook; }

void start_recording() {
  stacks.recording = true;
  store::set_step_hooks({heard_appended, heard_removed, heard_appended});
}

bool recording() { return stacks.recording; }

void begin_change(std::string label) {
  if (!stacks.recording) return;
  close_open();
  tell(Mark::change, label);
  stacks.open = Open::change;
  stacks.current.label = std::move(label);
}

void end_change() {
  if (!stacks.recording || stacks.open != Open::change) return;
  tell(Mark::end);
  close_open();
}

std::optional<std::string> undo_change() {
  if (!stacks.recording) return std::nullopt;
  return take_back_top(stacks.undo, Open::undo, Mark::undo);
}

std::optional<std::string> redo_change() {
  if (!stacks.recording) return std::nullopt;
  return take_back_top(stacks.redo, Open::redo, Mark::redo);
}

bool at_start() { return stacks.undo.empty() && stacks.current.steps.empty(); }

std::vector<std::string> undo_labels() { return labels_of(stacks.undo); }
std::vector<std::string> redo_labels() { return labels_of(stacks.redo); }

bool replay_mark(Mark mark, const std::string& label) {
  if (!stacks.recording) return true;
  close_open();
  switch (mark) {
    case Mark::change:
      stacks.open = Open::change;
      stacks.current.label = label;
      return true;
    case Mark::end: return true;
    case Mark::undo:
    case Mark::redo: {
      std::vector<Entry>& from = mark == Mark::undo ? stacks.undo : stacks.redo;
      if (from.empty()) return false;
      stacks.open = mark == Mark::undo ? Open::undo : Open::redo;
      stacks.current.label = std::move(from.back().label);
      from.pop_back();
      return true;
    }
  }
  return false;
}

void end_replay() { close_open(); }

const std::string& unmarked_label() {
  static const std::string label = "изменения, восстановленные из журнала"_cp;
  return label;
}

void stop_recording() {
  forget();
  stacks.recording = false;
  store::set_step_hooks({});
}

void forget() {
  stacks.undo.clear();
  stacks.redo.clear();
  stacks.open = Open::none;
  stacks.current = Entry{};
}

}  // namespace undo
