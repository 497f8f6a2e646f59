// Unsaved work across an end without saving: a session of every kind of change that ends
// without choice 6 (a key script that runs out ends the run as a lost terminal does)
// comes back at the next start-up on Д, exactly; Н keeps its journal aside; a journal of
// other files is never replayed; and a run killed at any key wait, or while writing the
// journal, comes back as the operator last saw it.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "console/console.h"
#include "disk/disk.h"
#include "shell/shell.h"
#include "store/datafile_parse.h"
#include "store/store.h"
#include "support/screen_run.h"
#include "support/scripted_keys.h"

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
    if (name != "kurs1.dat" && name != "kurs2.dat" && name != "web.dat") out += name + " ";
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

TEST(JournalScreen, NoChangeLeavesNoJournalAndADeclinedSaveRemovesIt) {
  auto looked = run("3{Enter}1{Enter}x4{Enter}", registers());
  EXPECT_EQ(names_in(looked.dir), "");
  auto declined = run(kSession + "6{Enter}Н", registers());
  EXPECT_EQ(declined.status, 0) << declined.dump();
  EXPECT_EQ(names_in(declined.dir), "");
  for (const char* f : kFiles) EXPECT_EQ(declined.file(f), registers().files[f]) << f;
}

// ---- Killed at any moment ----

// The scripted keyboard of a session run in a child process: at the key wait numbered
// `at` it writes down the stores as the operator sees them (the search's request is no
// record of theirs) and then dies, there or in the middle of the next write to the disk.
class DyingKeyboard : public screen_test::ScriptedKeys {
 public:
  std::size_t at = 0;
  bool torn_next_write = false;
  fs::path snapshot;

  console::Key wait_key(const console::ScreenView& view) override {
    if (awaited_++ == at) {
      screen_test::write_bytes(snapshot, stores_seen());
      if (!torn_next_write) ::_exit(0);
      disk::SystemCalls real = disk::system_calls();
      disk::system_calls().write = [real](int fd, const void* data, size_t n) -> ssize_t {
        real.write(fd, data, n / 2);
        ::_exit(0);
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
};

std::string braces_to_keys(std::string keys) {
  for (std::size_t p; (p = keys.find("{Enter}")) != std::string::npos;) keys.replace(p, 7, "\r");
  return keys;
}

TEST(JournalScreen, AKillAtAnyKeyWaitOrInTheNextWriteComesBackAsLastSeen) {
  const fs::path root = fs::temp_directory_path() / ("tarvel-kill-" + std::to_string(::getpid()));
  int kills = 0;
  for (std::size_t at = 0;; ++at) {
    bool session_over = false;
    for (bool torn : {false, true}) {
      SCOPED_TRACE("killed at key wait " + std::to_string(at) + (torn ? ", in the next write" : ""));
      fs::remove_all(root);
      fs::create_directories(root / "data");
      for (const auto& [name, bytes] : registers().files) screen_test::write_bytes(root / "data" / name, bytes);
      pid_t child = ::fork();
      if (child == 0) {
        fs::current_path(root / "data");
        auto keyboard = std::make_unique<DyingKeyboard>();
        keyboard->at = at;
        keyboard->torn_next_write = torn;
        keyboard->snapshot = root / "snapshot";
        keyboard->type(braces_to_keys(kSession + kSaveAndLeave));
        console::install_backend(std::move(keyboard));
        shell::run_system();
        ::_exit(fs::exists(root / "snapshot") ? 0 : 1);
      }
      int status = 0;
      ::waitpid(child, &status, 0);
      ASSERT_TRUE(WIFEXITED(status));
      if (WEXITSTATUS(status) == 1) {
        session_over = true;
        break;
      }
      ++kills;
      // The next start-up: Д when it asks, then the save.
      screen_test::Setup again;
      again.dir = root / "data";
      bool asks = fs::exists(root / "data" / "tarvel.journal");
      auto r = run(asks ? "Д" + kSaveAndLeave : "6{Enter}", again);
      ASSERT_EQ(r.status, 0) << r.dump();
      std::string files = r.file("kurs1.dat") + "|" + r.file("kurs2.dat") + "|" + r.file("web.dat");
      // Without a journal the session had changed nothing yet, or had saved it all.
      EXPECT_EQ(files, read_bytes(root / "snapshot"));
    }
    if (session_over) break;
  }
  fs::remove_all(root);
  EXPECT_GT(kills, 40);
}

}  // namespace
