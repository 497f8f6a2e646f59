// The tools that replace the data files, --import and --restore N, run with one call of the
// disk seam failing, each call in turn, as the program runs them (the lock taken first):
// whatever fails, a tool that did not replace the files says so, naming a file or a reason;
// after a clean start-up the files are all old or all new, a tool told done left the new
// ones, the history keeps every version it had and the one replaced (or says it could
// not), it is sound, and nothing is left beside the data files.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <set>
#include <string>
#include <vector>

#include "disk/disk.h"
#include "exchange/exchange.h"
#include "store/store.h"
#include "support/failing_calls.h"
#include "support/registers.h"
#include "support/scratch_dir.h"
#include "support/screen_run.h"
#include "text/reasons.h"

namespace {

namespace fs = std::filesystem;
using seam_test::CallTrap;
using Files = std::array<std::string, 3>;  // the bytes of the data files, in their order

Files data_files() {
  Files files;
  for (std::size_t i = 0; i < files.size(); ++i) files[i] = screen_test::read_bytes(store::kDataFiles[i]);
  return files;
}

// A copy of the tree `from` at `to` (made, unless it is there), its files' times kept and the
// names of one file linked again as one (a generation shares the copies of the files it
// did not change with the next).
void copy_tree(const fs::path& from, const fs::path& to, std::map<std::pair<dev_t, ino_t>, fs::path>& copied) {
  fs::create_directory(to, from);
  for (const auto& e : fs::directory_iterator(from)) {
    const fs::path target = to / e.path().filename();
    struct stat st {};
    ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
    if (S_ISDIR(st.st_mode)) {
      copy_tree(e.path(), target, copied);
    } else if (auto same = copied.find({st.st_dev, st.st_ino}); same != copied.end()) {
      fs::create_hard_link(same->second, target);
    } else {
      fs::copy_file(e.path(), target);
      fs::last_write_time(target, fs::last_write_time(e.path()));
      copied.emplace(std::pair{st.st_dev, st.st_ino}, target);
    }
  }
}

// The data directory as the saves before a walk left it, put back before each run of the
// walk: making it again by those saves would take most of the walk's time.
class Snapshot {
 public:
  explicit Snapshot(fs::path at) : at_(std::move(at)) {
    fs::remove_all(at_);
    std::map<std::pair<dev_t, ino_t>, fs::path> copied;
    copy_tree(".", at_, copied);
  }
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;
  ~Snapshot() { fs::remove_all(at_); }
  void put_back() const {
    for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    std::map<std::pair<dev_t, ino_t>, fs::path> copied;
    copy_tree(at_, ".", copied);
  }

