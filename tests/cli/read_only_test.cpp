// Looking while another program works: read-only programs and the shell tools beside a
// program that saves again and again each see one save's three files; the second
// program's refusal names --read-only; nothing a reader does leaves a trace on disk.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/command.h"
#include "disk/disk.h"
#include "support/sanitized.h"
#include "support/lock_holder.h"
#include "support/marked_saves.h"
#include "support/scratch_dir.h"
#include "support/screen_run.h"

namespace {

namespace fs = std::filesystem;
using cli_test::Command;
using cli_test::Outcome;
using cli_test::run_command;
using screen_test::read_bytes;
using screen_test::write_bytes;

class ReadOnly : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<screen_test::ScratchDirectory>("tarvel-read-only");
    dir_ = scratch_->path();
    fs::create_directories(data());
  }
  void TearDown() override { scratch_.reset(); }

  fs::path data() const { return dir_ / "data"; }
  Outcome tarvel(std::vector<std::string> args) {
    Command c;
    c.args = {"-C", "data"};
    c.args.insert(c.args.end(), args.begin(), args.end());
    c.dir = dir_;
    return run_command(c);
  }
  // The read-only program on a key script; its screen at the end, as text.
  Outcome look(const std::string& keys, std::string& screen) {
    write_bytes(dir_ / "keys", keys);
    Outcome o = tarvel({"-r", "--keys", "keys", "--screen", "screen"});
    screen = read_bytes(dir_ / "screen");
    return o;
  }
  // The data directory's names with every file's bytes, permissions and times.
  std::map<std::string, std::string> data_state() const {
    std::map<std::string, std::string> state;
    for (const auto& e : fs::directory_iterator(data())) {
      struct stat st {};
      ::lstat(e.path().c_str(), &st);
      state[e.path().filename().string()] =
          std::to_string(st.st_mode) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
          std::to_string(st.st_mtim.tv_nsec) + ":" + read_bytes(e.path());
    }
    return state;
  }

  std::unique_ptr<screen_test::ScratchDirectory> scratch_;
  fs::path dir_;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The marker of a save that every line names as "M<k>" in one of its fields; -1 when
// the lines name more than one, or none.
int one_marker(const std::vector<std::string>& lines, std::size_t from) {
  static const std::regex marker("M([0-9]+)");
  int found = -1;
  for (std::size_t i = from; i < lines.size(); ++i) {
    for (std::sregex_iterator m(lines[i].begin(), lines[i].end(), marker), end; m != end; ++m) {
      int k = std::stoi((*m)[1]);
      if (found >= 0 && k != found) return -1;
      found = k;
    }
  }
  return found;
}

