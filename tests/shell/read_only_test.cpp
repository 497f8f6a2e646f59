// The read-only program as the operator beside a working one meets it: the registers
// open for viewing only, every choice that would change a store refused with a box, the
// exit without a question, a newer save of the other program loaded when the main menu
// comes back (never during a view), and nothing on disk created, changed or removed.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

#include "console/console.h"
#include "disk/disk.h"
#include "shell/shell.h"
#include "store/datafile.h"
#include "support/marked_saves.h"
#include "support/scratch_dir.h"
#include "support/scripted_keys.h"
#include "support/screen_run.h"
#include "text/cp866.h"
#include "support/quiet_fork.h"

namespace {

namespace fs = std::filesystem;
using screen_test::read_bytes;
using screen_test::write_bytes;

std::string screen_row(const std::string& screen, int row) {
  std::size_t start = 0;
  for (int r = 0; r < row; ++r) start = screen.find('\n', start) + 1;
  return screen.substr(start, screen.find('\n', start) - start);
}

// The directory's names with every file's bytes, permissions and modification time.
std::map<std::string, std::string> directory_state() {
  std::map<std::string, std::string> state;
  for (const auto& e : fs::directory_iterator(".")) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    state[e.path().filename().string()] = std::to_string(st.st_mode) + ":" +
                                          std::to_string(st.st_mtim.tv_sec) + "." +
                                          std::to_string(st.st_mtim.tv_nsec) + ":" + read_bytes(e.path());
  }
  return state;
}

// Save k of the marked saves, made by another process: the working program.
void other_program_saves(int k) {
  pid_t pid = test_support::quiet_fork();
  if (pid == 0) {
    screen_test::fill_marked_stores(k);
    ::_exit(disk::save_register_set().saved ? 0 : 1);
  }
  int status = -1;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

const char* const kBoxLine = "Базы открыты только для просмотра,";

class ReadOnlyProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<screen_test::ScratchDirectory>("tarvel-read-only");
    other_program_saves(1);
    // The working program's journal of unsaved changes: its own, never read here.
    write_bytes(disk::kJournal, "unsaved changes of the working program");
    screen_test::empty_registers();
    store::loaded_files = {};
    auto keyboard = std::make_unique<screen_test::KeysWithActions>();
    keys_ = keyboard.get();
    console::install_backend(std::move(keyboard));
  }
  void TearDown() override {
    store::open_for_viewing_only(false);
    disk::restore_system_calls();
    screen_test::empty_registers();
    scratch_.reset();
  }
  std::size_t keys_before(const std::string& typed) { return text::to_cp866(typed).size(); }
  void look_at(const std::string& typed, std::string& screen) {
    keys_->at[keys_before(typed)] = [&screen](const console::ScreenView& v) { screen = screen_test::screen_text(v); };
  }

  screen_test::KeysWithActions* keys_ = nullptr;
  std::unique_ptr<screen_test::ScratchDirectory> scratch_;
};

TEST_F(ReadOnlyProgram, EveryChoiceThatWouldChangeAStoreShowsTheBoxAndChangesNothing) {
  struct Case {
    const char* choice;  // the keys up to the box
    const char* leave;   // the keys that leave the submenu
  } cases[] = {
      {"1\r1\r", "5\r"}, {"1\r2\r", "5\r"}, {"1\r3\r", "5\r"}, {"1\r4\r", "5\r"},
      {"2\r1\r", "4\r"}, {"2\r2\r", "4\r"}, {"2\r3\r", "4\r"},
      // A demand that finds no supplier, and Д to keep it.
      {"5\r1\rФирма\rНет такого товара\rP1\r1\r100\r10\rД", "3\r"},
  };
  const auto before = directory_state();
  std::string typed, loaded;
  look_at("", loaded);
  std::vector<std::string> boxes(std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    typed += cases[i].choice;
    look_at(typed, boxes[i]);
    typed += std::string(" ") + cases[i].leave;
  }
  keys_->type(typed + "6\r");
  shell::run_system(disk::Access::view_only);
  EXPECT_TRUE(keys_->keys.empty()) << "the exit asked something";

  EXPECT_EQ(screen_row(loaded, 22), "│                    *Базы загружены только для просмотра*                     │")
      << loaded;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_NE(boxes[i].find("ВНИМАНИЕ"), std::string::npos) << cases[i].choice << "\n" << boxes[i];
    EXPECT_NE(boxes[i].find(kBoxLine), std::string::npos) << cases[i].choice << "\n" << boxes[i];
    EXPECT_NE(boxes[i].find("изменить их здесь нельзя"), std::string::npos) << boxes[i];
    EXPECT_NE(boxes[i].find("Нажмите на любую клавишу"), std::string::npos) << boxes[i];
  }
  EXPECT_EQ(screen_test::marker_of_stores(), 1);
  EXPECT_FALSE(store::has_mark(store::kChangedMark));
  EXPECT_EQ(directory_state(), before);
}

