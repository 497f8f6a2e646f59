// The save of choice 6 as the operator meets it when the disk does not simply take it: a
// data file changed behind the program's back is kept aside and named in a box; a save
// that fails shows its reason and returns to the main menu with the changes kept, and
// the next choice 6 can save them once room was made.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "console/console.h"
#include "disk/disk.h"
#include "shell/shell.h"
#include "store/datafile.h"
#include "support/scratch_dir.h"
#include "support/scripted_keys.h"
#include "support/screen_run.h"
#include "text/cp866.h"
#include "support/quiet_fork.h"

namespace {

namespace fs = std::filesystem;
using screen_test::cp;
using screen_test::read_bytes;
using screen_test::write_bytes;

const std::string kSuppliers = cp("поставщик(1,\"Old\",\"Sugar\",\"Plant\",10,500,12.5,7)\r\n");
const std::string kBuyers = cp("покупатель(2,\"Old\",\"Sugar\",\"Plant\",20,14,10)\r\n");
const std::string kNetwork = cp("sup(\"производитель\",\"Plant\")\r\nsup(\"Plant\",\"X\")\r\n");
// Deleting the branch X: the network loses its second line.
const std::string kChange = "2\r3\rX\r 4\r";
const std::string kLeave = "6\r";

class SaveBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<screen_test::ScratchDirectory>("tarvel-save-boxes");
    write_bytes("kurs1.dat", kSuppliers);
    write_bytes("kurs2.dat", kBuyers);
    write_bytes("web.dat", kNetwork);
    auto keyboard = std::make_unique<screen_test::KeysWithActions>();
    keys_ = keyboard.get();
    console::install_backend(std::move(keyboard));
  }
  void TearDown() override {
    disk::restore_system_calls();
    scratch_.reset();
  }
  // The names in the directory but the data files and the history.
  static std::string leftovers() {
    std::string out;
    for (const auto& e : fs::directory_iterator(".")) {
      std::string name = e.path().filename().string();
      if (name != "kurs1.dat" && name != "kurs2.dat" && name != "web.dat" && name != "tarvel.history") {
        out += name + " ";
      }
    }
    return out;
  }
  std::size_t keys_before(const std::string& typed) { return text::to_cp866(typed).size(); }

  screen_test::KeysWithActions* keys_ = nullptr;
  std::unique_ptr<screen_test::ScratchDirectory> scratch_;
};

TEST_F(SaveBoxes, AFileChangedOnDiskIsKeptAsideAndNamed) {
  std::string box;
  keys_->type(kChange + kLeave + "Д ");
  // While the save question waits, another program rewrites kurs2.dat.
  keys_->at[keys_before(kChange + kLeave)] = [](const console::ScreenView&) {
    write_bytes("kurs2.dat", "edited meanwhile\r\n");
  };
  keys_->at[keys_before(kChange + kLeave + "Д")] = [&](const console::ScreenView& v) {
    box = screen_test::screen_text(v);
  };
  shell::run_system();
  EXPECT_NE(box.find("ВНИМАНИЕ"), std::string::npos) << box;
  EXPECT_NE(box.find("Файл kurs2.dat изменён на диске"), std::string::npos) << box;
  EXPECT_NE(box.find("Нажмите на любую клавишу"), std::string::npos) << box;
  std::string aside = leftovers();
  ASSERT_EQ(aside.rfind("kurs2.dat.", 0), 0u) << aside;
  aside.pop_back();
  EXPECT_NE(box.find(aside), std::string::npos) << box;
  EXPECT_EQ(read_bytes(aside), "edited meanwhile\r\n");
  EXPECT_EQ(read_bytes("kurs2.dat"), kBuyers);
  EXPECT_EQ(read_bytes("web.dat"), cp("sup(\"производитель\",\"Plant\")\r\n"));
}

TEST_F(SaveBoxes, AFailedSaveReturnsToTheMenuAndASaveAfterRoomWasMadeSucceeds) {
  std::string box, menu;
  keys_->type(kChange + kLeave + "Д " + kLeave + "Д");
  // The disk fills up while the save question waits.
  keys_->at[keys_before(kChange + kLeave)] = [](const console::ScreenView&) {
    disk::system_calls().write = [](int, const void*, size_t) -> ssize_t {
      errno = ENOSPC;
      return -1;
    };
  };
  keys_->at[keys_before(kChange + kLeave + "Д")] = [&](const console::ScreenView& v) {
    box = screen_test::screen_text(v);
  };
  keys_->at[keys_before(kChange + kLeave + "Д ")] = [&](const console::ScreenView& v) {
    menu = screen_test::screen_text(v);
    disk::restore_system_calls();  // room was made
  };
  shell::run_system();
  EXPECT_NE(box.find("ОШИБКА"), std::string::npos) << box;
  EXPECT_NE(box.find("Базы не сохранены, файлы на диске"), std::string::npos) << box;
  EXPECT_NE(box.find("нет места на диске"), std::string::npos) << box;
  EXPECT_NE(menu.find("6 - Выход из программы"), std::string::npos) << menu;
  EXPECT_EQ(menu.find("ОШИБКА"), std::string::npos) << menu;
  // The second choice 6 asked again and saved.
  EXPECT_EQ(read_bytes("web.dat"), cp("sup(\"производитель\",\"Plant\")\r\n"));
  EXPECT_EQ(read_bytes("kurs1.dat"), kSuppliers);
  EXPECT_EQ(leftovers(), "");
}

