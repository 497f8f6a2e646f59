// Browsing figures beside the references they are judged by, measured in one run, each
// the median of several runs in processes of their own:
//
//  - the supplier table to its key wait beside the bare load of the same file, for a
//    table of 100 000 and one of 600 000 suppliers;
//  - 1 000 browsing keys (PgUp, PgDn, Home, End, Up and Down in turn) on the table of
//    600 000 beside the time that table took to its key wait;
//  - a find that passes every record of the 600 000 beside the bare load, for a text of
//    letters and for one of digits, which the numbers' texts are searched for as well;
//  - the peak memory of loading and browsing beside that of loading alone, and the
//    difference beside the files' size;
//  - on the 600 000: a sort by a number column and by two text columns and a filter that
//    passes every record beside the bare load, 1 000 browsing keys in the sorted and in
//    the filtered view beside the table, and the peak memory of it all a record.
//
// Usage: tarvel_browse_bench [--runs N] [--dir DIR]

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_runs.h"
#include "console/backend.h"
#include "console/console.h"
#include "disk/disk.h"
#include "network/tables.h"
#include "registers.h"
#include "store/datafile.h"
#include "store/store.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

using bench::ChildRun;
using bench::die;
using bench::median;

std::string g_self;

ChildRun run_child(const std::vector<std::string>& args) { return bench::run_child(g_self, args); }

// Answers the key waits of the table from a list, noting when each wait came; past the
// list, a key that ends the view.
class TimedKeys final : public console::Backend {
 public:
  std::deque<console::Key> keys;
  std::vector<Clock::time_point> waits;
  console::Key wait_key(const console::ScreenView&) override {
    waits.push_back(Clock::now());
    if (keys.empty()) return {'x', false};
    const console::Key k = keys.front();
    keys.pop_front();
    return k;
  }
  std::optional<console::Key> poll_key() override { return std::nullopt; }
  void tone(const console::ScreenView&, int, int, int) override {}
  void finish(const console::ScreenView&, int) override {}
};

// ---- Children ----

int child_generate(const std::string& dir, int suppliers) {
  bench::RegisterShape shape;
  shape.suppliers = suppliers;
  shape.buyers = 1000;
  bench::fill_registers(shape);
  if (::chdir(dir.c_str()) != 0) die("chdir " + dir);
  if (!disk::save_register_set().saved) die("save");
  return 0;
}

int child_load(const std::string& dir) {
  if (::chdir(dir.c_str()) != 0) die("chdir " + dir);
  const auto t0 = Clock::now();
  disk::load_all_stores();
  std::printf("%.6f\n", seconds(t0, Clock::now()));
  return 0;
}

// The load, the table to its key wait, 1 000 browsing keys, and a find of a text no record
// holds.
int child_view(const std::string& dir) {
  if (::chdir(dir.c_str()) != 0) die("chdir " + dir);
  const auto t0 = Clock::now();
  disk::load_all_stores();
  const auto loaded = Clock::now();

  auto backend = std::make_unique<TimedKeys>();
  TimedKeys& timed = *backend;
  const std::uint8_t moves[] = {73, 81, 71, 79, 72, 80};  // PgUp PgDn Home End Up Down
  for (int i = 0; i < 1000; ++i) timed.keys.push_back({moves[i % 6], true});
  // A text of letters and one that could stand in a number, neither held by any record.
  for (const std::string text : {"#%!", "-7777"}) {
    timed.keys.push_back({65, true});  // F7
    for (char c : text) timed.keys.push_back({static_cast<std::uint8_t>(c), false});
    timed.keys.push_back({13, false});
  }
  console::install_backend(std::move(backend));
  console::open_window(1, 0x1F, 0, "", 0, 0, 25, 80);
  const auto t1 = Clock::now();
  network::show_supplier_table();
  // Waits: the table's, one after each browsing key, then the find's prompt (one per
  // character and Enter), then the one after the find.
  const std::size_t first = 0, browsed = 1000, entered = browsed + 1 + 3, found = entered + 1,
                    entered_digits = found + 1 + 5, found_digits = entered_digits + 1;
  if (timed.waits.size() <= found_digits) die("too few key waits");
  std::printf("%.6f %.6f %.6f %.6f %.6f\n", seconds(t0, loaded), seconds(t1, timed.waits[first]),
              seconds(timed.waits[first], timed.waits[browsed]),
              seconds(timed.waits[entered], timed.waits[found]),
              seconds(timed.waits[entered_digits], timed.waits[found_digits]));
  return 0;
}