// The views, the batch conclusion and a search that finds its partner work as usual.
TEST_F(ReadOnlyProgram, LookingWorksAsUsual) {
  std::string table, batch, search;
  const std::string view = "3\r1\r";
  const std::string conclude = view + " 4\r4\r";
  const std::string find = conclude + "  5\r1\rФирма\rG1\rR1\r1\r100\r10\r";  // two pages
  look_at(view, table);
  look_at(conclude, batch);
  look_at(find, search);
  keys_->type(find + " 3\r6\r");
  const auto before = directory_state();
  shell::run_system(disk::Access::view_only);
  EXPECT_NE(table.find("M1"), std::string::npos) << table;
  EXPECT_NE(batch.find("контракт с фирмой: M1"), std::string::npos) << batch;
  EXPECT_NE(search.find("контракт с фирмой: M1"), std::string::npos) << search;
  EXPECT_EQ(search.find(kBoxLine), std::string::npos) << search;
  EXPECT_EQ(directory_state(), before);
}

// The other program saves while a table is shown: the table and the submenu stay as they
// were loaded; the main menu, when it waits again, has the new version and says so.
TEST_F(ReadOnlyProgram, ANewerSaveIsLoadedWhenTheMainMenuWaitsAndNeverDuringAView) {
  const std::string view = "3\r1\r";
  std::optional<int> in_view, in_submenu, at_menu;
  std::string first_menu, menu;
  look_at("", first_menu);
  keys_->at[keys_before(view)] = [&](const console::ScreenView&) {
    other_program_saves(2);
    in_view = screen_test::marker_of_stores();
  };
  keys_->at[keys_before(view + " ")] = [&](const console::ScreenView&) {
    in_submenu = screen_test::marker_of_stores();
  };
  keys_->at[keys_before(view + " 4\r")] = [&](const console::ScreenView& v) {
    at_menu = screen_test::marker_of_stores();
    menu = screen_test::screen_text(v);
  };
  keys_->type(view + " 4\r6\r");
  shell::run_system(disk::Access::view_only);
  EXPECT_EQ(in_view, 1);
  EXPECT_EQ(in_submenu, 1);
  EXPECT_EQ(at_menu, 2);
  EXPECT_EQ(screen_row(menu, 23),
            "│         *Загружена новая версия баз, сохранённая другой программой*          │")
      << menu;
  EXPECT_NE(screen_row(menu, 15).find("=>"), std::string::npos) << menu;
  EXPECT_EQ(first_menu.find("новая версия"), std::string::npos) << "nothing was saved before the first wait";
}

// The mark that the registers are open for viewing only stands under the main menu at
// every choice: after an action has cleared the window, and beside the line of a newer
// save, which goes with the next choice while the mark stays.
TEST_F(ReadOnlyProgram, TheReadOnlyMarkStaysUnderTheMenuForTheWholeRun) {
  const std::string mark = "│                    *Базы загружены только для просмотра*                     │";
  const std::string newer = "│         *Загружена новая версия баз, сохранённая другой программой*          │";
  const std::string view = "3\r1\r";
  const std::string back = view + " 4\r";            // a newer save is loaded here
  const std::string about = back + "0\r";             // the About window, then a key
  const std::string after = about + " ";
  const std::string reload_again = after + "3\r1\r 4\r";  // a second newer save
  std::string first, at_back, at_after, at_second;
  look_at("", first);
  keys_->at[keys_before(view)] = [&](const console::ScreenView&) { other_program_saves(2); };
  look_at(back, at_back);
  look_at(after, at_after);
  keys_->at[keys_before(reload_again.substr(0, reload_again.size() - 2))] = [&](const console::ScreenView&) {
    other_program_saves(3);
  };
  look_at(reload_again, at_second);
  keys_->type(reload_again + "6\r");
  shell::run_system(disk::Access::view_only);
  for (const std::string* screen : {&first, &at_back, &at_after, &at_second}) {
    EXPECT_EQ(screen_row(*screen, 22), mark) << *screen;
    EXPECT_NE(screen_row(*screen, 15).find("=>"), std::string::npos) << *screen;
  }
  EXPECT_EQ(screen_row(first, 23).find("Загружена"), std::string::npos) << first;
  EXPECT_EQ(screen_row(at_back, 23), newer) << at_back;
  EXPECT_EQ(screen_row(at_after, 23).find("Загружена"), std::string::npos) << at_after;
  EXPECT_EQ(screen_row(at_second, 23), newer) << at_second;
  EXPECT_EQ(screen_test::marker_of_stores(), 3);
}

// A save of the working program interrupted on disk is read as its commit record decides
// and left for that program to complete.
TEST_F(ReadOnlyProgram, ASaveInterruptedOnDiskIsReadAsDecidedAndLeftAsItIs) {
  screen_test::fill_marked_stores(2);
  disk::SystemCalls real = disk::system_calls();
  disk::system_calls().rename = [=](const char* from, const char* to) {
    if (std::string(to) == "kurs2.dat") {
      errno = EIO;
      return -1;
    }
    return real.rename(from, to);
  };
  ASSERT_FALSE(disk::save_register_set().saved);
  disk::restore_system_calls();
  screen_test::empty_registers();
  ASSERT_TRUE(fs::exists("tarvel.commit"));
  const auto before = directory_state();
  std::optional<int> loaded;
  keys_->at[0] = [&](const console::ScreenView&) { loaded = screen_test::marker_of_stores(); };
  keys_->type("6\r");
  shell::run_system(disk::Access::view_only);
  EXPECT_EQ(loaded, 2);
  EXPECT_EQ(directory_state(), before);
}

}  // namespace
