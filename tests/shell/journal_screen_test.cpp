// Unsaved work across an end without saving: a session of every kind of change that ends
// without choice 6 (a key script that runs out ends the run as a lost terminal does)
// comes back at the next start-up on Д, exactly; Н keeps its journal aside, and so does a
// declined save; a journal of other files is never replayed; and a run killed at any key
// wait, or while writing the journal, comes back as the operator last saw it.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>

#include "console/console.h"
#include "disk/disk.h"
#include "disk/journal.h"
#include "shell/shell.h"
#include "store/datafile_parse.h"
#include "store/store.h"
#include "support/screen_run.h"
#include "support/scripted_keys.h"
#include "support/quiet_fork.h"
#include "support/sanitized.h"

namespace {

namespace fs = std::filesystem;
using screen_test::read_bytes;
using screen_test::run;

screen_test::Setup registers() {
  return screen_test::with_files(
      {R"(поставщик(1,"Alpha","Sugar","Plant 3",10,500,12.5,7))",
       R"(поставщик(5,"Gamma","Sugar","Plant 3",10,500,11,3))"},
      {R"(покупатель(2,"Beta","Sugar","North",20,14,10))",
       R"(покупатель(3,"Kappa","Tea","North",20,14,10))"},
      {R"(sup("производитель","North"))", R"(sup("North","Plant 3"))",
       R"(sup("производитель","East"))", R"(sup("East","Plant 4"))"});
}

// An add with the region prompts of a new producer, an edit, a deletion, a branch
// deletion, a kept request of a search, and a search whose contract page is shown; ends
// in the main menu.
const std::string kSession =
    "1{Enter}3{Enter}7{Enter}Delta{Enter}Sugar{Enter}Plant 9{Enter}10{Enter}500{Enter}12.5{Enter}"
    "7{Enter}South{Enter}производитель{Enter}Н"
    "1{Enter}5{Enter}Gamma2{Enter}Sugar{Enter}Plant 3{Enter}1{Enter}2{Enter}3{Enter}4{Enter}5{Enter}"
    "2{Enter}2{Enter}2{Enter} 3{Enter}East{Enter} 4{Enter}"
    "5{Enter}1{Enter}Typed{Enter}Salt{Enter}Plant 9{Enter}20{Enter}14{Enter}10{Enter}Д17{Enter}"
    "1{Enter}Typed{Enter}Sugar{Enter}North{Enter}20{Enter}14{Enter}10{Enter}x3{Enter}";
const std::string kSaveAndLeave = "6{Enter}Д";
const char* const kFiles[] = {"kurs1.dat", "kurs2.dat", "web.dat"};

// The files the same session gives when it is saved at its end.
std::map<std::string, std::string> saved_normally() {
  static const auto files = [] {
    auto r = run(kSession + kSaveAndLeave, registers());
    EXPECT_EQ(r.status, 0) << r.dump();
    std::map<std::string, std::string> out;
    for (const char* f : kFiles) out[f] = r.file(f);
    return out;
  }();
  return files;
}

std::string names_in(const fs::path& dir) {
  std::string out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name != "kurs1.dat" && name != "kurs2.dat" && name != "web.dat" && name != "tarvel.history") {
      out += name + " ";
    }
  }
  return out;
}

TEST(JournalScreen, ASessionEndedWithoutSavingComesBackOnД) {
  auto lost = run(kSession, registers());
  ASSERT_EQ(lost.status, 3) << lost.dump();
  EXPECT_EQ(names_in(lost.dir), "tarvel.journal ");
  screen_test::Setup again;
  again.dir = lost.dir;

  // The question, in the style of the save question, with the alarm.
  auto asked = run("", again);
  EXPECT_NE(asked.row(6).find("Восстановление изменений"), std::string::npos) << asked.dump();
  EXPECT_EQ(asked.text(8, 19, 33), "   Есть изменения, не сохранённые") << asked.dump();
  EXPECT_EQ(asked.text(9, 19, 31), "     в прошлый раз. Вернуть их?") << asked.dump();
  EXPECT_EQ(asked.text(11, 19, 23), "             [Д]а/[Н]ет") << asked.dump();
  EXPECT_EQ(asked.tones, (std::vector<std::string>{"494 20", "392 30"}));
  // Other keys are no answer.
  auto other = run("xд{Enter}", again);
  EXPECT_NE(other.row(6).find("Восстановление изменений"), std::string::npos) << other.dump();

  auto restored = run("Д" + kSaveAndLeave, again);
  EXPECT_EQ(restored.status, 0) << restored.dump();
  for (const char* f : kFiles) EXPECT_EQ(restored.file(f), saved_normally()[f]) << f;
  EXPECT_EQ(names_in(lost.dir), "");
}