// The load, then in the table: a sort by a number column (the price), 1 000 browsing keys
// in the sorted view, a find there that passes every record and a going to a number that
// does, a sort by a text column of a name each (the firm) and by one of few
// names (the goods), a filter that passes every record, 1 000 browsing keys in the
// filtered view; each figure from the key that asked for it to the key wait after it.
int child_sorted(const std::string& dir) {
  if (::chdir(dir.c_str()) != 0) die("chdir " + dir);
  const auto t0 = Clock::now();
  disk::load_all_stores();
  const auto loaded = Clock::now();
  auto backend = std::make_unique<TimedKeys>();
  TimedKeys& timed = *backend;
  std::vector<std::size_t> asked;  // the waits that read the Enter of each question
  auto question = [&](std::uint8_t scan, const std::string& entry) {
    timed.keys.push_back({scan, true});
    for (char c : entry) timed.keys.push_back({static_cast<std::uint8_t>(c), false});
    asked.push_back(timed.keys.size());
    timed.keys.push_back({13, false});
  };
  const std::uint8_t moves[] = {73, 81, 71, 79, 72, 80};  // PgUp PgDn Home End Up Down
  auto browse = [&] {
    asked.push_back(timed.keys.size());
    for (int i = 0; i < 1000; ++i) timed.keys.push_back({moves[i % 6], true});
    asked.push_back(timed.keys.size());
  };
  question(60, "7");  // F2: the price
  browse();
  question(65, "#%!");  // F7: a text no record holds, in the sorted view
  question(63, "-5");   // F5: a number no record bears
  question(60, "2");  // the firm
  question(60, "3");  // the goods
  question(62, std::string("\xE4\xA8\xE0\xAC\xA0"));  // F4: "фирма", held by every record
  browse();
  console::install_backend(std::move(backend));
  console::open_window(1, 0x1F, 0, "", 0, 0, 25, 80);
  network::show_supplier_table();
  if (timed.waits.size() <= asked.back()) die("too few key waits");
  auto after = [&](std::size_t k) { return seconds(timed.waits[asked[k]], timed.waits[asked[k] + 1]); };
  auto between = [&](std::size_t k) { return seconds(timed.waits[asked[k]], timed.waits[asked[k + 1]]); };
  std::printf("%.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f\n", seconds(t0, loaded), after(0), between(1),
              after(5), after(6), after(7), between(8), after(3), after(4));
  return 0;
}

// ---- Parts ----

std::size_t files_size(const std::string& dir) {
  std::size_t total = 0;
  for (const char* f : {store::kSupplierFile, store::kBuyerFile, store::kNetworkFile}) {
    struct stat st {};
    if (::stat((dir + "/" + f).c_str(), &st) == 0) total += static_cast<std::size_t>(st.st_size);
  }
  return total;
}

