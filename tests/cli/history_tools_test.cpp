// The history from the shell through the built program: --history lists the generations
// with their records under a header, damaged ones in their places, --diff shows what
// changed between versions as a multiset of records by their text form (against a model,
// on randomised edits) with diff(1)'s statuses, --restore brings a version back and is
// undone by bringing back the one it kept, --prune-history keeps exactly the newest N of
// the listing and names those it removes; bad numbers, damaged generations, a held
// directory and a waiting journal are refused.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "disk/disk.h"
#include "store/datafile.h"
#include "store/store.h"
#include "support/lock_holder.h"
#include "support/registers.h"
#include "support/scratch_dir.h"
#include "support/screen_run.h"
#include "text/cp866.h"

namespace {

namespace fs = std::filesystem;
using cli_test::Command;
using cli_test::Outcome;
using cli_test::run_command;
using screen_test::read_bytes;
using screen_test::write_bytes;

const char* const kDataFiles[] = {"kurs1.dat", "kurs2.dat", "web.dat"};

class HistoryTools : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<screen_test::ScratchDirectory>("tarvel-history-tools");
    dir_ = scratch_->path();
    fs::create_directories(data());
  }
  void TearDown() override {
    fs::current_path(dir_);
    store::set_change_hooks({});
    screen_test::empty_registers();
    store::loaded_files = {};
    scratch_.reset();
  }

  fs::path data() const { return dir_ / "data"; }
  Outcome tarvel(std::vector<std::string> args, const fs::path& input = {}) {
    Command c;
    c.args = {"-C", "data"};
    c.args.insert(c.args.end(), args.begin(), args.end());
    c.dir = dir_;
    c.input = input;
    return run_command(c);
  }
  std::map<std::string, std::string> data_files() const {
    std::map<std::string, std::string> files;
    for (const char* f : kDataFiles) files[f] = fs::exists(data() / f) ? read_bytes(data() / f) : "(none)";
    return files;
  }
  // The files written by hand, then a supplier imported: the hand-written version is
  // generation 1.
  void hand_files_then_import() {
    write_bytes(data() / "kurs1.dat", screen_test::data_file({R"(поставщик(1,"A","g","p",1,2,3.5,4))"}));
    // Text after the closing parenthesis and a price written 2.50: not the form a save
    // writes, yet the record a save writes again.
    write_bytes(data() / "kurs2.dat", screen_test::data_file({R"(покупатель(2,"B","g","p",1,2.50,3) заметка)"}));
    write_bytes(data() / "web.dat", screen_test::data_file({R"(sup("производитель","p"))"}));
    write_bytes(dir_ / "one.csv", "number,firm,goods,producer,min_lot,quantity,price,term\n5,E,g,p,1,2,3,4\n");
    Outcome o = tarvel({"--import", "suppliers", "one.csv"});
    ASSERT_EQ(o.status, 0) << o.err;
  }

  std::unique_ptr<screen_test::ScratchDirectory> scratch_;
  fs::path dir_;
};