 private:
  fs::path at_;
};

// What one run of a tool gave back.
struct Told {
  exchange::Outcome outcome = exchange::Outcome::done;
  std::string messages;  // all of them, one a line
};

class ToolsEveryCall : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<screen_test::ScratchDirectory>("tarvel-tools-walk");
    // The CSV files lie outside the data directory: they are the operator's, read directly.
    rows_ = scratch_->path().string() + "-in";
    fs::create_directories(rows_);
    screen_test::write_bytes(rows_ / "buyers.csv",
                             "number,firm,goods,producer,required_lot,price,term\n3,Нов,Мука,Plant,5,40.5,9\n");
    screen_test::write_bytes(rows_ / "suppliers.csv",
                             "number,firm,goods,producer,min_lot,quantity,price,term\n4,Мел,Мука,Plant,1,2,3,4\n");
    forget_run();
  }
  void TearDown() override {
    disk::restore_system_calls();
    disk::unlock_data_directory();
    forget_run();
    scratch_.reset();
    fs::remove_all(rows_);
  }

  // The process ends: what it loaded goes with it.
  static void forget_run() {
    store::set_change_hooks({});
    screen_test::empty_registers();
    store::loaded_files = {};
  }

  // The first files, and no history: the data directory emptied.
  static void write_first_files() {
    for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    screen_test::write_bytes("kurs1.dat", screen_test::cp("поставщик(1,\"Old\",\"Sugar\",\"Plant\",10,500,12.5,7)\r\n"));
    screen_test::write_bytes("kurs2.dat", screen_test::cp("покупатель(2,\"Old\",\"Sugar\",\"Plant\",20,14,10)\r\n"));
    screen_test::write_bytes("web.dat", screen_test::cp("sup(\"производитель\",\"Plant\")\r\n"));
  }

  // A tool as the program runs it: under the data directory's lock, in a process of its own.
  template <class Tool>
  static Told run_tool(Tool tool) {
    Told told;
    if (auto refusal = disk::lock_data_directory()) {
      told.outcome = exchange::Outcome::fault;
      told.messages = disk::refusal_message(*refusal, false);
      forget_run();
      return told;
    }
    exchange::ToolResult result = tool();
    disk::unlock_data_directory();
    forget_run();
    told.outcome = result.outcome;
    for (const exchange::Message& m : result.messages) told.messages += m.text + "\n";
    return told;
  }
  Told import(store::Register which, const char* csv) const {
    const std::string path = (rows_ / csv).string();
    return run_tool([&] { return exchange::import_register(which, path, csv); });
  }
  Told import_or_fail(store::Register which, const char* csv) const {
    Told told = import(which, csv);
    EXPECT_EQ(told.outcome, exchange::Outcome::done) << told.messages;
    return told;
  }

  // The versions the history holds, each brought back byte for byte; a generation that
  // cannot be brought back is named in `problem`.
  static std::set<Files> history_versions(std::string& problem) {
    std::set<Files> versions;
    const std::vector<disk::Generation> listing = disk::list_generations();
    for (const disk::Generation& g : listing) {
      Files v;
      for (std::size_t i = 0; i < v.size(); ++i) {
        auto bytes = disk::generation_bytes(g, i, &listing);
        if (!bytes) problem += "generation " + g.name + " cannot be brought back; ";
        v[i] = bytes.value_or("");
      }
      versions.insert(v);
    }
    return versions;
  }

  // The register set before the tool and as a tool told done leaves it.
  struct Expected {
    Files old_files, new_files;
    std::set<Files> history;  // the versions of the history before the tool
  };

  // After a run of the tool: the clean start-up, and what is wrong with what it finds.
  static std::string check_after(const Told& told, const CallTrap& trap, const Expected& e) {
    std::string problem;
    std::string history_problem;
    if (auto p = disk::recover_interrupted_save(&history_problem)) return "the clean start-up: " + *p;
    const Files files = data_files();
    const bool old_files = files == e.old_files, new_files = files == e.new_files;
    if (!old_files && !new_files) problem += "the data files are mixed; ";
    if (told.outcome == exchange::Outcome::done && !new_files) problem += "told done, the files not replaced; ";
    if (trap.at == 0 && told.outcome != exchange::Outcome::done) problem += "failed without a failure; ";
    if (new_files && !old_files && told.messages.find("файлы данных не изменены") != std::string::npos) {
      problem += "told the files unchanged, which the next start made new; ";
    }
    if (told.outcome != exchange::Outcome::done && !names_file_or_reason(told.messages)) {
      problem += "a failure without a file or reason; ";
    }
    // A history that cannot be read is no empty one.
    if (!e.history.empty() && told.messages.find("история пуста") != std::string::npos) {
      problem += "the history told empty; ";
    }
    const std::set<Files> versions = history_versions(problem);
    for (const Files& v : e.history) {
      if (!versions.contains(v)) problem += "a version of the history is lost; ";
    }
    // The version replaced is kept, or the tool or the start-up said it could not be.
    const bool history_told = told.messages.find("не сохранена в истории") != std::string::npos ||
                              !history_problem.empty();
    if (new_files && !versions.contains(e.old_files) && !history_told) {
      problem += "the version replaced is lost untold; ";
    }
    if (std::string h = seam_test::history_fault(); !h.empty()) problem += "history: " + h + "; ";
    if (std::string left = seam_test::leftovers(); !left.empty()) problem += "left beside: " + left + "; ";
    if (!problem.empty()) problem += "[told: " + told.messages + "]";
    return problem;
  }

  // Walks `tool` with each call failing from the data directory as it stands, whose
  // history holds `generations` versions, and whose files a tool told done replaces with
  // `new_files` (by default those the run without failures leaves).
  template <class Tool>
  void walk_from_here(std::size_t generations, std::optional<Files> new_files, Tool tool) {
    Expected e;
    e.old_files = data_files();
    std::string problem;
    e.history = history_versions(problem);
    ASSERT_EQ(problem, "");
    ASSERT_EQ(e.history.size(), generations);
    const Snapshot before(snapshot_path());
    seam_test::walk_every_call(
        [&] { before.put_back(); }, tool,
        [&](const Told& told, const CallTrap& trap) {
          if (trap.at == 0 && !new_files) new_files = data_files();
          e.new_files = *new_files;
          if (e.new_files == e.old_files) return std::string("the tool changes nothing");
          return check_after(told, trap, e);
        },
        100);
  }

  // A message names a data file, a file of the system, the CSV file or the system's reason.
  static bool names_file_or_reason(const std::string& messages) {
    for (const char* name : {"kurs1.dat", "kurs2.dat", "web.dat", "tarvel.", ".csv"}) {
      if (messages.find(name) != std::string::npos) return true;
    }
    for (int error : {EACCES, EIO, ENOSPC, EPERM, EMLINK, ENOLCK}) {
      if (messages.find(text::system_reason(error)) != std::string::npos) return true;
    }
    return false;
  }

  fs::path snapshot_path() const { return scratch_->path().string() + "-before"; }

  std::unique_ptr<screen_test::ScratchDirectory> scratch_;
  fs::path rows_;
};

