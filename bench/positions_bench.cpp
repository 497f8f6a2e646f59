// The changes whose journal record needs a record's position in its store: the root of a
// deep, shuffled network deleted, 1 000 edits at the end of 600 000 suppliers beside 1 000 at
// the front, and the replay of 10 000 edits of the last of 600 000; the first and the last
// beside the same work in sqlite3 where it is installed (its process start included). The
// change hooks are those of a working program: each removal asks for the record's position.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

// ---- The same work in sqlite3, where it is installed: the reference ----

namespace {

bool have_sqlite3() { return std::system("command -v sqlite3 >/dev/null 2>&1") == 0; }

void run_sqlite3(const std::string& db, const std::string& script) {
  const std::string command = "sqlite3 " + db + " < " + script;
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "positions_bench: %s failed\n", command.c_str());
}

// The network of make_network as a table with its two indexes, and its root deleted with a
// recursive query.
void BM_Sqlite3DeleteNetworkRoot(benchmark::State& state) {
  if (!have_sqlite3()) {
    state.SkipWithError("sqlite3 is not installed");
    return;
  }
  const std::string base = "/tmp/tarvel-positions-bench-" + std::to_string(::getpid());
  make_network(static_cast<int>(state.range(0)));
  {
    std::ofstream sql(base + ".make.sql");
    sql << "CREATE TABLE links(region TEXT, object TEXT);\nBEGIN;\n";
    store::StoreWalk<store::sup> walk(store::network_store);
    while (const store::sup* l = walk.next()) {
      sql << "INSERT INTO links VALUES('" << l->region << "','" << l->object << "');\n";
    }
    sql << "COMMIT;\nCREATE INDEX by_region ON links(region);\nCREATE INDEX by_object ON links(object);\n";
    std::ofstream(base + ".delete.sql")
        << "WITH RECURSIVE below(n) AS (SELECT '" << network::root_name()
        << "' UNION SELECT object FROM links JOIN below ON region = n) DELETE FROM links WHERE object IN below;\n";
  }
  std::remove((base + ".db").c_str());
  run_sqlite3(base + ".db", base + ".make.sql");
  for (auto _ : state) {
    state.PauseTiming();
    std::system(("cp " + base + ".db " + base + ".run.db").c_str());
    state.ResumeTiming();
    run_sqlite3(base + ".run.db", base + ".delete.sql");
  }
  for (const char* end : {".db", ".run.db", ".make.sql", ".delete.sql"}) std::remove((base + end).c_str());
}
BENCHMARK(BM_Sqlite3DeleteNetworkRoot)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// 10 000 edits of the last of 600 000 rows in one transaction.
void BM_Sqlite3EditsOfTheLast(benchmark::State& state) {
  if (!have_sqlite3()) {
    state.SkipWithError("sqlite3 is not installed");
    return;
  }
  const std::string base = "/tmp/tarvel-positions-bench-" + std::to_string(::getpid());
  std::ofstream(base + ".make.sql")
      << "CREATE TABLE suppliers(number, firm, goods, producer, lot, quantity, price, term);\n"
         "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 599999)\n"
         "INSERT INTO suppliers SELECT i % 30000, 'Firm ' || i, 'Sugar', 'Plant', 10, 500, 12.5, 7 FROM n;\n";
  {
    std::ofstream edits(base + ".edits.sql");
    edits << "BEGIN;\n";
    for (int i = 0; i < 10000; ++i) {
      edits << "DELETE FROM suppliers WHERE rowid = (SELECT max(rowid) FROM suppliers);\n"
               "INSERT INTO suppliers VALUES(1, 'Firm', 'Sugar', 'Plant', 10, 500, "
            << 12.5 + i << ", 7);\n";
    }
    edits << "COMMIT;\n";
  }
  std::remove((base + ".db").c_str());
  run_sqlite3(base + ".db", base + ".make.sql");
  for (auto _ : state) {
    state.PauseTiming();
    std::system(("cp " + base + ".db " + base + ".run.db").c_str());
    state.ResumeTiming();
    run_sqlite3(base + ".run.db", base + ".edits.sql");
  }
  for (const char* end : {".db", ".run.db", ".make.sql", ".edits.sql"}) std::remove((base + end).c_str());
}
BENCHMARK(BM_Sqlite3EditsOfTheLast)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
