// The changes whose journal record needs a record's position in its store: a network branch
// deleted (a deep, shuffled network of 100 000 nodes, its root and one subtree), an edit at
// the end of 600 000 suppliers beside one at the front, and the replay of 10 000 edits of the
// last record of 600 000. The change hooks are those of a working program: each removal
// asks for the record's position.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "disk/journal.h"
#include "network/network.h"
#include "store/datafile_parse.h"
#include "store/store.h"
#include "undo/undo.h"

namespace {

void note_appended(store::Register, const std::string&) {}
void note_removed(store::Register, std::size_t position, const std::string&) {
  benchmark::DoNotOptimize(position);
}
void hook_changes() { store::set_change_hooks({note_appended, note_removed}); }

// A network of `nodes` nodes under the root, each placed below a random earlier one, its
// links in a shuffled order: as far from the order of a walk from the root as can be.
void make_network(int nodes) {
  store::set_change_hooks({});
  store::remove_all_records(store::network_store);
  std::mt19937 random(7);
  std::vector<store::sup> links;
  std::vector<std::string> names{network::root_name()};
  for (int i = 1; i < nodes; ++i) {
    std::string name = "node " + std::to_string(i);
    links.push_back(store::sup{names[random() % names.size()], name});
    names.push_back(std::move(name));
  }
  std::shuffle(links.begin(), links.end(), random);
  for (auto& l : links) store::append_record(store::network_store, std::move(l));
}

void BM_DeleteNetworkRoot(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    make_network(static_cast<int>(state.range(0)));
    hook_changes();
    state.ResumeTiming();
    network::delete_branch(network::root_name());
    benchmark::DoNotOptimize(store::network_store.size());
  }
  store::set_change_hooks({});
}
BENCHMARK(BM_DeleteNetworkRoot)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void fill_suppliers(int n) {
  store::set_change_hooks({});
  store::remove_all_records(store::supplier_store);
  for (int i = 0; i < n; ++i) {
    store::append_record(store::supplier_store,
                         store::Supplier{static_cast<std::int16_t>(i % 30000), "Firm " + std::to_string(i), "Sugar",
                                         "Plant", 10, 500, 12.5, 7});
  }
}

// One edit as the program makes it: the record goes and its changed copy comes last.
void edit(const store::Supplier& r) {
  store::Supplier changed = r;
  changed.price += 1;
  store::remove_record(store::supplier_store, r);
  store::append_record(store::supplier_store, std::move(changed));
}

// 1 000 edits of the record at the front, or of the one at the end.
void BM_EditsOf600000(benchmark::State& state) {
  fill_suppliers(600000);
  hook_changes();
  const bool at_end = state.range(0) == 1;
  // The first position asked numbers the store once, as a working program's first change.
  benchmark::DoNotOptimize(store::detail::position_of(store::supplier_store, *store::supplier_store.first()));
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      // The one at the front moves to the end: the next one is at the front then.
      edit(at_end ? *store::supplier_store.last() : *store::supplier_store.first());
    }
  }
  store::set_change_hooks({});
}
BENCHMARK(BM_EditsOf600000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// An edit of the record at the front, in the middle or at the end of 600 000 suppliers, all
// of one goods (one chain of 600 000 in the goods index), then 1 000 undos and redos of it:
// each undo puts the old record back at its place, each redo takes it out again and
// appends the changed one. Beside BM_EditsOf600000, per 1 000.
void BM_UndoRedoOfAnEditOf600000(benchmark::State& state) {
  fill_suppliers(600000);
  hook_changes();
  undo::start_recording();
  const std::size_t at = state.range(0) == 0 ? 0 : state.range(0) == 1 ? 300000 : 599999;
  {
    undo::Change change("edit");
    edit(store::supplier_store.at_position(at));
  }
  for (auto _ : state) {
    for (int i = 0; i < 500; ++i) {
      benchmark::DoNotOptimize(undo::undo_change());
      benchmark::DoNotOptimize(undo::redo_change());
    }
  }
  undo::stop_recording();
  store::set_change_hooks({});
}
BENCHMARK(BM_UndoRedoOfAnEditOf600000)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The start-up's Д on a journal of an edit in the middle of 600 000 suppliers of one goods
// and 1 000 undos and redos of it, as the journal holds them (the records put back with
// where they stood in their chains): the replay builds the stacks again as it goes.
std::vector<disk::JournalChange> journaled;
void capture_appended(store::Register reg, const std::string& line) {
  store::Supplier r;
  store::parse_line(line, r);
  journaled.push_back({reg, true, r, 0});
}
void capture_removed(store::Register reg, std::size_t position, const std::string&) {
  journaled.push_back({reg, false, store::Supplier{}, position});
}
void capture_inserted(store::Register reg, std::size_t position, const std::string& line,
                      const store::RegisterHints& hints) {
  disk::JournalChange c{reg, false, store::Supplier{}, position};
  store::Supplier r;
  store::parse_line(line, r);
  c.record = r;
  c.inserted = true;
  c.hints = {hints[0], hints[1]};
  journaled.push_back(c);
}
void capture_mark(undo::Mark mark, const std::string& label) {
  disk::JournalChange c{store::Register::suppliers, false, store::Supplier{}, 0};
  c.mark = mark;
  c.label = label;
  journaled.push_back(c);
}

void BM_ReplayUndoRedoOfAMiddleEdit(benchmark::State& state) {
  fill_suppliers(600000);
  store::set_change_hooks({capture_appended, capture_removed, capture_inserted});
  undo::set_mark_hook(capture_mark);
  undo::start_recording();
  {
    undo::Change change("edit");
    edit(store::supplier_store.at_position(300000));
  }
  for (int i = 0; i < 1000; ++i) {
    undo::undo_change();
    undo::redo_change();
  }
  store::set_change_hooks({});
  undo::set_mark_hook(nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    undo::forget();
    fill_suppliers(600000);
    std::vector<disk::JournalChange> changes = journaled;
    state.ResumeTiming();
    disk::apply_journal(changes);
  }
  undo::stop_recording();
}
BENCHMARK(BM_ReplayUndoRedoOfAMiddleEdit)->Unit(benchmark::kMillisecond);

// The start-up's Д on a journal of 10 000 edits of the last of 600 000 suppliers.
void BM_ReplayEditsOfTheLast(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    fill_suppliers(600000);
    std::vector<disk::JournalChange> changes;
    for (int i = 0; i < 10000; ++i) {
      changes.push_back(disk::JournalChange{store::Register::suppliers, false, store::Supplier{}, 599999});
      changes.push_back(disk::JournalChange{store::Register::suppliers, true,
                                            store::Supplier{1, "Firm", "Sugar", "Plant", 10, 500, 12.5 + i, 7}, 0});
    }
    state.ResumeTiming();
    disk::apply_journal(changes);
  }
}
BENCHMARK(BM_ReplayEditsOfTheLast)->Unit(benchmark::kMillisecond);

}  // namespace
