// Whole-register figures beside the references they are judged by, measured in one run:
//
//  - load of the three data files (300 000 suppliers, 300 000 buyers), save, and load
//    then save, through the store's public functions, beside a durable copy of the same
//    files (read them, write them anew, fsync each); the peak memory of each beside the
//    files' size;
//  - the supplier table of 100 000 rows in a pseudo-terminal beside the same headless
//    (the program itself, from the keys that ask for the table to its key wait);
//  - the time to the first page of the batch conclusion, and of the whole display.
//
// Each figure is the median of several runs, every run in a fresh process so that its
// peak memory is its own. The save is the register set's (disk::save_register_set).
// Usage: tarvel_register_bench [--runs N] [--dir DIR] [PART...]
// with PART one of load, tools, table, batch (all by default).

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "child_runs.h"
#include "console/backend.h"
#include "console/console.h"
#include "contracts/contracts.h"
#include "disk/disk.h"
#include "registers.h"
#include "store/datafile.h"
#include "store/store.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::string g_self;

using bench::die;
using bench::median;

void write_file(const std::string& path, const std::string& bytes, bool durably) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) die("create " + path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) die("write " + path);
    done += static_cast<std::size_t>(n);
  }
  if (durably && ::fsync(fd) != 0) die("fsync " + path);
  ::close(fd);
}

void write_durably(const std::string& path, const std::string& bytes) { write_file(path, bytes, true); }

const char* const kFiles[] = {store::kSupplierFile, store::kBuyerFile, store::kNetworkFile};

// Copies one file through a buffer of 1 MiB, as a copying tool does; flushed when
// `durably`. The buffer is all the copy holds, so that the benchmark's own process stays
// small: a child forked from it starts with the parent's memory counted as its own.
void copy_file(const std::string& from, const std::string& to, bool durably) {
  static std::vector<char> buffer(1 << 20);
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) die("open " + from);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) die("create " + to);
  for (ssize_t n; (n = ::read(in, buffer.data(), buffer.size())) != 0;) {
    if (n < 0) die("read " + from);
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w <= 0) die("write " + to);
      done += w;
    }
  }
  if (durably && ::fsync(out) != 0) die("fsync " + to);
  ::close(in);
  ::close(out);
}

// The references: the three files read and written anew beside them, one by one, each
// flushed (durable) or left in the page cache (plain).
double copy_files(const std::string& dir, bool durably) {
  auto t0 = Clock::now();
  for (const char* f : kFiles) copy_file(dir + "/" + f, dir + "/copy-" + f, durably);
  const double t = seconds_since(t0);
  for (const char* f : kFiles) ::unlink((dir + "/copy-" + f).c_str());
  return t;
}
double durable_copy(const std::string& dir) { return copy_files(dir, true); }
double plain_copy(const std::string& dir) { return copy_files(dir, false); }

std::size_t files_size(const std::string& dir) {
  std::size_t total = 0;
  for (const char* f : kFiles) {
    struct stat st {};
    if (::stat((dir + "/" + f).c_str(), &st) == 0) total += static_cast<std::size_t>(st.st_size);
  }
  return total;
}

using bench::ChildRun;

ChildRun run_child(const std::vector<std::string>& args) { return bench::run_child(g_self, args); }

// ---- Children ----

void save_registers() {
  disk::SaveResult result = disk::save_register_set();
  if (!result.saved) {
    std::fprintf(stderr, "register_bench: save failed: %s %s\n", result.file.c_str(),
                 result.reason.c_str());
    std::exit(1);
  }
}

int child_load(const std::string& dir, bool save) {
  if (::chdir(dir.c_str()) != 0) die("chdir " + dir);
  auto t0 = Clock::now();
  disk::load_all_stores();
  double load = seconds_since(t0);
  double total = load;
  if (save) {
    save_registers();
    total = seconds_since(t0);
  }
  std::printf("%.6f %.6f\n", load, total);
  return 0;
}

int child_generate(const std::string& dir, int suppliers, int buyers, int goods) {
  bench::RegisterShape shape;
  shape.suppliers = suppliers;
  shape.buyers = buyers;
  shape.goods = goods;
  bench::fill_registers(shape);
  if (::chdir(dir.c_str()) != 0) die("chdir " + dir);
  save_registers();
  return 0;
}