TEST_F(ReadOnly, BesideAProgramSavingInALoopEveryReaderSeesOneSave) {
  screen_test::MarkedSaver saver(data(), test_support::repeats(400, 150));
  std::map<std::string, int> runs;
  for (int turn = 0; saver.running(); ++turn) {
    switch (turn % 5) {
      case 0: {
        Outcome o = tarvel({"--check"});
        ASSERT_EQ(o.status, 0) << o.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(o.out, m, std::regex("kurs1.dat — ([0-9]+), kurs2.dat — ([0-9]+), web.dat — ([0-9]+)")))
            << o.out;
        const int n = std::stoi(m[1]);
        EXPECT_TRUE(std::stoi(m[2]) == n && std::stoi(m[3]) == 2 * n) << "a mixed set: " << o.out;
        ++runs["--check"];
        break;
      }
      case 1: {
        Outcome o = tarvel({"--report"});
        ASSERT_EQ(o.status, 0) << o.err;
        std::vector<std::string> rows = lines_of(o.out);
        const int k = one_marker(rows, 1);
        ASSERT_GE(k, 0) << "a mixed set:\n" << o.out;
        const int n = screen_test::marked_count(k);
        EXPECT_EQ(rows.size(), static_cast<std::size_t>(1 + n * n)) << "a mixed set:\n" << o.out;
        ++runs["--report"];
        break;
      }
      case 2: {
        Outcome o = tarvel({"--export", "buyers"});
        ASSERT_EQ(o.status, 0) << o.err;
        std::vector<std::string> rows = lines_of(o.out);
        const int k = one_marker(rows, 1);
        ASSERT_GE(k, 0) << o.out;
        EXPECT_EQ(rows.size(), static_cast<std::size_t>(1 + screen_test::marked_count(k))) << o.out;
        ++runs["--export"];
        break;
      }
      case 3: {
        // The current files against the newest generation: every record of save k is
        // new against any earlier save.
        Outcome o = tarvel({"--diff"});
        ASSERT_EQ(o.status, 1) << o.err;
        std::vector<std::string> added;
        for (const std::string& line : lines_of(o.out)) {
          if (line.size() > 1 && line[0] == '+' && line.rfind("+++", 0) != 0) added.push_back(line);
        }
        const int k = one_marker(added, 0);
        ASSERT_GE(k, 0) << "a mixed set:\n" << o.out;
        EXPECT_EQ(added.size(), static_cast<std::size_t>(4 * screen_test::marked_count(k))) << o.out;
        ++runs["--diff"];
        break;
      }
      default: {
        // The batch conclusion's first page: a buyer of save k finds the suppliers of
        // save k only through the network of save k.
        std::string screen;
        Outcome o = look("4{Enter}", screen);
        ASSERT_EQ(o.status, 3) << o.err;
        std::vector<std::string> rows = lines_of(screen);
        rows.resize(25);
        EXPECT_NE(screen.find("контракт с фирмой: M"), std::string::npos) << "a mixed set:\n" << screen;
        EXPECT_GE(one_marker(rows, 0), 0) << "a mixed set:\n" << screen;
        ++runs["-r"];
        break;
      }
    }
  }
  for (const char* reader : {"--check", "--report", "--export", "--diff", "-r"}) {
    EXPECT_GE(runs[reader], 2) << reader << " ran beside too few saves";
  }
  std::printf("beside 400 saves: --check %d, --report %d, --export %d, --diff %d, -r %d runs\n",
              runs["--check"], runs["--report"], runs["--export"], runs["--diff"], runs["-r"]);
}

