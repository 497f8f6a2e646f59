// The history's figures beside the references they are judged by, measured in one run:
//
//  - a save that keeps the version it replaces as a generation, beside the same save
//    where the history cannot be used (a file planted under its name: nothing is kept),
//    on 300 000 suppliers and 300 000 buyers, one supplier added before each save;
//  - tarvel --history over 100 generations of those registers;
//  - tarvel --diff of two versions of them (a few thousand records edited, removed and
//    added), beside loading both versions, and its peak memory beside their files' size;
//  - the history as differences: 100 saves each adding one supplier, the room the history
//    takes beside one version, tarvel --diff and --restore of the oldest generation beside
//    a bare load, and tarvel --history beside reading the 100 summaries.
//
// Each figure is the median of several runs, every run in a fresh process. The registers
// and the history are generated once into DIR (bench-data/history).
// Usage: tarvel_history_bench [--runs N] [--dir DIR] [PART...]
// with PART one of save, list, diff, compact (all by default).

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "child_runs.h"
#include "disk/disk.h"
#include "registers.h"
#include "store/datafile.h"
#include "store/store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::die;
using bench::median;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::string g_self;
const std::string g_program = TARVEL_BINARY;

bench::ChildRun run_child(const std::vector<std::string>& args) { return bench::run_child(g_self, args); }

const char* const kFiles[] = {store::kSupplierFile, store::kBuyerFile, store::kNetworkFile};

double files_mib(const fs::path& dir) {
  double total = 0;
  for (const char* f : kFiles) {
    std::error_code e;
    auto size = fs::file_size(dir / f, e);
    if (!e) total += static_cast<double>(size);
  }
  return total / (1024.0 * 1024.0);
}

void save_or_die() {
  disk::SaveResult r = disk::save_register_set();
  if (!r.saved) {
    std::fprintf(stderr, "history_bench: save failed: %s\n", r.file.c_str());
    std::exit(1);
  }
}

// Loads the files of the current directory as start-up does.
void load_here() {
  disk::load_all_stores();
  disk::count_changes();
}

void add_supplier(int n) {
  store::append_record(store::supplier_store,
                       store::Supplier{static_cast<std::int16_t>(n % 30000), "ООО Новая " + std::to_string(n),
                                       "Товар", "Завод", 1, 2, 3.5, 4});
}

// ---- Children ----

// Registers generated into an empty directory.
int child_generate(const std::string& dir) {
  if (::chdir(dir.c_str()) != 0) die("chdir " + dir);
  bench::fill_registers(bench::RegisterShape{});
  save_or_die();
  return 0;
}

// One save after one supplier was added; its time.
int child_save(const std::string& dir, int n) {
  if (::chdir(dir.c_str()) != 0) die("chdir " + dir);
  load_here();
  add_supplier(n);
  auto t0 = Clock::now();
  save_or_die();
  std::printf("%.6f\n", seconds_since(t0));
  // What the program does as it exits, after the save: the older generation compacted.
  auto t1 = Clock::now();
  disk::compact_history();
  std::printf("%.6f\n", seconds_since(t1));
  return 0;
}

// `count` saves in one run, a supplier added before each: as many generations.
int child_generations(const std::string& dir, int count) {
  if (::chdir(dir.c_str()) != 0) die("chdir " + dir);
  load_here();
  for (int i = 0; i < count; ++i) {
    add_supplier(i);
    save_or_die();
  }
  // As the working program does when it exits.
  disk::compact_history();
  return 0;
}