// A save that fails after it was decided (a rename of the files refused) says so, not that
// the files stayed as they were; the next choice 6 completes it, and saves.
TEST_F(SaveBoxes, ASaveStoppedAfterItsDecisionIsToldSoAndTheNextSaveCompletesIt) {
  std::string box;
  keys_->type(kChange + kLeave + "Д " + kLeave + "Д");
  keys_->at[keys_before(kChange + kLeave)] = [](const console::ScreenView&) {
    disk::SystemCalls real = disk::system_calls();
    disk::system_calls().rename = [real](const char* from, const char* to) {
      if (std::string(to) == "web.dat") {
        errno = EIO;
        return -1;
      }
      return real.rename(from, to);
    };
  };
  keys_->at[keys_before(kChange + kLeave + "Д")] = [&](const console::ScreenView& v) {
    box = screen_test::screen_text(v);
    disk::restore_system_calls();
  };
  shell::run_system();
  EXPECT_NE(box.find("ОШИБКА"), std::string::npos) << box;
  EXPECT_NE(box.find("Сохранение прервано, завершится при"), std::string::npos) << box;
  EXPECT_EQ(box.find("остались прежними"), std::string::npos) << box;
  EXPECT_NE(box.find("Файл tarvel.commit: ошибка"), std::string::npos) << box;
  EXPECT_NE(box.find("ввода-вывода"), std::string::npos) << box;
  EXPECT_EQ(read_bytes("web.dat"), cp("sup(\"производитель\",\"Plant\")\r\n"));
  EXPECT_EQ(read_bytes("kurs1.dat"), kSuppliers);
  EXPECT_EQ(leftovers(), "");
}

// A file planted under the history's name: the save goes on, and a box says that the
// version it replaced could not be kept, and why. The planted file stays as it was.
TEST_F(SaveBoxes, AHistoryThatCannotBeUsedIsToldAndTheSaveGoesOn) {
  write_bytes("tarvel.history", "planted");
  std::string box;
  keys_->type(kChange + kLeave + "Д ");
  keys_->at[keys_before(kChange + kLeave + "Д")] = [&](const console::ScreenView& v) {
    box = screen_test::screen_text(v);
  };
  shell::run_system();
  EXPECT_NE(box.find("ВНИМАНИЕ"), std::string::npos) << box;
  EXPECT_NE(box.find("Базы сохранены, но прежняя их"), std::string::npos) << box;
  EXPECT_NE(box.find("tarvel.history: это не каталог"), std::string::npos) << box;
  EXPECT_EQ(read_bytes("web.dat"), cp("sup(\"производитель\",\"Plant\")\r\n"));
  EXPECT_EQ(read_bytes("tarvel.history"), "planted");
}

// The journal cannot be created (a full disk): the operator is told once, at the first
// wait after the first change, and the run goes on; the save still works.
TEST_F(SaveBoxes, AJournalThatCannotBeWrittenIsToldOnceAndTheRunGoesOn) {
  disk::system_calls().open = [](const char* path, int flags, mode_t mode) {
    if (std::string(path) == "tarvel.journal") {
      errno = ENOSPC;
      return -1;
    }
    return ::open(path, flags, mode);
  };
  std::vector<std::string> screens;
  // Two changes: the network branch X (the box comes before the done box's key), then
  // the supplier 1.
  const std::string keys = "2\r3\rX\rj 4\r2\r1\r1\r 4\r" + kLeave + "Д";
  keys_->type(keys);
  for (std::size_t i = 0; i < text::to_cp866(keys).size(); ++i) {
    keys_->at[i] = [&](const console::ScreenView& v) { screens.push_back(screen_test::screen_text(v)); };
  }
  shell::run_system();
  int boxes = 0;
  for (std::size_t i = 0; i < screens.size(); ++i) {
    if (screens[i].find("Журнал изменений не записывается") == std::string::npos) continue;
    ++boxes;
    EXPECT_NE(screens[i].find("(нет места на диске)"), std::string::npos) << screens[i];
    EXPECT_NE(screens[i].find("Изменения не защищены, пока они"), std::string::npos) << screens[i];
  }
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(read_bytes("web.dat"), cp("sup(\"производитель\",\"Plant\")\r\n"));
  EXPECT_EQ(read_bytes("kurs1.dat"), "");
  EXPECT_EQ(leftovers(), "");
}