// The one-program rule stands for changing the registers: a second working program is
// refused and told how to look meanwhile, and the read-only program starts.
TEST_F(ReadOnly, TheSecondProgramIsToldOfTheOptionAndTheReadOnlyOneStarts) {
  screen_test::LockHolder holder(data());
  write_bytes(dir_ / "keys", "6{Enter}");
  Outcome refused = tarvel({"--keys", "keys"});
  EXPECT_EQ(refused.status, 4) << refused.err;
  EXPECT_NE(refused.err.find("занят другой работающей программой"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("можно с параметром --read-only (-r)"), std::string::npos) << refused.err;
  for (const char* option : {"-r", "--read-only"}) {
    Outcome looked = tarvel({option, "--keys", "keys"});
    EXPECT_EQ(looked.status, 0) << option << ": " << looked.err;
  }
}

// A whole session of looking, the refusals and the exit, and every reading tool, on a
// directory where the working program left an interrupted save and unsaved changes:
// afterwards every name, byte, permission and time in it is as it was.
TEST_F(ReadOnly, NothingInTheDirectoryAppearsOrChangesAfterReaders) {
  ASSERT_EQ(::chdir(data().c_str()), 0);
  screen_test::fill_marked_stores(1);
  ASSERT_TRUE(disk::save_register_set().saved);
  screen_test::fill_marked_stores(2);
  disk::SystemCalls real = disk::system_calls();
  disk::system_calls().rename = [=](const char* from, const char* to) {
    if (std::string(to) == "web.dat") {
      errno = EIO;
      return -1;
    }
    return real.rename(from, to);
  };
  ASSERT_FALSE(disk::save_register_set().saved);
  disk::restore_system_calls();
  write_bytes(disk::kJournal, "unsaved changes of the working program");
  ASSERT_EQ(::chdir(dir_.c_str()), 0);
  const auto before = data_state();
  ASSERT_TRUE(before.count("tarvel.commit"));

  std::string screen;
  Outcome o = look("3{Enter}1{Enter} 4{Enter}1{Enter}1{Enter} 5{Enter}2{Enter}3{Enter} 4{Enter}4{Enter}   6{Enter}", screen);
  EXPECT_EQ(o.status, 0) << o.err << screen;
  EXPECT_EQ(data_state(), before);
  Outcome check = tarvel({"--check"});
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_NE(check.out.find("kurs1.dat — 3, kurs2.dat — 3, web.dat — 6"), std::string::npos)
      << "the save the commit record decided: " << check.out;
  EXPECT_EQ(tarvel({"--report"}).status, 0);
  EXPECT_EQ(tarvel({"--export", "network"}).status, 0);
  EXPECT_EQ(data_state(), before);
}

TEST(ReadOnlyOption, ItsFormsAndWhatItDoesNotGoWith) {
  struct Case {
    std::vector<std::string> args;
    bool read_only;
    std::string error;  // empty: accepted
  } cases[] = {
      {{"-r"}, true, ""},
      {{"--read-only"}, true, ""},
      {{"-rCd"}, true, ""},
      {{"--demo", "-r", "--keys", "k"}, true, ""},
      {{"-r", "--check"}, true, ""},
      {{"--report", "--read-only"}, true, ""},
      {{}, false, ""},
      {{"--read-only=yes"}, false, "параметр «--read-only» не принимает значения"},
      {{"-r", "--diff"}, true, ""},
      {{"--history", "-r"}, true, ""},
      {{"-r", "--import", "buyers", "f.csv"}, false,
       "параметр «--read-only» не действует вместе с «--import»: он меняет файлы в каталоге данных"},
      {{"-r", "--restore", "1"}, false,
       "параметр «--read-only» не действует вместе с «--restore»: он меняет файлы в каталоге данных"},
      {{"--prune-history", "3", "--read-only"}, false,
       "параметр «--read-only» не действует вместе с «--prune-history»: он меняет файлы в каталоге данных"},
      {{"-r", "--recover", "1"}, false,
       "параметр «--read-only» не действует вместе с «--recover»: он меняет файлы в каталоге данных"},
      {{"--journals", "-r"}, true, ""},
  };
  for (const Case& c : cases) {
    std::string error;
    auto options = cli::parse_options(c.args, error);
    std::string line = ::testing::PrintToString(c.args);
    if (c.error.empty()) {
      ASSERT_TRUE(options) << line << ": " << error;
      EXPECT_EQ(options->read_only, c.read_only) << line;
    } else {
      EXPECT_FALSE(options) << line;
      EXPECT_EQ(error, c.error) << line;
    }
  }
}

// The diff of files shorter than a line of text usually is: their lines are read where
// their bytes stay.
TEST_F(ReadOnly, TheDiffOfShortFilesShowsTheirLines) {
  ASSERT_EQ(::chdir(data().c_str()), 0);
  screen_test::empty_registers();
  store::append_record(store::network_store, store::sup{"a", "b"});
  ASSERT_TRUE(disk::save_register_set().saved);
  screen_test::empty_registers();
  store::append_record(store::network_store, store::sup{"a", "c"});
  ASSERT_TRUE(disk::save_register_set().saved);
  ASSERT_EQ(::chdir(dir_.c_str()), 0);
  Outcome d = tarvel({"--diff"});
  EXPECT_EQ(d.status, 1) << d.err;
  EXPECT_NE(d.out.find("\n-sup(\"a\",\"b\")\n"), std::string::npos) << d.out;
  EXPECT_NE(d.out.find("\n+sup(\"a\",\"c\")\n"), std::string::npos) << d.out;
}

TEST_F(ReadOnly, NothingIsCreatedForTheDemoAndTheImportIsRefused) {
  write_bytes(dir_ / "keys", "6{Enter}");
  Outcome demo = tarvel({"--demo", "-r", "--keys", "keys"});
  EXPECT_EQ(demo.status, 2) << demo.err;
  EXPECT_NE(demo.err.find("tarvel-demo"), std::string::npos) << demo.err;
  EXPECT_FALSE(fs::exists(data() / "tarvel-demo"));

  write_bytes(dir_ / "rows.csv", "region,object\n");
  Outcome import = tarvel({"-r", "--import", "network", "rows.csv"});
  EXPECT_EQ(import.status, 2) << import.err;
  EXPECT_NE(import.err.find("«--read-only» не действует вместе с «--import»"), std::string::npos) << import.err;
  EXPECT_TRUE(fs::is_empty(data()));
}

}  // namespace