TEST_F(HistoryTools, RestoreThenRestoreBackIsByteIdentical) {
  const std::map<std::string, std::string> hand = [&] {
    write_bytes(data() / "kurs1.dat", screen_test::data_file({R"(поставщик(1,"A","g","p",1,2,3.5,4))"}));
    write_bytes(data() / "kurs2.dat", screen_test::data_file({R"(покупатель(2,"B","g","p",1,2,3) заметка)"}));
    write_bytes(data() / "web.dat", screen_test::data_file({R"(sup("производитель","p"))"}));
    return data_files();
  }();
  write_bytes(dir_ / "one.csv", "number,firm,goods,producer,min_lot,quantity,price,term\n5,E,g,p,1,2,3,4\n");
  ASSERT_EQ(tarvel({"--import", "suppliers", "one.csv"}).status, 0);
  const auto imported = data_files();

  Outcome listed = tarvel({"--history"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("  1  "), std::string::npos) << listed.out;
  // The buyer's note is gone from the file, but no record changed.
  EXPECT_NE(listed.out.find("kurs1.dat 1 +1 -0  kurs2.dat 1 +0 -0  web.dat 1 +0 -0\n"), std::string::npos)
      << listed.out;

  Outcome back = tarvel({"--restore", "1"});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_NE(back.err.find("tarvel: файлы данных восстановлены из поколения 1 ("), std::string::npos) << back.err;
  EXPECT_EQ(data_files(), hand);
  Outcome again = tarvel({"--restore", "1"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(data_files(), imported);
  listed = tarvel({"--history"});
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 1 + 3) << listed.out;  // the header
}

// --diff shows each file that differs as diff -u names it, the records removed after
// "-" and those added after "+", in UTF-8; status 0 when nothing differs, 1 when
// something does. A line the save wrote in its own form (the price 2.50 as 2.5, the note
// after the record dropped) is the same record: kurs2.dat shows nothing.
TEST_F(HistoryTools, DiffNamesEachFileAndShowsItsRecordsInUtf8) {
  hand_files_then_import();
  Outcome d = tarvel({"--diff"});
  EXPECT_EQ(d.status, 1) << d.err;
  const std::string gen = [&] {
    fs::current_path(data());
    std::string name = disk::list_generations().at(0).name;
    fs::current_path(dir_);
    return name;
  }();
  EXPECT_EQ(d.out,
            "--- tarvel.history/" + gen + "/kurs1.dat\n+++ kurs1.dat\n"
            "+поставщик(5,\"E\",\"g\",\"p\",1,2,3,4)\n");
  EXPECT_NE(read_bytes(data() / "kurs2.dat"), read_bytes(data() / disk::kHistoryDirectory / gen / "kurs2.dat"));
  ASSERT_EQ(tarvel({"--restore", "1"}).status, 0);
  Outcome same = tarvel({"--diff", "2"});  // the version restored against the files
  EXPECT_EQ(same.status, 0) << same.out << same.err;
  EXPECT_EQ(same.out, "");
}

// The files edited by hand since the last save: the listing counts generation 1 against
// the files as they are, not as the save wrote them.
TEST_F(HistoryTools, TheListingCountsAgainstTheFilesAsTheyAre) {
  hand_files_then_import();
  std::string listed = tarvel({"--history"}).out;
  EXPECT_NE(listed.find("kurs1.dat 1 +1 -0"), std::string::npos) << listed;
  write_bytes(data() / "kurs1.dat", screen_test::data_file({R"(поставщик(7,"G","g","p",1,2,3,4))"}));
  listed = tarvel({"--history"}).out;
  EXPECT_NE(listed.find("kurs1.dat 1 +1 -1  kurs2.dat 1 +0 -0  web.dat 1 +0 -0\n"), std::string::npos) << listed;
}

// Records written in other forms match as the records they are, repeats counted: of two
// suppliers written 339.0, and one written 339.00 later, one is removed, nothing added.
TEST_F(HistoryTools, TheDiffMatchesRecordsWrittenInOtherFormsAsAMultiset) {
  write_bytes(data() / "kurs1.dat", screen_test::data_file({R"(поставщик(1,"A","g","p",1,2,339.0,4))",
                                                            R"(поставщик(1,"A","g","p",1,2,339.0,4) x)",
                                                            R"(поставщик(2,"B","g","p",1,2,5,4))"}));
  write_bytes(data() / "kurs2.dat", "");
  write_bytes(data() / "web.dat", screen_test::data_file({R"(sup("производитель","p"))"}));
  write_bytes(dir_ / "one.csv", "number,firm,goods,producer,min_lot,quantity,price,term\n5,E,g,p,1,2,3,4\n");
  ASSERT_EQ(tarvel({"--import", "suppliers", "one.csv"}).status, 0);
  Outcome d = tarvel({"--diff"});
  EXPECT_EQ(d.status, 1) << d.err;
  EXPECT_EQ(d.out.substr(d.out.find("+++ kurs1.dat\n") + 14), "+поставщик(5,\"E\",\"g\",\"p\",1,2,3,4)\n");
  write_bytes(data() / "kurs1.dat", screen_test::data_file({R"(поставщик(2,"B","g","p",1,2,5.0,4))",
                                                            R"(поставщик(1,"A","g","p",1,2,339.00,4))"}));
  d = tarvel({"--diff"});
  EXPECT_EQ(d.status, 1) << d.err;
  // Generation 1, the hand-written version, against the files edited by hand: the second
  // A goes, shown as it was written.
  EXPECT_EQ(d.out.substr(d.out.find("+++ kurs1.dat\n") + 14), "-поставщик(1,\"A\",\"g\",\"p\",1,2,339.0,4) x\n");
  std::string listed = tarvel({"--history"}).out;
  EXPECT_NE(listed.find("kurs1.dat 3 +0 -1"), std::string::npos) << listed;
}

// A number that is no generation's: status 2, and the message says what there is.
TEST_F(HistoryTools, ANumberThatNamesNoGenerationIsRefused) {
  Outcome empty = tarvel({"--diff"});
  EXPECT_EQ(empty.status, 2);
  EXPECT_EQ(empty.err, "tarvel: нет поколения «1»: история пуста (tarvel.history)\n");
  hand_files_then_import();
  const auto before = data_files();
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"--restore", "0"}, {"--restore", "2"}, {"--restore", "x"}, {"--restore", "1.0"},
           {"--diff", "1", "3"}, {"--diff", "два"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    Outcome o = tarvel(args);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("»: в истории одно поколение, 1\n"), std::string::npos) << o.err;
    EXPECT_EQ(data_files(), before);
  }
  Outcome prune = tarvel({"--prune-history", "много"});
  EXPECT_EQ(prune.status, 2);
  EXPECT_EQ(prune.err, "tarvel: «много» — не число поколений: нужно целое число от 0\n");
  EXPECT_EQ(tarvel({"--diff", "1", "1", "1"}).status, 2);  // a stray argument
}