// Choice 6 Д killed at any one system call of its save: the next start-up finds the
// files all old or all new, and the history without the new generation or with it whole,
// holding the old files exactly when the files are new.
TEST_F(SaveBoxes, AKillAtAnyCallOfTheSaveLeavesTheFilesAndTheHistoryWhole) {
  const std::string kNewNetwork = cp("sup(\"производитель\",\"Plant\")\r\n");
  int old_outcomes = 0, new_outcomes = 0;
  bool completed = false;
  for (int at = 1; !completed && at < 300; ++at) {
    SCOPED_TRACE("killed at call " + std::to_string(at));
    for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    write_bytes("kurs1.dat", kSuppliers);
    write_bytes("kurs2.dat", kBuyers);
    write_bytes("web.dat", kNetwork);
    pid_t child = test_support::quiet_fork();
    if (child == 0) {
      auto keyboard = std::make_unique<screen_test::KeysWithActions>();
      keyboard->type(kChange + kLeave + "Д");
      // While the save question waits, every call through the seam is counted.
      keyboard->at[keys_before(kChange + kLeave)] = [at](const console::ScreenView&) {
        static int count = 0;
        disk::SystemCalls real = disk::system_calls();
        disk::SystemCalls& calls = disk::system_calls();
        auto hit = [at] {
          if (++count == at) ::_exit(9);
        };
        calls.open = [=](const char* p, int f, mode_t m) { hit(); return real.open(p, f, m); };
        calls.write = [=](int fd, const void* d, size_t n) { hit(); return real.write(fd, d, n); };
        calls.fsync = [=](int fd) { hit(); return real.fsync(fd); };
        calls.rename = [=](const char* a, const char* b) { hit(); return real.rename(a, b); };
        calls.unlink = [=](const char* p) { hit(); return real.unlink(p); };
        calls.link = [=](const char* a, const char* b) { hit(); return real.link(a, b); };
        calls.mkdir = [=](const char* p, mode_t m) { hit(); return real.mkdir(p, m); };
        calls.rmdir = [=](const char* p) { hit(); return real.rmdir(p); };
      };
      console::install_backend(std::move(keyboard));
      shell::run_system();
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    completed = WEXITSTATUS(status) != 9;
    ASSERT_FALSE(disk::recover_interrupted_save());
    bool old_files = read_bytes("kurs1.dat") == kSuppliers && read_bytes("kurs2.dat") == kBuyers &&
                     read_bytes("web.dat") == kNetwork;
    bool new_files = read_bytes("kurs1.dat") == kSuppliers && read_bytes("kurs2.dat") == kBuyers &&
                     read_bytes("web.dat") == kNewNetwork;
    ASSERT_TRUE(old_files || new_files);
    (new_files ? new_outcomes : old_outcomes)++;
    // The journal of the changes goes with the save, and only with it.
    EXPECT_EQ(leftovers(), new_files ? "" : "tarvel.journal ");
    std::vector<disk::Generation> generations = disk::list_generations();
    std::size_t entries = 0;
    if (fs::exists(disk::kHistoryDirectory)) {
      for ([[maybe_unused]] const auto& e : fs::directory_iterator(disk::kHistoryDirectory)) ++entries;
    }
    EXPECT_EQ(entries, generations.size()) << "no part of a generation is left";
    ASSERT_EQ(generations.size(), new_files ? 1u : 0u);
    if (new_files) {
      EXPECT_EQ(disk::damaged_file(generations[0]), std::nullopt);
      EXPECT_EQ(read_bytes(disk::generation_file(generations[0], 2)), kNetwork);
    }
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(old_outcomes, 5);
  EXPECT_GT(new_outcomes, 5);
}

}  // namespace

namespace {

// A start-up that finds an interrupted save whose generation cannot take its name (a
// directory stands in its way): the save is completed all the same, a box says that the
// version it replaced is not in the history, and the program goes on to the main menu.
TEST_F(SaveBoxes, AGenerationThatCannotBePlacedAtStartUpIsToldAndTheStartGoesOn) {
  pid_t child = test_support::quiet_fork();
  if (child == 0) {
    keys_->type(kChange + kLeave + "Д");
    keys_->at[keys_before(kChange + kLeave)] = [](const console::ScreenView&) {
      disk::system_calls().rename = [](const char*, const char*) -> int { ::_exit(0); };
    };
    shell::run_system();
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(fs::exists("tarvel.commit"));
  std::string staged;
  for (const auto& e : fs::directory_iterator("tarvel.history")) staged = e.path().string();
  ASSERT_NE(staged.find(".tarvel-"), std::string::npos) << staged;
  fs::create_directory(staged.substr(0, staged.find(".tarvel-")));

  std::string box, menu;
  keys_->type(" 6\r");
  keys_->at[0] = [&](const console::ScreenView& v) { box = screen_test::screen_text(v); };
  keys_->at[1] = [&](const console::ScreenView& v) { menu = screen_test::screen_text(v); };
  shell::run_system();
  EXPECT_NE(box.find("Базы сохранены, но прежняя их"), std::string::npos) << box;
  EXPECT_NE(box.find("tarvel.history: имя уже занято"), std::string::npos) << box;
  EXPECT_NE(menu.find("6 - Выход из программы"), std::string::npos) << menu;
  EXPECT_EQ(read_bytes("web.dat"), cp("sup(\"производитель\",\"Plant\")\r\n"));
  EXPECT_EQ(leftovers(), "");
  EXPECT_FALSE(fs::exists(staged));
}

}  // namespace

namespace {

// The generations under the history's name.
std::size_t generations_on_disk() {
  std::size_t n = 0;
  if (!fs::exists("tarvel.history")) return 0;
  for (const auto& e : fs::directory_iterator("tarvel.history")) {
    n += e.path().filename().string().find(".tarvel-") == std::string::npos;
  }
  return n;
}

// A disk full where the history holds room: the box says how much and offers to remove the
// oldest versions until the save fits; Д removes them oldest first and saves, any other key
// leaves the history as it is and tells the failed save.
TEST_F(SaveBoxes, AFullDiskWhereTheHistoryHoldsRoomOffersToRemoveOldVersions) {
  for (bool agree : {true, false}) {
    SCOPED_TRACE(agree ? "Д" : "н");
    auto keyboard = std::make_unique<screen_test::KeysWithActions>();
    keys_ = keyboard.get();
    console::install_backend(std::move(keyboard));
    fs::remove_all("tarvel.history");
    for (int i = 0; i < 3; ++i) {
      fs::create_directories("tarvel.history/2020-01-0" + std::to_string(i + 1) + "_00-00-00");
    }
    // Three earlier versions, each with a copy of its own (what they hold is not read here).
    for (const auto& e : fs::directory_iterator("tarvel.history")) {
      write_bytes(e.path() / "kurs1.dat", std::string(20000, 'x') + "\r\n");
      write_bytes(e.path() / "tarvel.summary", "");
    }
    std::string question, after;
    // The disk has room once no more than one earlier version is left.
    keys_->type(kChange + kLeave + "Д" + (agree ? "Д" : "н") + " " + (agree ? "" : kLeave + "Д"));
    keys_->at[keys_before(kChange + kLeave)] = [](const console::ScreenView&) {
      disk::SystemCalls real = disk::system_calls();
      disk::system_calls().write = [real](int fd, const void* d, size_t n) -> ssize_t {
        if (generations_on_disk() > 1) {
          errno = ENOSPC;
          return -1;
        }
        return real.write(fd, d, n);
      };
    };
    keys_->at[keys_before(kChange + kLeave + "Д")] = [&](const console::ScreenView& v) {
      question = screen_test::screen_text(v);
    };
    keys_->at[keys_before(kChange + kLeave + "Д") + 1] = [&](const console::ScreenView& v) {
      after = screen_test::screen_text(v);
      if (!agree) disk::restore_system_calls();
    };
    shell::run_system();
    disk::restore_system_calls();
    EXPECT_NE(question.find("Нет места на диске"), std::string::npos) << question;
    EXPECT_NE(question.find("История версий занимает"), std::string::npos) << question;
    EXPECT_NE(question.find("[Д]а/[Н]ет"), std::string::npos) << question;
    if (agree) {
      // Two oldest went; the save stands with its own generation beside the one left.
      EXPECT_EQ(read_bytes("web.dat"), cp("sup(\"производитель\",\"Plant\")\r\n"));
      EXPECT_TRUE(fs::exists("tarvel.history/2020-01-03_00-00-00"));
      EXPECT_FALSE(fs::exists("tarvel.history/2020-01-01_00-00-00"));
    } else {
      EXPECT_NE(after.find("Базы не сохранены"), std::string::npos) << after;
      EXPECT_TRUE(fs::exists("tarvel.history/2020-01-01_00-00-00"));
    }
    write_bytes("web.dat", kNetwork);
  }
}

}  // namespace