TEST(JournalScreen, НStartsFromTheFilesAndKeepsTheJournalAside) {
  auto lost = run(kSession, registers());
  screen_test::Setup again;
  again.dir = lost.dir;
  auto declined = run("Н6{Enter}", again);
  EXPECT_EQ(declined.status, 0) << declined.dump();
  for (const char* f : kFiles) EXPECT_EQ(declined.file(f), registers().files[f]) << f;
  std::string left = names_in(lost.dir);
  EXPECT_EQ(left.rfind("tarvel.journal.", 0), 0u) << left;
  EXPECT_EQ(left.find(' '), left.size() - 1) << left;
  // The next start-up asks nothing.
  auto next = run("", again);
  EXPECT_EQ(next.text(22, 31, 16), "*Базы загружены*") << next.dump();
  EXPECT_EQ(next.row(6).find("Восстановление"), std::string::npos) << next.dump();
}

TEST(JournalScreen, AJournalOfFilesChangedSinceIsKeptAsideNotReplayed) {
  auto lost = run(kSession, registers());
  screen_test::write_bytes(lost.dir / "kurs2.dat",
                           screen_test::data_file({R"(покупатель(4,"Other","Salt","East",1,2,3))"}));
  screen_test::Setup again;
  again.dir = lost.dir;
  auto r = run("", again);
  std::string screen = r.dump();
  EXPECT_NE(screen.find("Журнал изменений не подходит к"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Он сохранён как"), std::string::npos) << screen;
  EXPECT_NE(screen.find("│ tarvel.journal.20"), std::string::npos) << screen;
  std::string left = names_in(lost.dir);
  EXPECT_EQ(left.rfind("tarvel.journal.", 0), 0u) << left;
}

// A declined save keeps the journal aside, as a declined recovery does: the next start-up
// asks nothing, and the changes wait for tarvel --recover.
TEST(JournalScreen, NoChangeLeavesNoJournalAndADeclinedSaveKeepsItAside) {
  auto looked = run("3{Enter}1{Enter}x4{Enter}", registers());
  EXPECT_EQ(names_in(looked.dir), "");
  auto declined = run(kSession + "6{Enter}Н", registers());
  EXPECT_EQ(declined.status, 0) << declined.dump();
  std::string left = names_in(declined.dir);
  EXPECT_EQ(left.rfind("tarvel.journal.20", 0), 0u) << left;
  EXPECT_EQ(left.find(' '), left.size() - 1) << left;
  for (const char* f : kFiles) EXPECT_EQ(declined.file(f), registers().files[f]) << f;
  screen_test::Setup again;
  again.dir = declined.dir;
  auto next = run("", again);
  EXPECT_EQ(next.text(22, 31, 16), "*Базы загружены*") << next.dump();
}

// ---- Killed at any moment ----

// The status of a child whose session ended by itself (choice 6): one the program never
// gives, so that no end of the program's own (a fatal fault's 1 above all) passes for it.
constexpr int kEndedByItself = 100;
// The status a kill ends the child with.
constexpr int kKilled = 0;

// The fault report is on the screen: its last row asks for the space bar.
bool shows_fault_report(const console::ScreenView& view) {
  static const std::string kSign = "Press the SPACE bar";
  if (view.cursor_row != console::kScreenRows - 1) return false;
  const auto* row = &view.cells[static_cast<std::size_t>((console::kScreenRows - 1) * console::kScreenCols)];
  for (std::size_t c = 0; c < kSign.size(); ++c) {
    if (row[c].ch != static_cast<std::uint8_t>(kSign[c])) return false;
  }
  return true;
}

// The scripted keyboard of a session run in a child process: at the key wait numbered
// `at` it writes down the stores as the operator sees them (the search's request is no
// record of theirs) and then dies, there or in the middle of the next write to the disk.
class DyingKeyboard : public screen_test::ScriptedKeys {
 public:
  std::size_t at = 0;
  bool torn_next_write = false;
  fs::path snapshot;

  console::Key wait_key(const console::ScreenView& view) override {
    // A fatal fault is never taken for a key wait to die at: the program ends as it
    // does after one, and the test sees its status.
    if (shows_fault_report(view)) return {' ', false};
    if (keys.empty() && dying_) ::_exit(kKilled);
    if (awaited_++ == at || keys.empty()) {
      screen_test::write_bytes(snapshot, stores_seen());
      if (!torn_next_write || keys.empty()) ::_exit(kKilled);
      dying_ = true;
      disk::SystemCalls real = disk::system_calls();
      disk::system_calls().write = [real](int fd, const void* data, size_t n) -> ssize_t {
        real.write(fd, data, n / 2);
        ::_exit(kKilled);
      };
    }
    return ScriptedKeys::wait_key(view);
  }

 private:
  template <class R>
  static std::string seen(store::RecordStore<R>& s) {
    std::string out;
    store::StoreWalk<R> walk(s);
    const auto& scratch = store::detail::scratch_records;
    while (const R* r = walk.next()) {
      if (std::find(scratch.begin(), scratch.end(), r) == scratch.end()) store::append_line(out, *r);
    }
    return out;
  }
  static std::string stores_seen() {
    return seen(store::supplier_store) + "|" + seen(store::buyer_store) + "|" +
           seen(store::network_store);
  }
  std::size_t awaited_ = 0;
  bool dying_ = false;
};

// Runs `keys` on the registers in `root`/data in a child process that dies at key wait
// `at` (or when the keys run out), then starts the program again there, brings the
// journal back with Д and saves. Nothing when the session ended by itself before; a
// failure when it ended any other way than killed (a fatal fault, a crash); else whether
// the saved files are the stores the operator last saw. With `undo_all`, every change
// brought back is undone before the save (a branch deletion that finds nothing makes
// the save asked for): the saved files are then those the session started from.
std::optional<::testing::AssertionResult> kill_and_recover(const fs::path& root,
                                                           const screen_test::Setup& registers,
                                                           const std::string& keys,
                                                           std::size_t at, bool torn,
                                                           bool undo_all = false) {
  fs::remove_all(root);
  fs::create_directories(root / "data");
  for (const auto& [name, bytes] : registers.files) screen_test::write_bytes(root / "data" / name, bytes);
  pid_t child = test_support::quiet_fork();
  if (child == 0) {
    fs::current_path(root / "data");
    auto keyboard = std::make_unique<DyingKeyboard>();
    keyboard->at = at;
    keyboard->torn_next_write = torn;
    keyboard->snapshot = root / "snapshot";
    keyboard->type(keys);
    console::install_backend(std::move(keyboard));
    shell::run_system();
    ::_exit(kEndedByItself);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status)) return ::testing::AssertionFailure() << "the session crashed: " << status;
  if (WEXITSTATUS(status) == kEndedByItself) return std::nullopt;
  if (WEXITSTATUS(status) != kKilled) {
    return ::testing::AssertionFailure() << "the session ended with status " << WEXITSTATUS(status)
                                         << " (1: a fatal fault, its report above)";
  }
  screen_test::Setup again;
  again.dir = root / "data";
  // A journal cut before its first change goes without a question.
  bool asks = fs::exists(root / "data" / "tarvel.journal") &&
              !disk::holds_no_change(read_bytes(root / "data" / "tarvel.journal"));
  if (asks) screen_test::write_bytes(root / "journal-seen", "");
  if (asks && std::getenv("TARVEL_KEEP_FAILED")) fs::copy(root / "data", root / "before", fs::copy_options::recursive);
  std::string recovery = asks ? "Д" + kSaveAndLeave : "6{Enter}";
  if (undo_all) {
    recovery = asks ? "Д" : "";
    for (int i = 0; i < 80; ++i) recovery += "{Ctrl-Z} ";
    recovery += "2{Enter}3{Enter}Nowhere{Enter} 4{Enter}" + kSaveAndLeave;
  }
  auto r = run(recovery, again);
  if (r.status != 0) return ::testing::AssertionFailure() << "the recovery ended with " << r.status << "\n" << r.dump();
  std::string files = r.file("kurs1.dat") + "|" + r.file("kurs2.dat") + "|" + r.file("web.dat");
  if (undo_all) {
    const std::string loaded =
        registers.files.at("kurs1.dat") + "|" + registers.files.at("kurs2.dat") + "|" + registers.files.at("web.dat");
    if (files == loaded) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "saved after undoing everything recovered:\n" << files
                                         << "\nloaded:\n" << loaded;
  }
  // Without a journal the session had changed nothing yet.
  if (files != read_bytes(root / "snapshot")) {
    if (std::getenv("TARVEL_KEEP_FAILED")) fs::copy(root, root.string() + ".failed", fs::copy_options::recursive);
    return ::testing::AssertionFailure() << "saved after recovery:\n" << files << "\nlast seen:\n"
                                         << read_bytes(root / "snapshot");
  }
  return ::testing::AssertionSuccess();
}

std::string braces_to_keys(std::string keys) {
  for (std::size_t p; (p = keys.find("{Enter}")) != std::string::npos;) keys.replace(p, 7, "\r");
  return keys;
}

// Under the sanitizers, where every run costs several times as much, every second key
// wait is killed once, at it and in the next write in turn; the plain build kills both
// ways at every one.
constexpr bool kBothKillsAtEveryWait = !test_support::kSanitized;
constexpr std::size_t kWaitsApart = test_support::repeats<std::size_t>(1, 2);

TEST(JournalScreen, AKillAtAnyKeyWaitOrInTheNextWriteComesBackAsLastSeen) {
  const fs::path root = fs::temp_directory_path() / ("tarvel-kill-" + std::to_string(::getpid()));
  int kills = 0;
  for (std::size_t at = 0;; at += kWaitsApart) {
    bool session_over = false;
    for (bool torn : {false, true}) {
      if (!kBothKillsAtEveryWait && torn != (at / kWaitsApart % 2 == 1)) continue;
      SCOPED_TRACE("killed at key wait " + std::to_string(at) + (torn ? ", in the next write" : ""));
      auto outcome = kill_and_recover(root, registers(), braces_to_keys(kSession + kSaveAndLeave), at, torn);
      if (!outcome) {
        session_over = true;
        break;
      }
      ++kills;
      EXPECT_TRUE(*outcome);
    }
    if (session_over) break;
  }
  fs::remove_all(root);
  EXPECT_GT(kills, kBothKillsAtEveryWait ? 40 : 10);
}

// A long run of random keys over random small registers, with undos and redos among the
// operations, killed at random key waits: each time, the next start-up with Д gives
// exactly the stores of the last key wait; with `undo_all`, undoing everything it gives
// back leaves the files the session started from.
void run_random_sessions(long total, bool undo_all) {
  const char* fixed = std::getenv("TARVEL_LONG_RUN_SEED");
  const unsigned seed = fixed != nullptr ? static_cast<unsigned>(std::atol(fixed))
                                         : static_cast<unsigned>(std::random_device{}());
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::vector<std::string> firms = {"Alpha", "Beta", "Gamma"}, goods = {"Sugar", "Tea"},
                                 nodes = {"North", "South", "Plant 3", "Plant 4"};
  // Whole operations with random details, as an operator types them from the main menu,
  // and stray keys between them.
  auto digit = [&] { return std::to_string(pick(9)); };
  auto node = [&] { return pick(5) == 0 ? std::string("New ") + digit() : nodes[pick(4)]; };
  auto fields = [&] {
    return firms[pick(3)] + "\r" + goods[pick(2)] + "\r" + node() + "\r" + digit() + "\r100\r" + digit() +
           "\r" + digit() + "\r";
  };
  auto regions = [&] { return node() + "\r" + (pick(2) == 0 ? "производитель\r" : std::string("\x1b")); };
  const std::vector<std::function<std::string()>> chunks = {
      [&] { return "2\r1\r" + digit() + "\r \x1b" "4\r"; },
      [&] { return "2\r2\r" + digit() + "\r \x1b" "4\r"; },
      [&] { return "2\r3\r" + node() + "\r 4\r"; },
      [&] { return "1\r3\r" + digit() + "\r" + fields() + regions() + (pick(2) ? "Н" : "Д") + "5\r"; },
      [&] { return "1\r4\r" + digit() + "\r" + firms[pick(3)] + "\rSugar\r" + node() + "\r5\r9\r9\r" + regions() + "Н5\r"; },
      [&] { return "1\r1\r" + digit() + "\r" + fields() + regions() + "5\r"; },
      [&] { return "5\r1\rTyped\r" + goods[pick(2)] + "\r" + node() + "\r" + digit() + "\r15\r9\r" +
                   (pick(2) ? "Д" + digit() + "\r" + regions() : std::string("x")) + "x3\r"; },
      [&] { return "5\r2\rTyped\r" + goods[pick(2)] + "\r" + node() + "\r1\r100\r1\r1\rxx3\r"; },
      [&] { return std::string("4\rxxxxxx"); },
      [&] { return std::string(pick(2) ? "\x1b" : " ") + digit(); },
      // Ctrl-Z or Ctrl-R at the main menu's entry, and a key for its box.
      [&] { return std::string(pick(3) ? "\x1a " : "\x12 "); },
      [&] { return std::string("\x1a \x1a "); },
  };
  const fs::path root = fs::temp_directory_path() / ("tarvel-long-" + std::to_string(::getpid()));
  long typed = 0;
  int kills = 0, ended = 0, journals = 0;
  while (typed < total) {
    std::vector<std::string> suppliers, buyers, links = {R"(sup("производитель","North"))"};
    for (int i = pick(5); i >= 0; --i) {
      suppliers.push_back("поставщик(" + std::to_string(pick(9)) + ",\"" + firms[pick(3)] + "\",\"" +
                          goods[pick(2)] + "\",\"" + nodes[pick(4)] + "\"," + std::to_string(pick(30)) +
                          ",100," + std::to_string(pick(20)) + ".5," + std::to_string(pick(9)) + ")");
    }
    for (int i = pick(5); i >= 0; --i) {
      buyers.push_back("покупатель(" + std::to_string(pick(9)) + ",\"" + firms[pick(3)] + "\",\"" +
                       goods[pick(2)] + "\",\"" + nodes[pick(4)] + "\"," + std::to_string(pick(30)) +
                       "," + std::to_string(pick(20)) + "," + std::to_string(pick(9)) + ")");
    }
    for (int i = pick(4); i >= 0; --i) {
      links.push_back("sup(\"" + nodes[pick(2)] + "\",\"" + nodes[2 + pick(2)] + "\")");
    }
    std::string keys;
    const int length = 200 + pick(600);
    while (static_cast<int>(text::to_cp866(keys).size()) < length) {
      keys += chunks[static_cast<std::size_t>(pick(static_cast<int>(chunks.size())))]();
    }
    typed += length;
    auto outcome = kill_and_recover(root, screen_test::with_files(suppliers, buyers, links),
                                    text::to_utf8(text::to_cp866(keys)), static_cast<std::size_t>(pick(length)),
                                    pick(4) == 0, undo_all);
    if (!outcome) {
      ++ended;
      continue;
    }
    journals += fs::exists(root / "journal-seen");
    ++kills;
    ASSERT_TRUE(*outcome) << "seed " << seed << " (TARVEL_LONG_RUN_SEED), keys: " << keys;
  }
  fs::remove_all(root);
  std::printf("%d sessions killed, %d ended by themselves, %d with a journal\n", kills, ended, journals);
  EXPECT_GT(kills, 0);
}

// TARVEL_LONG_RUN_KEYS sets how many keys in all (100 000 by default, 30 000 under the
// sanitizers).
TEST(JournalScreen, RandomSessionsKilledAtRandomComeBackAsLastSeen) {
  const char* wanted = std::getenv("TARVEL_LONG_RUN_KEYS");
  run_random_sessions(wanted != nullptr ? std::atol(wanted) : test_support::repeats(100000, 30000), false);
}

// The same sessions, every change brought back then undone: the undo stack comes back
// whole and exact through every kill. A fifth of the keys.
TEST(JournalScreen, RandomSessionsKilledAtRandomAndUndoneLeaveTheFilesAsLoaded) {
  const char* wanted = std::getenv("TARVEL_LONG_RUN_KEYS");
  run_random_sessions(wanted != nullptr ? std::atol(wanted) / 5 : test_support::repeats(20000, 6000), true);
}

}  // namespace
