// A declined save throws nothing away: the run's journal is kept aside and a line on
// standard error says where and how it comes back, while the screens of choice 6 stay as
// they were. --journals lists the journals kept aside with whether they still apply;
// --recover N applies one as a save, exactly onto the files it was written for, as a
// patch of records onto files changed since, and not at all (status 1, nothing changed)
// when records it removed are gone or its version is nowhere; under the directory's lock
// only. The journals kept aside are pruned like the history.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "support/lock_holder.h"
#include "support/scratch_dir.h"
#include "support/screen_run.h"

namespace {
// Its own names: the folder's tests are built together.
namespace journal_tools {

namespace fs = std::filesystem;
using cli_test::Command;
using cli_test::Outcome;
using screen_test::read_bytes;
using screen_test::write_bytes;

const char* const kDataFiles[] = {"kurs1.dat", "kurs2.dat", "web.dat"};

const std::string kDeleteSupplier1 = "2{Enter}1{Enter}1{Enter} 4{Enter}";
const std::string kDeleteSupplier2 = "2{Enter}1{Enter}2{Enter} 4{Enter}";
const std::string kDeleteBuyer3 = "2{Enter}2{Enter}3{Enter} 4{Enter}";
const std::string kAddSupplier7 =
    "1{Enter}3{Enter}7{Enter}Delta{Enter}Sugar{Enter}Plant 3{Enter}10{Enter}500{Enter}12.5{Enter}7{Enter}Н5{Enter}";
const std::string kLeave = "6{Enter}";

using Files = std::map<std::string, std::string>;

Files registers() {
  return screen_test::with_files({R"(поставщик(1,"Alpha","Sugar","Plant 3",10,500,12.5,7))",
                                  R"(поставщик(2,"Beta","Sugar","Plant 3",10,500,11,3))"},
                                 {R"(покупатель(3,"Kappa","Tea","North",20,14,10))"},
                                 {R"(sup("производитель","North"))", R"(sup("North","Plant 3"))"})
      .files;
}

// The data files a session gives when it is saved with Д, from the registers above.
Files saved_by(const std::string& session) {
  screen_test::Setup s;
  s.files = registers();
  auto r = screen_test::run(session + kLeave + "Д", s);
  EXPECT_EQ(r.status, 0) << r.dump();
  Files out;
  for (const char* f : kDataFiles) out[f] = r.file(f);
  return out;
}

class JournalTools : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<screen_test::ScratchDirectory>("tarvel-journal-tools");
    dir_ = scratch_->path() / "data";
    fs::create_directories(dir_);
    for (const auto& [name, bytes] : registers()) write_bytes(dir_ / name, bytes);
  }

  // A session in the data directory, ended through choice 6 with `answer`.
  screen_test::Run session(const std::string& keys, const std::string& answer) {
    screen_test::Setup s;
    s.dir = dir_;
    return screen_test::run(keys + kLeave + answer, s);
  }
  Outcome tarvel(std::vector<std::string> args) {
    Command c;
    c.args = std::move(args);
    c.dir = dir_;
    return cli_test::run_command(c);
  }
  Files files() const {
    Files out;
    for (const char* f : kDataFiles) out[f] = read_bytes(dir_ / f);
    return out;
  }
  // The journals kept aside, by name.
  std::vector<std::string> kept() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) {
      std::string name = e.path().filename().string();
      if (name.rfind("tarvel.journal.", 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::size_t generations() const {
    if (!fs::exists(dir_ / "tarvel.history")) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_ / "tarvel.history"), {}));
  }

  std::unique_ptr<screen_test::ScratchDirectory> scratch_;
  fs::path dir_;
};

// Any answer but the capital Д keeps the run aside: the files stay as they were, the
// journal is kept under its dated name, and after the screen one line says so.
TEST_F(JournalTools, ADeclinedSaveKeepsTheRunAsideAndSaysHowItComesBack) {
  const Files before = files();
  for (const char* answer : {"д", "Н", "{Enter}", "{Esc}", "D"}) {
    SCOPED_TRACE(answer);
    auto r = session(kDeleteSupplier1, answer);
    EXPECT_EQ(r.status, 0) << r.dump();
    EXPECT_EQ(files(), before);
    ASSERT_EQ(kept().size(), 1u);
    EXPECT_FALSE(fs::exists(dir_ / "tarvel.journal"));
    EXPECT_EQ(r.stderr_text, "tarvel: изменения не сохранены; они отложены в журнале " + (dir_ / kept()[0]).string() +
                                 ", вернуть их: tarvel --recover 1\n");
    fs::remove(dir_ / kept()[0]);
  }
  // From another directory the command names the data directory.
  screen_test::Setup s;
  s.dir = dir_.parent_path();
  s.args = {"-C", "data"};
  auto r = screen_test::run(kDeleteSupplier1 + kLeave + "д", s);
  ASSERT_EQ(kept().size(), 1u);
  EXPECT_EQ(r.stderr_text, "tarvel: изменения не сохранены; они отложены в журнале " + (dir_ / kept()[0]).string() +
                               ", вернуть их: tarvel -C " + dir_.string() + " --recover 1\n");
  // A run that saved, and one that changed nothing, say nothing.
  EXPECT_EQ(session(kDeleteSupplier2, "Д").stderr_text, "");
  EXPECT_EQ(session("", "").stderr_text, "");
}