// Answers every key wait at once and notes when the first one comes.
class KeyWaits final : public console::Backend {
 public:
  console::Key wait_key(const console::ScreenView&) override {
    if (pages == 0) first = Clock::now();
    ++pages;
    return {' ', false};
  }
  std::optional<console::Key> poll_key() override { return std::nullopt; }
  void tone(const console::ScreenView&, int, int, int) override {}
  void finish(const console::ScreenView&, int) override {}
  Clock::time_point first;
  long pages = 0;
};

// The time to the first page's key wait, then the time of the whole display, from
// generated registers or from the files of `dir` (loaded first, not timed).
int child_batch(int suppliers, int buyers, int goods, const std::string& dir = {}) {
  if (dir.empty()) {
    bench::RegisterShape shape;
    shape.suppliers = suppliers;
    shape.buyers = buyers;
    shape.goods = goods;
    bench::fill_registers(shape);
  } else {
    if (::chdir(dir.c_str()) != 0) die("chdir " + dir);
    disk::load_all_stores();
  }
  auto backend = std::make_unique<KeyWaits>();
  KeyWaits& waits = *backend;
  console::install_backend(std::move(backend));
  auto t0 = Clock::now();
  store::remove_all_records(store::best_store);
  store::remove_all_records(store::best2_store);
  contracts::conclude_contracts();
  const double all = seconds_since(t0);
  const double first = waits.pages == 0 ? all : std::chrono::duration<double>(waits.first - t0).count();
  std::printf("%.6f %.6f %ld\n", first, all, waits.pages);
  return 0;
}

// ---- The program itself, headless and in a pseudo-terminal ----

std::string g_program = TARVEL_BINARY;

double run_headless(const std::string& dir, const std::string& keys) {
  const std::string keys_file = dir + "/bench.keys";
  write_durably(keys_file, keys);
  auto t0 = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) _exit(127);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(g_program.c_str(), g_program.c_str(), "--keys", keys_file.c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  double t = seconds_since(t0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "register_bench: headless run failed\n");
    std::exit(1);
  }
  return t;
}

// The program in a pseudo-terminal of 25x80: once its first screen has settled, `keys`
// are typed at once; the time from then to the end of the run.
double run_in_pty(const std::string& dir, const std::string& keys) {
  int master = -1;
  winsize size{25, 80, 0, 0};
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) die("forkpty");
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) _exit(127);
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("LANG", "C.UTF-8", 1);
    ::execl(g_program.c_str(), g_program.c_str(), nullptr);
    _exit(127);
  }
  char buf[65536];
  bool seen_output = false;
  std::optional<Clock::time_point> typed;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    int ready = ::poll(&p, 1, typed ? 1000 : 300);
    if (ready == 0) {
      if (!typed && seen_output) {
        typed = Clock::now();
        if (::write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) die("type");
      }
      continue;
    }
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;  // the program has ended and closed the terminal
    seen_output = true;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  double t = seconds_since(*typed);
  ::close(master);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "register_bench: terminal run failed (status %d)\n", status);
    std::exit(1);
  }
  return t;
}

// ---- Parts ----

void ensure_dir(const std::string& dir) { ::mkdir(dir.c_str(), 0755); }

bool have_files(const std::string& dir) { return files_size(dir) > 0; }

void part_load(const std::string& base, int runs) {
  const std::string dir = base + "/registers";
  ensure_dir(dir);
  if (!have_files(dir)) run_child({"--child", "generate", dir, "300000", "300000", "5000"});
  const double mib = static_cast<double>(files_size(dir)) / (1024.0 * 1024.0);
  std::vector<double> plain, durable, load, load_all, save_all, load_peak, save_peak;
  for (int i = 0; i < runs; ++i) {
    plain.push_back(plain_copy(dir));
    durable.push_back(durable_copy(dir));
    ChildRun l = run_child({"--child", "load", dir});
    load.push_back(l.figures.at(0));
    load_peak.push_back(l.peak_mib);
    ChildRun ls = run_child({"--child", "loadsave", dir});
    load_all.push_back(ls.figures.at(1));
    save_all.push_back(ls.figures.at(1) - ls.figures.at(0));
    save_peak.push_back(ls.peak_mib);
  }
  const double p = median(plain), c = median(durable);
  std::printf("registers: %.1f MiB in the three files (300000 suppliers, 300000 buyers)\n", mib);
  std::printf("  plain copy (read, write, no flush)      %8.3f s\n", p);
  std::printf("  durable copy (read, write, fsync each)  %8.3f s\n", c);
  std::printf("  load                                    %8.3f s   %5.2fx the plain copy\n",
              median(load), median(load) / p);
  std::printf("  save                                    %8.3f s   %5.2fx the durable copy\n",
              median(save_all), median(save_all) / c);
  std::printf("  load and save                           %8.3f s   %5.2fx the durable copy\n",
              median(load_all), median(load_all) / c);
  std::printf("  peak memory, load                       %8.1f MiB %5.2fx the files\n",
              median(load_peak), median(load_peak) / mib);
  std::printf("  peak memory, load and save              %8.1f MiB %5.2fx the files\n",
              median(save_peak), median(save_peak) / mib);
}