// A second version: every 200th supplier edited, every 300th buyer removed, 2 000
// suppliers added, some moved to the end; saved, so that generation 1 is the first.
int child_edit(const std::string& dir) {
  if (::chdir(dir.c_str()) != 0) die("chdir " + dir);
  load_here();
  std::vector<const store::Supplier*> suppliers;
  store::StoreWalk<store::Supplier> walk(store::supplier_store);
  while (const store::Supplier* s = walk.next()) suppliers.push_back(s);
  for (std::size_t i = 0; i < suppliers.size(); i += 200) {
    store::Supplier edited = *suppliers[i];
    edited.price += 1;
    store::remove_record(store::supplier_store, *suppliers[i]);
    store::append_record(store::supplier_store, edited);
  }
  std::vector<const store::Buyer*> buyers;
  store::StoreWalk<store::Buyer> bwalk(store::buyer_store);
  while (const store::Buyer* b = bwalk.next()) buyers.push_back(b);
  for (std::size_t i = 0; i < buyers.size(); i += 300) store::remove_record(store::buyer_store, *buyers[i]);
  for (int i = 0; i < 2000; ++i) add_supplier(i);
  save_or_die();
  return 0;
}

// Loading the two versions the diff compares: generation 1 and the current files.
int child_load_both(const std::string& dir) {
  auto t0 = Clock::now();
  for (const std::string& where : {dir + "/" + disk::kHistoryDirectory, dir}) {
    std::string at = where;
    if (where != dir) {
      for (const auto& e : fs::directory_iterator(where)) at = e.path().string();  // the one generation
    }
    if (::chdir(at.c_str()) != 0) die("chdir " + at);
    disk::load_all_stores();
  }
  std::printf("%.6f\n", seconds_since(t0));
  return 0;
}

// The registers of the current directory loaded, nothing else: the time.
int child_load(const std::string& dir) {
  if (::chdir(dir.c_str()) != 0) die("chdir " + dir);
  auto t0 = Clock::now();
  disk::load_all_stores();
  std::printf("%.6f\n", seconds_since(t0));
  return 0;
}

// The summaries of the history read, nothing else: the time.
int child_summaries(const std::string& dir) {
  if (::chdir(dir.c_str()) != 0) die("chdir " + dir);
  auto t0 = Clock::now();
  std::size_t n = disk::list_generations().size();
  std::printf("%.6f\n%zu\n", seconds_since(t0), n);
  return 0;
}

// The history compacted, as a program does as it exits: the time.
int child_compact(const std::string& dir) {
  if (::chdir(dir.c_str()) != 0) die("chdir " + dir);
  auto t0 = Clock::now();
  std::size_t n = disk::compact_history();
  std::printf("%.6f\n%zu\n", seconds_since(t0), n);
  return 0;
}

// ---- The program itself ----

bench::ProgramRun run_program(const std::string& dir, const std::vector<std::string>& args) {
  return bench::run_program(g_program, dir, args);
}

// ---- Parts ----

bool have_files(const fs::path& dir) { return fs::exists(dir / store::kSupplierFile); }

void part_save(const fs::path& base, int runs) {
  const fs::path with = base / "save-with", without = base / "save-without";
  for (const fs::path& dir : {with, without}) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    run_child({"--child", "generate", dir.string()});
  }
  // The history in its usual state: its newest generation holds what the last save
  // replaced, and the files are those that save wrote. Without: a file under its name.
  run_child({"--child", "generations", with.string(), "1"});
  { std::FILE* f = std::fopen((without / disk::kHistoryDirectory).c_str(), "w"); if (f) std::fclose(f); }
  std::vector<double> t_with, t_without;
  for (int i = 0; i < runs; ++i) {
    t_without.push_back(run_child({"--child", "save", without.string(), std::to_string(i)}).figures.at(0));
    t_with.push_back(run_child({"--child", "save", with.string(), std::to_string(i)}).figures.at(0));
  }
  const double a = median(t_with), b = median(t_without);
  std::printf("save of %.1f MiB (300000 suppliers, 300000 buyers, one supplier added)\n", files_mib(with));
  std::printf("  without the history (it cannot be used)  %8.3f s\n", b);
  std::printf("  keeping a generation                     %8.3f s   %+5.1f %%\n", a, (a / b - 1) * 100);
}