// The question and what follows it look as they did: the declined run ends on the same
// screen, with the same tones, as the run that saves.
TEST_F(JournalTools, TheScreensOfChoice6StayAsTheyWere) {
  auto declined = session(kDeleteSupplier1, "д");
  write_bytes(dir_ / "kurs1.dat", registers()["kurs1.dat"]);
  auto saved = session(kDeleteSupplier1, "Д");
  EXPECT_EQ(declined.rows, saved.rows) << declined.dump() << saved.dump();
  EXPECT_EQ(declined.attrs, saved.attrs);
  EXPECT_EQ(declined.tones, saved.tones);
  EXPECT_EQ(declined.cursor_row, saved.cursor_row);
  EXPECT_EQ(declined.cursor_col, saved.cursor_col);
}

// Onto the files it was written for, the journal replays exactly: the files are those the
// save the operator declined would have written, the replaced version is in the history,
// and the journal is no longer offered.
TEST_F(JournalTools, RecoverOntoTheSameFilesGivesWhatTheSaveWouldHaveWritten) {
  session(kAddSupplier7 + kDeleteBuyer3, "д");
  Outcome listed = tarvel({"--journals"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out.substr(0, 5), "  1  ") << listed.out;
  EXPECT_NE(listed.out.find("  изменений 2  применим точно: "), std::string::npos) << listed.out;
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 1) << listed.out;

  Outcome o = tarvel({"--recover", "1"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find(" применены точно (kurs1.dat +1 -0, kurs2.dat +0 -1, web.dat +0 -0); прежние файлы "
                       "сохранены в истории как поколение 1 (вернуть их: tarvel --restore 1)\n"),
            std::string::npos)
      << o.err;
  EXPECT_EQ(files(), saved_by(kAddSupplier7 + kDeleteBuyer3));
  EXPECT_TRUE(kept().empty());
  EXPECT_EQ(generations(), 1u);
  Outcome none = tarvel({"--journals"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "tarvel: отложенных журналов изменений нет (tarvel.journal.*)\n");
  // The history undoes it.
  ASSERT_EQ(tarvel({"--restore", "1"}).status, 0);
  EXPECT_EQ(files(), registers());
}

// Onto files saved since, the journal's records removed and added are applied as a patch:
// newest first in the listing, each applied in turn, the result is the files of one
// session that made every change.
TEST_F(JournalTools, RecoverOntoFilesChangedSinceAppliesTheRecordsAsAPatch) {
  session(kDeleteSupplier1, "д");
  session(kAddSupplier7, "Н");
  Outcome listed = tarvel({"--journals"});
  ASSERT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 2) << listed.out;
  ASSERT_EQ(tarvel({"--recover", "1"}).status, 0);  // the newer: the supplier added
  EXPECT_EQ(files(), saved_by(kAddSupplier7));
  listed = tarvel({"--journals"});
  EXPECT_NE(listed.out.find("  1  "), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("  изменений 1  применим как правка записей: файлы изменены с тех пор\n"),
            std::string::npos)
      << listed.out;
  Outcome o = tarvel({"--recover", "1"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find(" применены как правка записей (kurs1.dat +0 -1, kurs2.dat +0 -0, web.dat +0 -0)"),
            std::string::npos)
      << o.err;
  EXPECT_EQ(files(), saved_by(kAddSupplier7 + kDeleteSupplier1));
  EXPECT_TRUE(kept().empty());
  EXPECT_EQ(generations(), 2u);
}

// A record the journal removed that is gone from the files: nothing changes, status 1,
// the record is named, and the journal stays to be looked at.
TEST_F(JournalTools, AConflictChangesNothingAndNamesTheRecords) {
  session(kDeleteSupplier1 + kDeleteBuyer3, "д");
  session(kDeleteSupplier1, "Д");
  const Files before = files();
  const std::vector<std::string> journals = kept();
  Outcome listed = tarvel({"--journals"});
  EXPECT_NE(listed.out.find("  изменений 2  не применим: удалённых им записей нет в файлах: 1\n"), std::string::npos)
      << listed.out;
  Outcome o = tarvel({"--recover", "1"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("kurs1.dat: нет записи, которую удалили изменения: "
                       "поставщик(1,\"Alpha\",\"Sugar\",\"Plant 3\",10,500,12.5,7)\n"),
            std::string::npos)
      << o.err;
  EXPECT_NE(o.err.find(" не применены: удалённых ими записей нет в файлах: 1; файлы данных не изменены\n"),
            std::string::npos)
      << o.err;
  EXPECT_EQ(files(), before);
  EXPECT_EQ(kept(), journals);
}

// The version the journal was written for, found neither in the files nor in the
// history: it is said, rather than guessed.
TEST_F(JournalTools, AJournalWhoseVersionIsNowhereIsNotApplied) {
  write_bytes(dir_ / "kurs2.dat", screen_test::data_file({R"(покупатель(3,"Kappa","Tea","North",20,14,10))",
                                                          R"(покупатель(4,"By hand","Tea","North",1,2,3))"}));
  session(kDeleteBuyer3, "д");
  write_bytes(dir_ / "kurs2.dat", screen_test::data_file({R"(покупатель(3,"Kappa","Tea","North",20,14,10))"}));
  const Files before = files();
  Outcome listed = tarvel({"--journals"});
  EXPECT_NE(listed.out.find("не применим: версия kurs2.dat, для которой он записан, не найдена"), std::string::npos)
      << listed.out;
  Outcome o = tarvel({"--recover", "1"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("не применены: версия kurs2.dat, для которой он записан, не найдена ни в файлах, ни в "
                       "истории; файлы данных не изменены\n"),
            std::string::npos)
      << o.err;
  EXPECT_EQ(files(), before);
  EXPECT_EQ(kept().size(), 1u);
}

// The recover changes the files: under the directory's lock only, not while an earlier
// run's journal waits, and only for a journal there is. The listing works beside a
// running program.
TEST_F(JournalTools, RecoverIsRefusedBesideAProgramAndForNoSuchJournal) {
  Outcome none = tarvel({"--recover", "1"});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err, "tarvel: нет отложенного журнала «1»: отложенных журналов изменений нет (tarvel.journal.*)\n");
  session(kDeleteSupplier1, "д");
  const Files before = files();
  {
    screen_test::LockHolder holder(dir_);
    Outcome o = tarvel({"--recover", "1"});
    EXPECT_EQ(o.status, 4) << o.err;
    EXPECT_NE(o.err.find("занят другой работающей программой"), std::string::npos) << o.err;
    EXPECT_EQ(tarvel({"--journals"}).status, 0);
  }
  for (const char* number : {"0", "2", "x", "1.0"}) {
    Outcome o = tarvel({"--recover", number});
    EXPECT_EQ(o.status, 2) << number;
    EXPECT_EQ(o.err, "tarvel: нет отложенного журнала «" + std::string(number) + "»: отложен один журнал изменений, 1\n");
  }
  write_bytes(dir_ / "tarvel.journal", "journal of a lost session");
  Outcome waiting = tarvel({"--recover", "1"});
  EXPECT_EQ(waiting.status, 1);
  EXPECT_NE(waiting.err.find("несохранённые изменения прошлого сеанса (tarvel.journal)"), std::string::npos)
      << waiting.err;
  EXPECT_EQ(files(), before);
  EXPECT_EQ(kept().size(), 1u);
}

// The journals kept aside are kept like the history: a save keeps the newest 20, and
// --prune-history N the newest N.
TEST_F(JournalTools, TheNewestTwentyAreKeptAndThePruneOfTheHistoryCoversThem) {
  for (int day = 1; day <= 22; ++day) {
    char name[64];
    std::snprintf(name, sizeof name, "tarvel.journal.2026-01-%02d_10-00-00", day);
    write_bytes(dir_ / name, "");
  }
  write_bytes(dir_ / "tarvel.journal.2026-01-22_10-00-00-2", "");
  session(kDeleteSupplier1, "Д");
  std::vector<std::string> left = kept();
  ASSERT_EQ(left.size(), 20u);
  EXPECT_EQ(left.front(), "tarvel.journal.2026-01-04_10-00-00");
  EXPECT_EQ(left.back(), "tarvel.journal.2026-01-22_10-00-00-2");
  Outcome o = tarvel({"--prune-history", "3"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find("tarvel: удалено отложенных журналов изменений: 17, осталось: 3\n"), std::string::npos) << o.err;
  left = kept();
  EXPECT_EQ(left, (std::vector<std::string>{"tarvel.journal.2026-01-21_10-00-00", "tarvel.journal.2026-01-22_10-00-00",
                                            "tarvel.journal.2026-01-22_10-00-00-2"}));
  // A journal that is none is listed as such.
  Outcome listed = tarvel({"--journals"});
  EXPECT_EQ(listed.out,
            "  1  2026-01-22 10:00:00  не читается\n  2  2026-01-22 10:00:00  не читается\n"
            "  3  2026-01-21 10:00:00  не читается\n");
}

}  // namespace journal_tools
}  // namespace