// A run of the program itself on `dir` with `args`, its standard output into `out`
// ("/dev/null" to drop it): the time and the peak memory. A run that ends otherwise than
// `expected_status` ends the benchmark.
ChildRun run_program(const std::string& dir, const std::vector<std::string>& args,
                     const std::string& out, int expected_status = 0) {
  const bench::ProgramRun r = bench::run_program(g_program, dir, args, out);
  if (r.status != expected_status) {
    std::fprintf(stderr, "register_bench: %s %s failed (status %d)\n", g_program.c_str(),
                 args.empty() ? "" : args[0].c_str(), r.status);
    std::exit(1);
  }
  ChildRun run;
  run.figures.push_back(r.seconds);
  run.peak_mib = r.peak_mib;
  return run;
}

void copy_data_files(const std::string& from, const std::string& to) {
  ensure_dir(to);
  for (const char* f : kFiles) copy_file(from + "/" + f, to + "/" + f, false);
}

// The shell tools and the whole batch on 200 000 suppliers and 200 000 buyers of 5000
// goods, beside the bare load of the same files; every peak memory beside their size.
void part_tools(const std::string& base, int runs) {
  const std::string dir = base + "/batch";
  ensure_dir(dir);
  if (!have_files(dir)) run_child({"--child", "generate", dir, "200000", "200000", "5000"});
  const std::string csv = base + "/suppliers.csv";
  run_program(dir, {"--export", "suppliers"}, csv);
  struct stat st {};
  ::stat(csv.c_str(), &st);
  const double csv_mib = static_cast<double>(st.st_size) / (1024.0 * 1024.0);
  const double mib = static_cast<double>(files_size(dir)) / (1024.0 * 1024.0);
  const std::string import_dir = base + "/import";
  struct Figures {
    std::vector<double> time, peak;
    void add(const ChildRun& r, std::size_t i = 0) {
      time.push_back(r.figures.at(i));
      peak.push_back(r.peak_mib);
    }
  };
  Figures load, check, report, export_, import, batch;
  std::vector<double> load_process;
  double pages = 0;
  for (int i = 0; i < runs; ++i) {
    const ChildRun bare = run_child({"--child", "load", dir});
    load.add(bare);
    load_process.push_back(bare.process_seconds);
    check.add(run_program(dir, {"--check"}, "/dev/null"));
    report.add(run_program(dir, {"--report"}, "/dev/null"));
    export_.add(run_program(dir, {"--export", "suppliers"}, "/dev/null"));
    copy_data_files(dir, import_dir);
    import.add(run_program(import_dir, {"--import", "suppliers", csv}, "/dev/null"));
    ChildRun b = run_child({"--child", "batchfiles", dir});
    batch.add(b, 1);
    pages = b.figures.at(2);
  }
  const double l = median(load.time), lp = median(load_process), r = median(report.time);
  std::printf("shell tools, 200000 suppliers x 200000 buyers of 5000 goods: %.1f MiB in the files, "
              "CSV of the suppliers %.1f MiB\n", mib, csv_mib);
  std::printf("  bare load                               %8.3f s                     %7.1f MiB %5.2fx the files\n",
              l, median(load.peak), median(load.peak) / mib);
  // The tools are timed as whole processes, their start and exit included; so is this load.
  std::printf("  bare load, its whole process            %8.3f s\n", lp);
  auto line = [&](const char* name, const Figures& f, double ref, const char* ref_name, double size) {
    std::printf("  %-39s %8.3f s   %5.2fx %-13s %7.1f MiB %5.2fx the files%s", name,
                median(f.time), median(f.time) / ref, ref_name, median(f.peak), median(f.peak) / size,
                size != mib ? " and the CSV" : "");
    if (ref == l) std::printf("; %4.2fx the load's whole process", median(f.time) / lp);
    std::printf("\n");
  };
  line("--check", check, l, "the load", mib);
  line("--report", report, l, "the load", mib);
  line("--export suppliers", export_, l, "the load", mib);
  line("--import suppliers (into the files)", import, l, "the load", mib + csv_mib);
  std::printf("  choice 4 to its end, %6.0f pages       %8.3f s   %5.2fx --report     %7.1f MiB %5.2fx the files\n",
              pages, median(batch.time), median(batch.time) / r, median(batch.peak),
              median(batch.peak) / mib);
}