void part_list(const fs::path& base, int runs) {
  const fs::path dir = base / "list";
  if (disk::kGenerationsKept != 100) die("the bench expects 100 generations kept");
  if (!have_files(dir) || !fs::exists(dir / disk::kHistoryDirectory)) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    run_child({"--child", "generate", dir.string()});
    run_child({"--child", "generations", dir.string(), "101"});
  }
  std::vector<double> t;
  int generations = 0;
  for (const auto& e : fs::directory_iterator(dir / disk::kHistoryDirectory)) generations += e.is_directory();
  for (int i = 0; i < runs; ++i) {
    bench::ProgramRun r = run_program(dir.string(), {"--history"});
    if (r.status != 0) die("tarvel --history failed");
    t.push_back(r.seconds);
  }
  std::printf("tarvel --history over %d generations of %.1f MiB   %8.3f s   (at most 0.5 s)\n", generations,
              files_mib(dir), median(t));
}

void part_diff(const fs::path& base, int runs) {
  const fs::path dir = base / "diff";
  if (!have_files(dir) || !fs::exists(dir / disk::kHistoryDirectory)) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    run_child({"--child", "generate", dir.string()});
    run_child({"--child", "edit", dir.string()});
  }
  fs::path generation;
  for (const auto& e : fs::directory_iterator(dir / disk::kHistoryDirectory)) generation = e.path();
  const double mib = files_mib(dir) + files_mib(generation);
  std::vector<double> t_diff, t_load, peak;
  for (int i = 0; i < runs; ++i) {
    t_load.push_back(run_child({"--child", "loadboth", dir.string()}).figures.at(0));
    bench::ProgramRun r = run_program(dir.string(), {"--diff"});
    if (r.status != 1) die("tarvel --diff found no difference");
    t_diff.push_back(r.seconds);
    peak.push_back(r.peak_mib);
  }
  const double d = median(t_diff), l = median(t_load), p = median(peak);
  std::printf("tarvel --diff of two versions, %.1f MiB in their files\n", mib);
  std::printf("  loading both                             %8.3f s\n", l);
  std::printf("  the diff                                 %8.3f s   %5.2fx the loads (at most 2x)\n", d, d / l);
  std::printf("  its peak memory                          %8.1f MiB %5.2fx the files (at most 2x)\n", p, p / mib);
}

// The bytes the history's files take, each file once however many names it has.
double history_mib(const fs::path& dir) {
  std::set<std::pair<dev_t, ino_t>> seen;
  double total = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir / disk::kHistoryDirectory)) {
    struct stat st {};
    if (!e.is_regular_file() || ::lstat(e.path().c_str(), &st) != 0) continue;
    if (seen.insert({st.st_dev, st.st_ino}).second) total += static_cast<double>(st.st_blocks) * 512;
  }
  return total / (1024.0 * 1024.0);
}