void table(const std::string& base, int suppliers, int runs) {
  const std::string dir = base + "/suppliers-" + std::to_string(suppliers);
  ::mkdir(dir.c_str(), 0755);
  if (files_size(dir) == 0) run_child({"--child", "generate", dir, std::to_string(suppliers)});
  const double mib = static_cast<double>(files_size(dir)) / (1024.0 * 1024.0);
  std::vector<double> load, view_load, to_wait, keys, find, find_digits, load_peak, view_peak;
  for (int i = 0; i < runs; ++i) {
    ChildRun l = run_child({"--child", "load", dir});
    load.push_back(l.figures.at(0));
    load_peak.push_back(l.peak_mib);
    ChildRun v = run_child({"--child", "view", dir});
    view_load.push_back(v.figures.at(0));
    to_wait.push_back(v.figures.at(1));
    keys.push_back(v.figures.at(2));
    find.push_back(v.figures.at(3));
    find_digits.push_back(v.figures.at(4));
    view_peak.push_back(v.peak_mib);
  }
  const double bare = median(load), table_s = median(to_wait);
  std::printf("supplier table of %d records (%.1f MiB in the files)\n", suppliers, mib);
  std::printf("  bare load                               %8.3f s\n", bare);
  std::printf("  table to its key wait                   %8.3f s   %5.2fx the load\n", table_s, table_s / bare);
  std::printf("  1000 browsing keys                      %8.3f s   %5.2fx the table\n", median(keys),
              median(keys) / table_s);
  std::printf("  find passing every record, letters      %8.3f s   %5.2fx the load\n", median(find),
              median(find) / bare);
  std::printf("  find passing every record, digits       %8.3f s   %5.2fx the load\n",
              median(find_digits), median(find_digits) / bare);
  const double extra = median(view_peak) - median(load_peak);
  std::printf("  peak memory: load %.1f MiB, load and browse %.1f MiB: %.1f MiB more, %.3fx the files\n",
              median(load_peak), median(view_peak), extra, extra / mib);
  if (suppliers < 600000) return;
  // Sorts and filters, in runs of their own.
  std::vector<double> by_price, sorted_keys, by_firm, by_goods, filter, filtered_keys, sorted_find, sorted_number,
      sorted_peak;
  for (int i = 0; i < runs; ++i) {
    ChildRun s = run_child({"--child", "sorted", dir});
    by_price.push_back(s.figures.at(1));
    sorted_keys.push_back(s.figures.at(2));
    by_firm.push_back(s.figures.at(3));
    by_goods.push_back(s.figures.at(4));
    filter.push_back(s.figures.at(5));
    filtered_keys.push_back(s.figures.at(6));
    sorted_find.push_back(s.figures.at(7));
    sorted_number.push_back(s.figures.at(8));
    sorted_peak.push_back(s.peak_mib);
  }
  std::printf("  sort by a number (the price)            %8.3f s   %5.2fx the load\n", median(by_price),
              median(by_price) / bare);
  std::printf("  1000 browsing keys, sorted              %8.3f s   %5.2fx the table\n", median(sorted_keys),
              median(sorted_keys) / table_s);
  std::printf("  find passing every record, sorted       %8.3f s   %5.2fx the load\n", median(sorted_find),
              median(sorted_find) / bare);
  std::printf("  F5 passing every record, sorted         %8.3f s   %5.2fx the load\n", median(sorted_number),
              median(sorted_number) / bare);
  std::printf("  sort by a text (the firm)               %8.3f s   %5.2fx the load\n", median(by_firm),
              median(by_firm) / bare);
  std::printf("  sort by a text (the goods)              %8.3f s   %5.2fx the load\n", median(by_goods),
              median(by_goods) / bare);
  std::printf("  filter passing every record             %8.3f s   %5.2fx the load\n", median(filter),
              median(filter) / bare);
  std::printf("  1000 browsing keys, sorted and filtered %8.3f s   %5.2fx the table\n", median(filtered_keys),
              median(filtered_keys) / table_s);
  const double sorted_extra = median(sorted_peak) - median(load_peak);
  std::printf("  peak memory, sorted and filtered: %.1f MiB more than the load, %.1f bytes a record\n", sorted_extra,
              sorted_extra * 1024.0 * 1024.0 / suppliers);
}

}  // namespace

int main(int argc, char** argv) {
  g_self = bench::self_path(argv[0]);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--child") {
    const std::string& what = args.at(1);
    if (what == "generate") return child_generate(args.at(2), std::stoi(args.at(3)));
    if (what == "load") return child_load(args.at(2));
    if (what == "view") return child_view(args.at(2));
    if (what == "sorted") return child_sorted(args.at(2));
    return 2;
  }
  const bench::Arguments a = bench::parse_arguments(args);
  const int runs = a.runs;
  std::string base = a.dir;
  ::mkdir(base.c_str(), 0755);
  if (char* real = ::realpath(base.c_str(), nullptr)) {
    base = real;
    std::free(real);
  }
  table(base, 100000, runs);
  table(base, 600000, runs);
  return 0;
}