// A generation whose file is missing or no longer the one saved (also with its size
// unchanged: only its bytes tell), or whose summary is missing or damaged, is named with
// what is wrong, and nothing is changed: the restore ends with 1, the diff with 2 as
// diff(1) does for trouble. The listing shows it in its place, marked, but for the file
// changed in place, which only reading it tells.
TEST_F(HistoryTools, ADamagedGenerationIsNamedAndNothingChanges) {
  auto flip_a_byte = [](const fs::path& file, std::size_t from_end) {
    std::string bytes = read_bytes(file);
    bytes[bytes.size() - from_end] ^= 0x01;
    write_bytes(file, bytes);
  };
  struct Case {
    const char* what;
    std::function<void(const fs::path& gen)> damage;
    std::string told;  // after "поколение 1 (...): "
    bool listed;       // the listing tells it without reading the files
  } cases[] = {
      {"file missing", [](const fs::path& gen) { fs::remove(gen / "kurs2.dat"); },
       "файл kurs2.dat отсутствует или изменён после сохранения", true},
      {"file of another size", [](const fs::path& gen) { write_bytes(gen / "kurs2.dat", "changed by hand\r\n"); },
       "файл kurs2.dat отсутствует или изменён после сохранения", true},
      {"one byte of a file", [&](const fs::path& gen) { flip_a_byte(gen / "kurs2.dat", 5); },
       "файл kurs2.dat отсутствует или изменён после сохранения", false},
      {"summary missing", [](const fs::path& gen) { fs::remove(gen / "tarvel.summary"); },
       "нет сводки tarvel.summary; в нём kurs1.dat, kurs2.dat, web.dat", true},
      {"one byte of the summary", [&](const fs::path& gen) { flip_a_byte(gen / "tarvel.summary", 30); },
       "сводка tarvel.summary повреждена; в нём kurs1.dat, kurs2.dat, web.dat", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(data());
    fs::create_directories(data());
    hand_files_then_import();
    const auto before = data_files();
    fs::path history = data() / disk::kHistoryDirectory;
    fs::path gen = fs::directory_iterator(history)->path();
    const auto size = fs::file_size(gen / "kurs2.dat");
    c.damage(gen);
    if (std::string(c.what) == "one byte of a file") {
      ASSERT_EQ(fs::file_size(gen / "kurs2.dat"), size);
    }
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{{"--restore", "1"}, {"--diff"}}) {
      Outcome o = tarvel(args);
      EXPECT_EQ(o.status, args[0] == "--diff" ? 2 : 1) << args[0];
      EXPECT_NE(o.err.find("tarvel: поколение 1 ("), std::string::npos) << o.err;
      EXPECT_NE(o.err.find("): " + c.told + "\n"), std::string::npos) << o.err;
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(data_files(), before);
    }
    Outcome listed = tarvel({"--history"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 2) << listed.out;
    EXPECT_EQ(listed.out.find("  повреждено: " + c.told + "\n") != std::string::npos, c.listed) << listed.out;
  }
}

// A generation without its summary keeps its place: listed with the time its files were
// saved and what it holds, the next older one counted against its files, and a prune
// to the newest 1 removes exactly the two listed after it, each named.
TEST_F(HistoryTools, AGenerationWithoutItsSummaryIsListedAndPrunedInItsPlace) {
  hand_files_then_import();
  ASSERT_EQ(tarvel({"--restore", "1"}).status, 0);
  ASSERT_EQ(tarvel({"--restore", "1"}).status, 0);
  const std::string whole = tarvel({"--history"}).out;
  fs::current_path(data());
  std::vector<disk::Generation> g = disk::list_generations();
  fs::current_path(dir_);
  ASSERT_EQ(g.size(), 3u);
  fs::remove(data() / disk::kHistoryDirectory / g[1].name / "tarvel.summary");

  std::vector<std::string> lines;
  {
    Outcome listed = tarvel({"--history"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    std::istringstream in(listed.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  std::vector<std::string> before;
  {
    std::istringstream in(whole);
    for (std::string line; std::getline(in, line);) before.push_back(line);
  }
  ASSERT_EQ(lines.size(), 4u) << whole;
  ASSERT_EQ(before.size(), 4u) << whole;
  EXPECT_EQ(lines[0], before[0]);
  EXPECT_EQ(lines[1], before[1]);
  // The generation kept its dates, and says what is wrong instead of its counts.
  EXPECT_EQ(lines[2].substr(0, 47), before[2].substr(0, 47)) << lines[2];
  EXPECT_EQ(lines[2].substr(47), "повреждено: нет сводки tarvel.summary; в нём kurs1.dat, kurs2.dat, web.dat");
  // The one before it still has its counts: against that generation's files.
  EXPECT_EQ(lines[3], before[3]);

  Outcome o = tarvel({"--prune-history", "1"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "tarvel: удалено поколение 2 (" + disk::generation_time(g[1]) + ")\n" +
                       "tarvel: удалено поколение 3 (" + disk::generation_time(g[2]) + ")\n" +
                       "tarvel: удалено поколений: 2, осталось: 1\n");
  fs::current_path(data());
  std::vector<disk::Generation> left = disk::list_generations();
  fs::current_path(dir_);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].name, g[0].name);
}

// The diff's status as diff(1) has it: 0 no differences, 1 differences, 2 trouble.
TEST_F(HistoryTools, TheDiffAnswersAsDiffDoes) {
  hand_files_then_import();
  ASSERT_EQ(tarvel({"--restore", "1"}).status, 0);
  struct Case {
    std::vector<std::string> args;
    std::function<void()> before;
    int status;
  } cases[] = {
      {{"--diff", "2"}, [] {}, 0},  // the version restored, against the files
      {{"--diff=2"}, [] {}, 0},
      {{"--diff", "1"}, [] {}, 1},
      {{"--diff=1", "2"}, [] {}, 1},
      {{"--diff", "3"}, [] {}, 2},
      {{"--diff=x"}, [] {}, 2},
      {{"--diff"}, [&] { fs::rename(data() / "kurs1.dat", data() / "kept"); fs::create_directory(data() / "kurs1.dat"); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    c.before();
    Outcome o = tarvel(c.args);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_EQ(o.err.empty(), c.status < 2) << o.err;
  }
}

// The restore and the prune change the files: under the directory's lock only, and the
// restore not while an earlier run's unsaved changes wait in the journal.
TEST_F(HistoryTools, RestoreAndPruneAreRefusedUnderTheLockAndWithAWaitingJournal) {
  hand_files_then_import();
  const auto before = data_files();
  {
    screen_test::LockHolder holder(data());
    // They refuse --read-only, so the refusal does not suggest it: it says to wait.
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"--restore", "1"}, {"--import", "suppliers", "one.csv"}}) {
      Outcome o = tarvel(args);
      EXPECT_EQ(o.status, 4) << args[0];
      EXPECT_NE(o.err.find("занят другой работающей программой"), std::string::npos) << o.err;
      EXPECT_EQ(o.err.find("read-only"), std::string::npos) << o.err;
      EXPECT_NE(o.err.find("\ntarvel: файлы данных можно изменить, когда она завершится\n"), std::string::npos)
          << o.err;
    }
    // Reading the history works beside a running program.
    EXPECT_EQ(tarvel({"--history"}).status, 0);
    EXPECT_EQ(tarvel({"--diff"}).status, 1);
  }
  write_bytes(data() / "tarvel.journal", "journal of a lost session");
  Outcome o = tarvel({"--restore", "1"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("несохранённые изменения прошлого сеанса (tarvel.journal)"), std::string::npos) << o.err;
  EXPECT_EQ(data_files(), before);
  fs::remove(data() / "tarvel.journal");
  EXPECT_EQ(tarvel({"--history"}).out.find("  2  "), std::string::npos);
}

// A disk full of history is no dead end beside a working program: the prune runs under the
// history's own lock, leaves the data files and an unfinished save of that program alone.
TEST_F(HistoryTools, PruneRunsBesideAWorkingProgram) {
  hand_files_then_import();
  ASSERT_EQ(tarvel({"--restore", "1"}).status, 0);
  ASSERT_EQ(tarvel({"--restore", "1"}).status, 0);
  const auto before = data_files();
  screen_test::LockHolder holder(data());
  // The working program's save, stopped before it was decided, is its own.
  write_bytes(data() / "kurs1.dat.tarvel-1-0.tmp", "its temporary");
  Outcome o = tarvel({"--prune-history", "1"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find("tarvel: удалено поколений: 2, осталось: 1\n"), std::string::npos) << o.err;
  EXPECT_EQ(data_files(), before);
  EXPECT_TRUE(fs::exists(data() / "kurs1.dat.tarvel-1-0.tmp"));
}

TEST_F(HistoryTools, PruneKeepsTheNewestN) {
  hand_files_then_import();
  ASSERT_EQ(tarvel({"--restore", "1"}).status, 0);
  ASSERT_EQ(tarvel({"--restore", "1"}).status, 0);
  std::string three = tarvel({"--history"}).out;
  Outcome o = tarvel({"--prune-history", "1"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err.substr(o.err.find("tarvel: удалено поколений:")), "tarvel: удалено поколений: 2, осталось: 1\n");
  std::string one = tarvel({"--history"}).out;
  // The header, then the newest generation as it was.
  auto second_line = [](const std::string& text) {
    const std::size_t start = text.find('\n') + 1;
    return text.substr(start, text.find('\n', start) - start);
  };
  EXPECT_EQ(second_line(one), second_line(three));
  EXPECT_NE(second_line(one).find("  1  "), std::string::npos) << one;
  EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 1 + 1);
}

// ---- --diff against a model ----

// The differences of two versions as a multiset: the lines of the older less the newer's,
// and the newer's less the older's.
struct Model {
  std::multiset<std::string> removed, added;
};

std::vector<std::string> utf8_lines_of(const std::string& bytes) {
  std::vector<std::string> lines;
  std::istringstream in(bytes);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(text::to_utf8_interchange(line));
  }
  return lines;
}

Model model_of(const std::string& older, const std::string& newer) {
  std::map<std::string, int> count;
  for (const std::string& l : utf8_lines_of(older)) ++count[l];
  for (const std::string& l : utf8_lines_of(newer)) --count[l];
  Model m;
  for (const auto& [line, n] : count) {
    for (int i = 0; i < n; ++i) m.removed.insert(line);
    for (int i = 0; i < -n; ++i) m.added.insert(line);
  }
  return m;
}

// The diff's output by file.
std::map<std::string, Model> parse_diff(const std::string& out) {
  std::map<std::string, Model> files;
  std::istringstream in(out);
  std::string file;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("--- ", 0) == 0) continue;
    if (line.rfind("+++ ", 0) == 0) {
      file = line.substr(4);
      files[file];
      continue;
    }
    (line[0] == '-' ? files[file].removed : files[file].added).insert(line.substr(1));
  }
  return files;
}

template <class R>
void edit_randomly(store::RecordStore<R>& s, std::mt19937& random, const std::vector<R>& pool) {
  auto pick = [&]() -> const R* {
    std::vector<const R*> all;
    store::StoreWalk<R> walk(s);
    while (const R* r = walk.next()) all.push_back(r);
    return all.empty() ? nullptr : all[random() % all.size()];
  };
  int edits = static_cast<int>(random() % 8);
  for (int e = 0; e < edits; ++e) {
    switch (random() % 4) {
      case 0: store::append_record(s, pool[random() % pool.size()]); break;  // an append, maybe a repeat
      case 1:
        if (const R* r = pick()) store::remove_record(s, *r);
        break;
      case 2:  // an edit: the record removed and its changed form appended
        if (const R* r = pick()) {
          R changed = *r;
          if constexpr (std::is_same_v<R, store::sup>) {
            changed.object += "2";
          } else {
            changed.term = static_cast<std::int16_t>(changed.term + 1);
          }
          store::remove_record(s, *r);
          store::append_record(s, changed);
        }
        break;
      default:  // a move: the same record removed and appended again
        if (const R* r = pick()) {
          R same = *r;
          store::remove_record(s, *r);
          store::append_record(s, same);
        }
        break;
    }
  }
}

TEST_F(HistoryTools, DiffOfRandomEditsIsTheMultisetDifference) {
  std::mt19937 random(20261225);
  const std::vector<store::Supplier> suppliers = {
      {1, "ООО Альфа", "Сахар", "Завод", 1, 2, 3.5, 4}, {2, "Beta, \"B\"", "Чай", "Фабрика", 5, 6, 7.25, 8},
      {3, "Гамма", "Сахар", "Завод", 1, 2, 3.5, 4},     {1, "ООО Альфа", "Соль", "Шахта", 9, 9, 0.5, 1}};
  const std::vector<store::Buyer> buyers = {{1, "Покупатель", "Сахар", "Завод", 1, 2.5, 3},
                                            {2, "Второй", "Чай", "Россия", 4, 5, 6}};
  const std::vector<store::sup> links = {{"производитель", "Россия"}, {"Россия", "Завод"}, {"Россия", "Фабрика"}};
  int differing = 0;
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::current_path(dir_);
    fs::remove_all(data());
    fs::create_directories(data());
    fs::current_path(data());
    // The older version: random records, repeats among them, saved as the files.
    screen_test::empty_registers();
    store::loaded_files = {};
    disk::count_changes();
    for (int i = 0; i < 12; ++i) store::append_record(store::supplier_store, suppliers[random() % suppliers.size()]);
    for (int i = 0; i < 6; ++i) store::append_record(store::buyer_store, buyers[random() % buyers.size()]);
    for (int i = 0; i < 4; ++i) store::append_record(store::network_store, links[random() % links.size()]);
    ASSERT_TRUE(disk::save_register_set().saved);
    std::map<std::string, std::string> older;
    for (const char* f : kDataFiles) older[f] = read_bytes(f);
    // The newer one: edited and saved, counting the changes as a session does (or, every
    // other round, not: the save then counts from the files).
    if (round % 2 == 1) store::set_change_hooks({});
    edit_randomly(store::supplier_store, random, suppliers);
    edit_randomly(store::buyer_store, random, buyers);
    edit_randomly(store::network_store, random, links);
    disk::SaveResult saved = disk::save_register_set();
    ASSERT_TRUE(saved.saved);
    store::set_change_hooks({});
    fs::current_path(dir_);

    Outcome d = tarvel({"--diff"});
    std::map<std::string, Model> shown = parse_diff(d.out);
    bool any = false;
    std::string history = tarvel({"--history"}).out;
    for (const char* f : kDataFiles) {
      SCOPED_TRACE(f);
      Model expected = model_of(older[f], read_bytes(data() / f));
      bool differs = !expected.removed.empty() || !expected.added.empty();
      any = any || differs;
      EXPECT_EQ(shown.count(f), differs ? 1u : 0u) << d.out;
      EXPECT_EQ(shown[f].removed, expected.removed) << d.out;
      EXPECT_EQ(shown[f].added, expected.added) << d.out;
      if (saved.generation.empty()) continue;
      // The listing's count against the files is the model's.
      std::string counts = std::string(f) + " " + std::to_string(utf8_lines_of(older[f]).size()) + " +" +
                           std::to_string(expected.added.size()) + " -" + std::to_string(expected.removed.size());
      EXPECT_NE(history.find(counts), std::string::npos) << history << counts;
    }
    EXPECT_EQ(d.status, any ? 1 : 0) << d.err;
    differing += any;
  }
  EXPECT_GT(differing, 12);
}

// The older generations kept as differences (a prune compacts them): the listing and every
// comparison read as before, and the oldest is restored byte for byte.
TEST_F(HistoryTools, GenerationsKeptAsDifferencesReadAsTheWholeFiles) {
  std::vector<std::string> lines;
  for (int n = 0; n < 100; ++n) {
    lines.push_back("поставщик(" + std::to_string(n + 1) + ",\"Firm " + std::to_string(n) + "\",\"g\",\"p\",1,2,3,4)");
  }
  write_bytes(data() / "kurs1.dat", screen_test::data_file(lines));
  write_bytes(data() / "kurs2.dat", screen_test::data_file({R"(покупатель(2,"B","g","p",1,2.5,3))"}));
  write_bytes(data() / "web.dat", screen_test::data_file({R"(sup("производитель","p"))"}));
  std::vector<std::map<std::string, std::string>> before;  // the files each import replaced
  for (int i = 0; i < 5; ++i) {
    before.push_back(data_files());
    write_bytes(dir_ / "one.csv", "number,firm,goods,producer,min_lot,quantity,price,term\n" + std::to_string(200 + i) +
                                      ",New " + std::to_string(i) + ",g,p,1,2,3,4\n");
    ASSERT_EQ(tarvel({"--import", "suppliers", "one.csv"}).status, 0);
  }
  auto outputs = [&] {
    std::vector<std::string> out{tarvel({"--history"}).out};
    for (int older = 1; older <= 5; ++older) {
      out.push_back(tarvel({"--diff", std::to_string(older)}).out);
      if (older > 1) out.push_back(tarvel({"--diff", std::to_string(older), std::to_string(older - 1)}).out);
    }
    return out;
  };
  const std::vector<std::string> whole = outputs();
  ASSERT_EQ(tarvel({"--prune-history", "100"}).status, 0);
  std::size_t differences = 0;
  for (const auto& g : fs::directory_iterator(data() / disk::kHistoryDirectory)) {
    differences += fs::exists(g.path() / "kurs1.dat.delta");
  }
  EXPECT_EQ(differences, 4u);  // all but the newest
  EXPECT_EQ(outputs(), whole);
  ASSERT_EQ(tarvel({"--restore", "5"}).status, 0);
  EXPECT_EQ(data_files(), before[0]);
}

}  // namespace