void part_compact(const fs::path& base, int runs) {
  const fs::path dir = base / "compact", copy = base / "compact-restore";
  if (!have_files(dir) || !fs::exists(dir / disk::kHistoryDirectory)) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    run_child({"--child", "generate", dir.string()});
    // 100 saves of one supplier added each; the run compacts the history as it exits.
    run_child({"--child", "generations", dir.string(), "100"});
  }
  const double version = files_mib(dir), history = history_mib(dir);
  std::printf("the history of 100 saves of one supplier added each to %.1f MiB\n", version);
  std::printf("  the history takes                        %8.1f MiB   (at most %.1f MiB: one version and 1 MiB a generation)\n",
              history, version + 100);
  // One compaction after one more save: what a program's exit costs.
  std::vector<double> t_compact, t_load, t_diff, t_restore, t_restore_newest, t_list, t_summaries, t_read;
  for (int i = 0; i < runs; ++i) {
    t_compact.push_back(run_child({"--child", "save", dir.string(), std::to_string(1000 + i)}).figures.at(1));
    t_load.push_back(run_child({"--child", "load", dir.string()}).figures.at(0));
    // A process that reads them, as tarvel --history is one.
    bench::ChildRun s = run_child({"--child", "summaries", dir.string()});
    t_summaries.push_back(s.process_seconds);
    t_read.push_back(s.figures.at(0));
    bench::ProgramRun r = run_program(dir.string(), {"--diff", "100"});
    if (r.status != 1) die("tarvel --diff 100 found no difference");
    t_diff.push_back(r.seconds);
    r = run_program(dir.string(), {"--history"});
    if (r.status != 0) die("tarvel --history failed");
    t_list.push_back(r.seconds);
    // The restore on a copy of the registers and their history, so that the next run finds
    // the same history.
    fs::remove_all(copy);
    // As it is, hard links and all (cp -a).
    if (std::system(("cp -a '" + dir.string() + "' '" + copy.string() + "'").c_str()) != 0) die("cp -a");
    ::sync();  // the copy's own writes are not the restore's to flush
    r = run_program(copy.string(), {"--restore", "100"});
    if (r.status != 0) die("tarvel --restore 100 failed");
    t_restore.push_back(r.seconds);
    // The same restore of the newest generation, which keeps its files whole.
    fs::remove_all(copy);
    if (std::system(("cp -a '" + dir.string() + "' '" + copy.string() + "'").c_str()) != 0) die("cp -a");
    ::sync();
    r = run_program(copy.string(), {"--restore", "1"});
    if (r.status != 0) die("tarvel --restore 1 failed");
    t_restore_newest.push_back(r.seconds);
  }
  fs::remove_all(copy);
  const double l = median(t_load);
  std::printf("  compacting after a save (at exit)        %8.3f s\n", median(t_compact));
  std::printf("  a bare load                              %8.3f s\n", l);
  std::printf("  tarvel --diff 100 (the oldest)           %8.3f s   %5.2fx the load (at most 3x)\n", median(t_diff),
              median(t_diff) / l);
  std::printf("  tarvel --restore 100                     %8.3f s   %5.2fx the load (at most 3x)\n", median(t_restore),
              median(t_restore) / l);
  std::printf("  tarvel --restore 1 (kept whole)          %8.3f s   %5.2fx the load\n", median(t_restore_newest),
              median(t_restore_newest) / l);
  std::printf("  reading the 100 summaries                %8.4f s   (in a process of its own %.4f s)\n",
              median(t_read), median(t_summaries));
  std::printf("  tarvel --history                         %8.4f s   %5.2fx the summaries (at most 2x)\n", median(t_list),
              median(t_list) / median(t_summaries));
}

}  // namespace

int main(int argc, char** argv) {
  g_self = bench::self_path(argv[0]);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--child") {
    const std::string& what = args.at(1);
    if (what == "generate") return child_generate(args.at(2));
    if (what == "save") return child_save(args.at(2), std::stoi(args.at(3)));
    if (what == "generations") return child_generations(args.at(2), std::stoi(args.at(3)));
    if (what == "edit") return child_edit(args.at(2));
    if (what == "loadboth") return child_load_both(args.at(2));
    if (what == "load") return child_load(args.at(2));
    if (what == "summaries") return child_summaries(args.at(2));
    if (what == "compact") return child_compact(args.at(2));
    return 2;
  }
  bench::Arguments a = bench::parse_arguments(args);
  const int runs = a.runs;
  std::vector<std::string> parts = std::move(a.parts);
  fs::path base = a.dir;
  if (parts.empty()) parts = {"save", "list", "diff", "compact"};
  base = fs::absolute(base) / "history";
  fs::create_directories(base);
  for (const std::string& p : parts) {
    if (p == "save") part_save(base, runs);
    if (p == "list") part_list(base, runs);
    if (p == "diff") part_diff(base, runs);
    if (p == "compact") part_compact(base, runs);
  }
  return 0;
}