TEST_F(ToolsEveryCall, AnyOneCallOfAnImportFailing) {
  // The files of one earlier import, whose history holds the first files.
  write_first_files();
  import_or_fail(store::Register::buyers, "buyers.csv");
  walk_from_here(1, std::nullopt, [&] { return import(store::Register::suppliers, "suppliers.csv"); });
}

TEST_F(ToolsEveryCall, AnyOneCallOfARestoreFailing) {
  // Two imports: the history holds the first files (generation 2) and those of the first
  // import (generation 1); generation 2 is brought back.
  write_first_files();
  const Files first = data_files();
  import_or_fail(store::Register::buyers, "buyers.csv");
  import_or_fail(store::Register::suppliers, "suppliers.csv");
  walk_from_here(2, first, [] { return run_tool([] { return exchange::restore_version("2"); }); });
}

// The tools that read the history, when it is there but cannot be listed: each says so,
// naming the history and the reason, and fails; none tells it empty.
TEST_F(ToolsEveryCall, AHistoryThatCannotBeListedIsToldSoNotEmpty) {
  write_first_files();
  import_or_fail(store::Register::buyers, "buyers.csv");
  const std::string history = disk::kHistoryDirectory;
  struct Case {
    const char* call;
    std::function<void(disk::SystemCalls&, const disk::SystemCalls&)> fail;
  };
  const Case cases[] = {
      {"lstat", [&](disk::SystemCalls& calls, const disk::SystemCalls& real) {
         calls.lstat = [&, real](const char* p, struct stat* st) {
           if (p == history) return errno = EIO, -1;
           return real.lstat(p, st);
         };
       }},
      {"opendir", [&](disk::SystemCalls& calls, const disk::SystemCalls& real) {
         calls.opendir = [&, real](const char* p) -> DIR* {
           if (p == history) return errno = EACCES, nullptr;
           return real.opendir(p);
         };
       }},
  };
  const std::function<exchange::ToolResult()> tools[] = {
      [] { return exchange::list_history([](std::string_view) {}); },
      [] { return exchange::diff_versions({"1"}, [](std::string_view) {}); },
      [] { return exchange::restore_version("1"); },
  };
  for (const Case& c : cases) {
    for (std::size_t t = 0; t < std::size(tools); ++t) {
      const Files before = data_files();
      const disk::SystemCalls real = disk::system_calls();
      c.fail(disk::system_calls(), real);
      const Told told = run_tool(tools[t]);
      disk::restore_system_calls();
      EXPECT_EQ(told.outcome, exchange::Outcome::fault) << c.call << ", tool " << t << ": " << told.messages;
      EXPECT_NE(told.messages.find("tarvel.history"), std::string::npos) << c.call << ", tool " << t;
      EXPECT_EQ(told.messages.find("история пуста"), std::string::npos) << c.call << ", tool " << t;
      EXPECT_EQ(data_files(), before);
    }
  }
}

// A journal that cannot be looked at may be there: a tool that would replace the files
// refuses, saying it could not look, not that an earlier session left changes.
TEST_F(ToolsEveryCall, AJournalThatCannotBeLookedAtRefusesAndSaysSo) {
  write_first_files();
  const Files before = data_files();
  const disk::SystemCalls real = disk::system_calls();
  disk::system_calls().lstat = [real](const char* p, struct stat* st) {
    if (std::string(p) == disk::kJournal) return errno = EIO, -1;
    return real.lstat(p, st);
  };
  const Told told = import(store::Register::buyers, "buyers.csv");
  disk::restore_system_calls();
  EXPECT_EQ(told.outcome, exchange::Outcome::fault) << told.messages;
  EXPECT_NE(told.messages.find("не удалось проверить журнал tarvel.journal: ошибка ввода-вывода"), std::string::npos)
      << told.messages;
  EXPECT_EQ(told.messages.find("несохранённые изменения"), std::string::npos) << told.messages;
  EXPECT_EQ(data_files(), before);
}

}  // namespace