void part_table(const std::string& base, int runs) {
  const std::string dir = base + "/table";
  ensure_dir(dir);
  if (!have_files(dir)) run_child({"--child", "generate", dir, "100000", "1000", "5000"});
  // The view submenu and back, with and without the supplier table between.
  const std::string with_table = "3\r1\r 4\r6\r", without = "3\r4\r6\r";
  std::vector<double> headless, pty;
  for (int i = 0; i < runs; ++i) {
    headless.push_back(run_headless(dir, "3{Enter}1{Enter} 4{Enter}6{Enter}") -
                       run_headless(dir, "3{Enter}4{Enter}6{Enter}"));
    pty.push_back(run_in_pty(dir, with_table) - run_in_pty(dir, without));
  }
  const double h = median(headless), t = median(pty);
  std::printf("supplier table of 100000 rows, keys to key wait\n");
  std::printf("  headless                                %8.3f s\n", h);
  std::printf("  pseudo-terminal                         %8.3f s   %5.2fx headless\n", t, t / h);
}

void part_batch(int runs) {
  struct Case {
    const char* name;
    const char* suppliers;
    const char* buyers;
    const char* goods;
  };
  for (const Case& c : {Case{"20000 x 20000 of 4 goods", "20000", "20000", "4"},
                        Case{"200000 x 200000 of 5000 goods", "200000", "200000", "5000"}}) {
    std::vector<double> first, all;
    double pages = 0;
    for (int i = 0; i < runs; ++i) {
      ChildRun r = run_child({"--child", "batch", c.suppliers, c.buyers, c.goods});
      first.push_back(r.figures.at(0));
      all.push_back(r.figures.at(1));
      pages = r.figures.at(2);
    }
    std::printf("batch conclusion, %s:\n  first page after %8.3f s; all %.0f pages, every key at once, %8.3f s\n",
                c.name, median(first), pages, median(all));
  }
}

}  // namespace

int main(int argc, char** argv) {
  g_self = "/proc/self/exe";
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) g_self.assign(self, static_cast<std::size_t>(n));
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--child") {
    const std::string& what = args.at(1);
    if (what == "load") return child_load(args.at(2), false);
    if (what == "loadsave") return child_load(args.at(2), true);
    if (what == "generate") {
      return child_generate(args.at(2), std::stoi(args.at(3)), std::stoi(args.at(4)), std::stoi(args.at(5)));
    }
    if (what == "batchfiles") return child_batch(0, 0, 0, args.at(2));
    if (what == "batch") {
      return child_batch(std::stoi(args.at(2)), std::stoi(args.at(3)), std::stoi(args.at(4)));
    }
    return 2;
  }
  bench::Arguments a = bench::parse_arguments(args);
  const int runs = a.runs;
  std::vector<std::string> parts = std::move(a.parts);
  std::string base = a.dir;
  if (parts.empty()) parts = {"load", "tools", "table", "batch"};
  ensure_dir(base);
  if (char* real = ::realpath(base.c_str(), nullptr)) {
    base = real;
    std::free(real);
  }
  for (const auto& p : parts) {
    if (p == "load") part_load(base, runs);
    if (p == "tools") part_tools(base, runs);
    if (p == "table") part_table(base, runs);
    if (p == "batch") part_batch(runs);
  }
  return 0;
}
