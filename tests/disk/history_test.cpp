// The history of saved versions: what a save keeps, under which name and permissions,
// what its summary tells, what a history that cannot be used costs, how many are kept,
// and a generation brought back.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <random>

#include "disk/disk.h"
#include "disk/history.h"
#include "register_set.h"
#include "support/unprivileged.h"
#include "support/quiet_fork.h"

namespace disk_test {
namespace {

using screen_test::read_bytes;
using screen_test::write_bytes;

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// The same inode: a hard link, nothing copied.
bool same_file(const fs::path& a, const fs::path& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_ino == sb.st_ino &&
         sa.st_dev == sb.st_dev;
}

TEST_F(RegisterSet, ASaveKeepsTheVersionItReplacesAsHardLinksWithItsSummary) {
  write_old_files();
  load_and_change();
  struct stat before {};
  ::stat("kurs1.dat", &before);
  disk::SaveResult result = disk::save_register_set();
  ASSERT_TRUE(result.saved);
  EXPECT_EQ(result.history_failure, "");
  ASSERT_EQ(result.generation.size(), std::string("YYYY-MM-DD_HH-MM-SS").size()) << result.generation;
  std::vector<disk::Generation> g = disk::list_generations();
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].name, result.generation);
  EXPECT_TRUE(newest_holds_old_files());
  struct stat kept {};
  ::stat(disk::generation_file(g[0], 0).c_str(), &kept);
  EXPECT_EQ(kept.st_ino, before.st_ino);  // the old file itself, not a copy
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(g[0].kept[i].present);
    EXPECT_EQ(g[0].kept[i].records, 1u);
    EXPECT_EQ(g[0].written[i].records, 2u);
    EXPECT_EQ(g[0].added[i], 1u);
    EXPECT_EQ(g[0].removed[i], 0u);
  }
  EXPECT_EQ(g[0].kept[0].size, kOldSuppliers.size());
  EXPECT_EQ(g[0].written[0].size, new_suppliers().size());
  EXPECT_EQ(disk::damaged_file(g[0]), std::nullopt);
  EXPECT_EQ(history_fault(), "");
  EXPECT_EQ(leftovers(), "");
}

// The count of a save comes from the run's changes where they were counted, and from the
// files where they were not (changes told to no one, a file edited on disk): both give
// the records as a multiset, an edit one removed and one added, a move nothing.
TEST_F(RegisterSet, TheSummaryCountsChangesAsAMultisetCountedOrNot) {
  for (bool counted : {true, false}) {
    SCOPED_TRACE(counted ? "counted" : "from the files");
    write_old_files();
    write_bytes("kurs1.dat", kOldSuppliers + "поставщик(2,\"B\",\"g\",\"p\",1,2,3,4)\r\n"_cp +
                                 "поставщик(3,\"C\",\"g\",\"p\",1,2,3,4)\r\n"_cp);
    empty_stores();
    screen_test::load_registers();
    if (counted) {
      // Counted from the files a save wrote: the base the count can trust.
      disk::count_changes();
      ASSERT_TRUE(disk::save_register_set().saved);
      fs::remove_all(disk::kHistoryDirectory);
    }
    // Supplier 1 moves to the end (no change), 2 is edited, 3 removed, 4 and 4 again added.
    std::vector<store::Supplier> all;
    store::StoreWalk<store::Supplier> walk(store::supplier_store);
    while (const store::Supplier* s = walk.next()) all.push_back(*s);
    while (const store::Supplier* s = store::StoreWalk<store::Supplier>(store::supplier_store).next()) {
      store::remove_record(store::supplier_store, *s);
    }
    store::Supplier edited = all[1];
    edited.price = 9;
    store::Supplier four{4, "D", "g", "p", 1, 2, 3, 4};
    for (const store::Supplier& s : {edited, four, four, all[0]}) store::append_record(store::supplier_store, s);
    ASSERT_TRUE(disk::save_register_set().saved);
    std::vector<disk::Generation> g = disk::list_generations();
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].kept[0].records, 3u);
    EXPECT_EQ(g[0].written[0].records, 4u);
    EXPECT_EQ(g[0].added[0], 3u);    // the edit and 4 twice
    EXPECT_EQ(g[0].removed[0], 2u);  // 2 before its edit, and 3
    EXPECT_EQ(g[0].added[1] + g[0].removed[1], 0u);
    auto d = disk::count_differences(disk::generation_file(g[0], 0), "kurs1.dat");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->added, 3u);
    EXPECT_EQ(d->removed, 2u);
    store::set_change_hooks({});
  }
}

// The history compares a line by the record the program reads there, written as the
// program writes it; a line that is no record by its bytes.
TEST(RecordText, IsTheLineTheProgramWritesForTheRecordRead) {
  struct Case {
    const char* line;
    const char* text;  // nullptr: the line itself, not copied
  } cases[] = {
      {R"(поставщик(1,"A","g","p",1,2,339,4))", nullptr},
      {R"(поставщик(1,"A","g","p",1,2,339.0,4))", R"(поставщик(1,"A","g","p",1,2,339,4))"},
      {R"(поставщик(1,"A","g","p",1,2,3.50,4) заметка)", R"(поставщик(1,"A","g","p",1,2,3.5,4))"},
      {R"(покупатель(2,"B","g","p",1,2.50,3))", R"(покупатель(2,"B","g","p",1,2.5,3))"},
      {R"(sup("производитель","p"))", nullptr},
      {"sup(\"a\rb\",\"p\")", R"(sup("a b","p"))"},  // a CR inside reads as a blank
      {R"(поставщик(1,"A","g","p",1,2,339.0))", nullptr},  // a field short: no record
      {"что угодно", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const std::string line = text::to_cp866(c.line);
    SCOPED_TRACE(c.line);
    std::string room;
    std::string_view text = disk::record_text(line, room);
    if (c.text == nullptr) {
      EXPECT_EQ(text.data(), line.data());
      EXPECT_EQ(text.size(), line.size());
    } else {
      EXPECT_EQ(std::string(text), text::to_cp866(c.text));
    }
  }
}

// A save that only writes a hand-written file's numbers in its own form (339.0 as 339)
// and drops a note after a record changes no record: the summary, counted from the
// files, and the count of the files afterwards tell the one record added, and the next
// save, counted during the run, agrees with the files again.
TEST_F(RegisterSet, RewritingANumbersFormChangesNoRecord) {
  write_old_files();
  write_bytes("kurs1.dat", "поставщик(1,\"A\",\"g\",\"p\",1,2,339.0,4) заметка\r\n"_cp +
                               "поставщик(2,\"B\",\"g\",\"p\",1,2,3.50,4)\r\n"_cp);
  const std::string hand = read_bytes("kurs1.dat");
  load_and_change();
  disk::count_changes();
  ASSERT_TRUE(disk::save_register_set().saved);
  ASSERT_NE(read_bytes("kurs1.dat").substr(0, hand.size()), hand);  // the forms did change
  std::vector<disk::Generation> g = disk::list_generations();
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].kept[0].records, 2u);
  EXPECT_EQ(g[0].added[0], 1u);
  EXPECT_EQ(g[0].removed[0], 0u);
  auto d = disk::count_differences(disk::generation_file(g[0], 0), "kurs1.dat");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->added, 1u);
  EXPECT_EQ(d->removed, 0u);

  // Counted during the run this time: supplier 2 edited, one more added.
  const store::Supplier* found = nullptr;
  store::StoreWalk<store::Supplier> walk(store::supplier_store);
  while (const store::Supplier* s = walk.next()) {
    if (s->number == 2) found = s;
  }
  ASSERT_NE(found, nullptr);
  store::Supplier two = *found;
  store::remove_record(store::supplier_store, *found);
  two.price = 4;
  store::append_record(store::supplier_store, two);
  store::append_record(store::supplier_store, store::Supplier{7, "C", "g", "p", 1, 2, 339, 4});
  ASSERT_TRUE(disk::counted_changes(0, store::loaded_files[0]));
  ASSERT_TRUE(disk::save_register_set().saved);
  g = disk::list_generations();
  ASSERT_EQ(g.size(), 2u);
  d = disk::count_differences(disk::generation_file(g[0], 0), "kurs1.dat");
  ASSERT_TRUE(d);
  EXPECT_EQ(g[0].added[0], 2u);
  EXPECT_EQ(g[0].removed[0], 1u);
  EXPECT_EQ(d->added, g[0].added[0]);
  EXPECT_EQ(d->removed, g[0].removed[0]);
  store::set_change_hooks({});
}

// A long session of appends and removals of records that repeat, many more than the count
// holds before it cancels appends against removals: the count tells the records added and
// removed as a multiset of lines, as the files would, and the save's summary says so.
TEST_F(RegisterSet, TheRunsCountOfALongRandomSessionIsTheMultisetDifference) {
  write_old_files();
  empty_stores();
  screen_test::load_registers();
  disk::count_changes();
  ASSERT_TRUE(disk::save_register_set().saved);  // the base the count can trust
  fs::remove_all(disk::kHistoryDirectory);
  auto lines = [] {
    std::vector<std::string> all;
    store::StoreWalk<store::Supplier> walk(store::supplier_store);
    while (const store::Supplier* s = walk.next()) store::append_line(all.emplace_back(), *s);
    std::sort(all.begin(), all.end());
    return all;
  };
  const std::vector<std::string> before = lines();
  std::mt19937 random(19);
  std::size_t records = store::supplier_store.size();
  for (int step = 0; step < 30000; ++step) {
    // Appends outweigh removals early on, so that both the store and the count grow.
    if (records == 0 || random() % 100 < (step < 15000 ? 60u : 45u)) {
      const auto n = static_cast<std::int16_t>(random() % 40);
      store::append_record(store::supplier_store, store::Supplier{n, "F", "g", "p", 1, 2, 3.5, 4});
      ++records;
    } else {
      std::size_t k = random() % records;
      store::StoreWalk<store::Supplier> walk(store::supplier_store);
      const store::Supplier* s = walk.next();
      while (k-- > 0) s = walk.next();
      store::remove_record(store::supplier_store, *s);
      --records;
    }
  }
  const std::vector<std::string> after = lines();
  std::vector<std::string> added, removed;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(removed));
  ASSERT_GT(added.size(), 0u);
  std::optional<disk::Counted> counted = disk::counted_changes(0, store::loaded_files[0]);
  ASSERT_TRUE(counted);
  EXPECT_EQ(counted->records_before, before.size());
  EXPECT_EQ(counted->added, added.size());
  EXPECT_EQ(counted->removed, removed.size());
  ASSERT_TRUE(disk::save_register_set().saved);
  std::vector<disk::Generation> g = disk::list_generations();
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].added[0], added.size());
  EXPECT_EQ(g[0].removed[0], removed.size());
  store::set_change_hooks({});
}

// The count from the files reads them a block at a time: lines across the blocks' edges,
// a last line without its line end, and repeated lines count as a multiset.
TEST_F(RegisterSet, TheCountFromTheFilesIsAMultisetAcrossBlocks) {
  std::string older, newer;
  std::map<std::string, int> model;
  for (int i = 0; i < 4000; ++i) {
    std::string line = "line " + std::to_string(i % 1500) + std::string(static_cast<std::size_t>(i % 97), 'x');
    older += line + "\r\n";
    ++model[line];
    if (i % 7 == 0) continue;  // removed
    if (i % 11 == 0) line += " edited";
    newer += line + "\r\n";
    --model[line];
  }
  older += "last without an end";
  ++model["last without an end"];
  newer += "added\r\n";
  --model["added"];
  write_bytes("older", older);
  write_bytes("newer", newer);
  std::uint64_t added = 0, removed = 0;
  for (const auto& [line, n] : model) (n > 0 ? removed : added) += static_cast<std::uint64_t>(n > 0 ? n : -n);
  auto d = disk::count_differences("older", "newer");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->records_older, 4001u);
  EXPECT_EQ(d->added, added);
  EXPECT_EQ(d->removed, removed);
  EXPECT_EQ(d->records_newer, 4001u - removed + added);
  auto none = disk::count_differences("missing", "newer");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->added, d->records_newer);
}

// Counting from the files (by their bytes first, reading again only the lines left)
// gives the count of the versions at hand compared by record texts alone, and so does
// taking a file the program wrote as holding its record texts already; across blocks, a
// line longer than a block among them, and a last line without its end.
TEST_F(RegisterSet, TheCountFromTheFilesIsTheCountOfTheRecordTexts) {
  std::mt19937 random(7);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // A record in one of the forms a hand may write it in, or a line that is no record.
  auto hand_line = [&](int number) {
    const std::string price = std::to_string(number % 50) + (pick(3) == 0 ? ".0" : pick(2) ? "" : ".50");
    std::string line = "поставщик("_cp + std::to_string(number) + ",\"A\",\"g\",\"p\",1,2," + price + ",4)";
    if (pick(9) == 0) line += " заметка"_cp;
    if (pick(40) == 0) line = "строка "_cp + std::to_string(number);
    return line;
  };
  auto written_form = [](const std::string& line) {
    std::string room;
    return std::string(disk::record_text(line, room));
  };
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    std::string older, newer, written;
    const int lines = 2000 + pick(12000);
    for (int i = 0; i < lines; ++i) {
      const std::string line = hand_line(pick(lines / 2 + 1));
      older += line + (pick(30) == 0 ? "\n" : "\r\n");
      std::string kept = pick(6) == 0 ? hand_line(pick(lines)) : line;  // edited or added
      if (pick(8) != 0) {
        newer += kept + "\r\n";
        written += written_form(kept) + "\r\n";
      }
    }
    if (round == 1) older += std::string(300000, 'x') + "\r\n";  // longer than a block
    if (round == 2) older += hand_line(1);                        // no line end
    write_bytes("older", older);
    write_bytes("newer", newer);
    write_bytes("written", written);
    // The plain count: every line by its record text, as a multiset.
    std::map<std::string, long> model;
    std::uint64_t records_older = 0, records_newer = 0;
    for (auto [bytes, sign] : {std::pair{&older, 1}, std::pair{&newer, -1}}) {
      std::string_view rest = *bytes;
      while (!rest.empty()) {
        std::string_view line = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(std::min(rest.size(), line.size() + 1));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        model[written_form(std::string(line))] += sign;
        ++(sign > 0 ? records_older : records_newer);
      }
    }
    disk::Differences expected{0, 0, records_older, records_newer};
    for (const auto& [text, n] : model) (n > 0 ? expected.removed : expected.added) += static_cast<std::uint64_t>(std::labs(n));
    const disk::Differences at_hand = disk::count_differences_of(older, newer);
    EXPECT_EQ(at_hand.added, expected.added);
    EXPECT_EQ(at_hand.removed, expected.removed);
    EXPECT_EQ(at_hand.records_older, expected.records_older);
    EXPECT_EQ(at_hand.records_newer, expected.records_newer);
    for (auto [file, lines_of] : {std::pair{"newer", disk::LinesOf::anyone},
                                  std::pair{"written", disk::LinesOf::anyone},
                                  std::pair{"written", disk::LinesOf::this_program}}) {
      SCOPED_TRACE(file);
      auto d = disk::count_differences("older", file, lines_of);
      ASSERT_TRUE(d);
      EXPECT_EQ(d->records_older, at_hand.records_older);
      EXPECT_EQ(d->records_newer, at_hand.records_newer);
      EXPECT_EQ(d->added, at_hand.added);
      EXPECT_EQ(d->removed, at_hand.removed);
    }
  }
}

// A version the newest generation holds already is not kept again, nor one the save
// writes again unchanged; the first save of a directory without files keeps nothing.
TEST_F(RegisterSet, AnIdenticalVersionIsKeptOnceAndNoFilesKeepNothing) {
  load_and_change();  // no files
  ASSERT_TRUE(disk::save_register_set().saved);
  EXPECT_FALSE(fs::exists(disk::kHistoryDirectory));

  write_old_files();
  load_and_change();
  ASSERT_NE(disk::save_register_set().generation, "");
  // The same stores again: the files on disk are those written.
  disk::SaveResult unchanged = disk::save_register_set();
  ASSERT_TRUE(unchanged.saved);
  EXPECT_EQ(unchanged.generation, "");
  // The old files put back by hand: the version the newest generation holds.
  write_bytes("kurs1.dat", kOldSuppliers);
  write_bytes("kurs2.dat", kOldBuyers);
  write_bytes("web.dat", kOldNetwork);
  load_and_change();
  disk::SaveResult same = disk::save_register_set();
  ASSERT_TRUE(same.saved);
  EXPECT_EQ(same.generation, "");
  EXPECT_EQ(generations(), 1u);
  store::append_record(store::network_store, store::sup{"r2", "o"});
  EXPECT_NE(disk::save_register_set().generation, "");
  EXPECT_EQ(generations(), 2u);
  EXPECT_EQ(history_fault(), "");
}

// The history and all in it never get wider permissions than the data files: directories
// get search where they have read.
TEST_F(RegisterSet, TheHistoryHasTheDataFilesPermissions) {
  struct Case {
    mode_t data, directory;
  } cases[] = {{0600, 0700}, {0640, 0750}, {0604, 0705}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    write_old_files();
    for (const char* f : store::kDataFiles) ::chmod(f, c.data);
    load_and_change();
    ASSERT_TRUE(disk::save_register_set().saved);
    std::vector<disk::Generation> g = disk::list_generations();
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(mode_of(disk::kHistoryDirectory), c.directory);
    fs::path dir = fs::path(disk::kHistoryDirectory) / g[0].name;
    EXPECT_EQ(mode_of(dir), c.directory);
    for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(mode_of(e.path()), c.data) << e.path();
  }
}

// A link or a file planted under the history's name, or a history that cannot be
// written: the save goes on, the version is not kept, the reason is given, and nothing
// is written through the link.
TEST_F(RegisterSet, AHistoryThatCannotBeUsedCostsTheSaveNothing) {
  struct Case {
    const char* what;
    std::function<void()> plant;
    const char* reason;
  } cases[] = {
      {"a link", [] { fs::create_directory("elsewhere"); fs::create_directory_symlink("elsewhere", "tarvel.history"); },
       "tarvel.history: на месте файла символическая ссылка"},
      {"a file", [] { write_bytes("tarvel.history", "precious"); }, "tarvel.history: это не каталог"},
      {"a read-only history", [] { fs::create_directory("tarvel.history"); ::chmod("tarvel.history", 0500); },
       "tarvel.history: нет прав доступа"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_old_files();
    fs::remove_all("elsewhere");
    c.plant();
    load_and_change();
    // Saved in a process the permissions bind (see unprivileged.h), which tells what it
    // got through a pipe.
    screen_test::hand_over(dir_);
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    pid_t child = test_support::quiet_fork();
    if (child == 0) {
      ::close(told[0]);
      screen_test::drop_root();
      disk::SaveResult r = disk::save_register_set();
      std::string text = std::string(r.saved ? "1" : "0") + "\n" + r.history_failure + "\n" + r.generation;
      ::_exit(::write(told[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    ::close(told[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(told[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(told[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(text, "1\n" + text::to_cp866(c.reason) + "\n");  // saved, why not kept, no generation
    EXPECT_TRUE(files_new());
    if (fs::exists("elsewhere")) {
      EXPECT_TRUE(fs::is_empty("elsewhere"));
    }
    if (fs::is_regular_file("tarvel.history")) {
      EXPECT_EQ(read_bytes("tarvel.history"), "precious");
    }
    if (fs::is_directory("tarvel.history") && !fs::is_symlink("tarvel.history")) {
      ::chmod("tarvel.history", 0700);
      EXPECT_TRUE(fs::is_empty("tarvel.history"));
    }
    fs::remove_all("tarvel.history");
    fs::remove_all("elsewhere");
    EXPECT_EQ(leftovers(), "");
  }
}

// The newest 100 are kept; the oldest beyond go at the save; a prune keeps the newest N.
// Names stay unique and in order within one second. The number is the one the help and
// the manual promise, counted here without the constant that keeps it.
TEST_F(RegisterSet, TheNewestGenerationsAreKeptAndAPruneKeepsN) {
  write_old_files();
  load_and_change();
  std::vector<std::string> made;
  for (std::size_t i = 0; i < 100 + 3; ++i) {
    store::append_record(store::network_store, store::sup{"r" + std::to_string(i), "o"});
    disk::SaveResult r = disk::save_register_set();
    ASSERT_TRUE(r.saved);
    ASSERT_NE(r.generation, "");
    made.push_back(r.generation);
  }
  std::vector<disk::Generation> g = disk::list_generations();
  ASSERT_EQ(g.size(), 100u);
  EXPECT_EQ(g.front().name, made.back());
  EXPECT_EQ(g.back().name, made[3]);
  for (std::size_t i = 1; i < g.size(); ++i) {
    // Each version's written files are those the next newer generation kept.
    EXPECT_TRUE(g[i].written[2].same_bytes(g[i - 1].kept[2])) << g[i].name;
    EXPECT_EQ(g[i - 1].kept[2].records, g[i].kept[2].records + 1);
  }
  // The suppliers did not change after the first save: every later generation shares one
  // copy of them; the network changed each time.
  EXPECT_TRUE(same_file(disk::generation_file(g[0], 0), disk::generation_file(g[g.size() - 2], 0)));
  EXPECT_FALSE(same_file(disk::generation_file(g[0], 2), disk::generation_file(g[1], 2)));
  EXPECT_EQ(disk::prune_history(5), 100u - 5);
  g = disk::list_generations();
  ASSERT_EQ(g.size(), 5u);
  EXPECT_EQ(g.front().name, made.back());
  EXPECT_EQ(history_fault(), "");
  EXPECT_EQ(disk::prune_history(0), 5u);
  EXPECT_EQ(generations(), 0u);
}

// A prune killed at any call: the next start-up finds whole generations only, the newest
// among them, and nothing half removed.
TEST_F(RegisterSet, APruneKilledAtAnyCallLeavesWholeGenerations) {
  bool completed = false;
  for (int at = 1; !completed && at < 100; ++at) {
    SCOPED_TRACE("killed at call " + std::to_string(at));
    write_old_files();
    load_and_change();
    for (int i = 0; i < 3; ++i) {
      store::append_record(store::network_store, store::sup{"r" + std::to_string(i), "o"});
      ASSERT_TRUE(disk::save_register_set().saved);
    }
    const std::string newest = disk::list_generations().at(0).name;
    const seam_test::KilledRun killed = seam_test::run_killed_at(at, false, [] { disk::prune_history(1); });
    ASSERT_NE(killed.status, -1);
    completed = killed.completed();
    ASSERT_FALSE(disk::recover_interrupted_save());
    EXPECT_EQ(history_fault(), "");
    std::vector<disk::Generation> g = disk::list_generations();
    ASSERT_FALSE(g.empty());
    EXPECT_EQ(g[0].name, newest);
    if (completed) {
      EXPECT_EQ(g.size(), 1u);
    }
  }
  EXPECT_TRUE(completed);
}

// A generation brought back is the data files byte for byte, and the version it replaced
// is kept first, so that bringing that one back undoes it.
TEST_F(RegisterSet, RestoreThenRestoreBackIsByteIdentical) {
  write_old_files();
  // A hand-written file, not in the form a save gives: it comes back as it was.
  write_bytes("kurs2.dat", kOldBuyers + "покупатель(3,\"Hand\",\"g\",\"p\",1,2,3) note\r\n"_cp);
  const std::string hand = read_bytes("kurs2.dat");
  load_and_change();
  ASSERT_TRUE(disk::save_register_set().saved);
  const std::string saved_buyers = read_bytes("kurs2.dat");
  std::vector<disk::Generation> g = disk::list_generations();
  ASSERT_EQ(g.size(), 1u);

  disk::SaveResult back = disk::restore_generation(g[0]);
  ASSERT_TRUE(back.saved) << back.reason;
  EXPECT_EQ(read_bytes("kurs1.dat"), kOldSuppliers);
  EXPECT_EQ(read_bytes("kurs2.dat"), hand);
  EXPECT_EQ(read_bytes("web.dat"), kOldNetwork);
  g = disk::list_generations();
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].name, back.generation);
  // The hand-written line comes back, but its record is the one saved: only the buyer
  // added goes.
  EXPECT_EQ(g[0].added[1], 0u);
  EXPECT_EQ(g[0].removed[1], 1u);

  ASSERT_TRUE(disk::restore_generation(g[0]).saved);
  EXPECT_EQ(read_bytes("kurs1.dat"), new_suppliers());
  EXPECT_EQ(read_bytes("kurs2.dat"), saved_buyers);
  EXPECT_EQ(read_bytes("web.dat"), new_network());
  EXPECT_EQ(generations(), 3u);
  EXPECT_EQ(leftovers(), "");
  EXPECT_EQ(history_fault(), "");
}

// A data file that is a symbolic link to a file elsewhere is kept by its target's bytes.
TEST_F(RegisterSet, ADataFileThatIsALinkIsKeptByItsTarget) {
  write_old_files();
  fs::create_directory("real");
  fs::rename("kurs1.dat", "real/suppliers.dat");
  fs::create_symlink("real/suppliers.dat", "kurs1.dat");
  load_and_change();
  ASSERT_TRUE(disk::save_register_set().saved);
  std::vector<disk::Generation> g = disk::list_generations();
  ASSERT_EQ(g.size(), 1u);
  EXPECT_FALSE(fs::is_symlink(disk::generation_file(g[0], 0)));
  EXPECT_EQ(read_bytes(disk::generation_file(g[0], 0)), kOldSuppliers);
  EXPECT_FALSE(same_file("kurs1.dat", disk::generation_file(g[0], 0)));
  EXPECT_EQ(read_bytes("real/suppliers.dat"), new_suppliers());
}

// Where no hard link can be made (another file system), the version is copied: the same
// bytes and permissions in a file of its own.
TEST_F(RegisterSet, WhereNoLinkCanBeMadeTheVersionIsCopied) {
  write_old_files();
  ::chmod("kurs2.dat", 0640);
  load_and_change();
  disk::SystemCalls real = disk::system_calls();
  disk::system_calls().link = [real](const char* from, const char* to) {
    if (std::string(to).find(disk::kHistoryDirectory) == 0) {
      errno = EXDEV;
      return -1;
    }
    return real.link(from, to);
  };
  ASSERT_TRUE(disk::save_register_set().saved);
  disk::restore_system_calls();
  std::vector<disk::Generation> g = disk::list_generations();
  ASSERT_EQ(g.size(), 1u);
  EXPECT_TRUE(newest_holds_old_files());
  EXPECT_EQ(mode_of(disk::generation_file(g[0], 1)), 0640u);
  EXPECT_EQ(disk::damaged_file(g[0]), std::nullopt);
  EXPECT_EQ(history_fault(), "");
}

// A file shared with the generation before is not shared once the data file's
// permissions are narrower than that copy's.
TEST_F(RegisterSet, ASharedCopyIsNeverWiderThanTheDataFile) {
  write_old_files();
  load_and_change();
  ASSERT_TRUE(disk::save_register_set().saved);
  store::append_record(store::network_store, store::sup{"r2", "o"});
  ASSERT_TRUE(disk::save_register_set().saved);
  ::chmod("kurs1.dat", 0600);  // narrowed after the save
  store::append_record(store::network_store, store::sup{"r3", "o"});
  ASSERT_TRUE(disk::save_register_set().saved);
  std::vector<disk::Generation> g = disk::list_generations();
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(mode_of(disk::generation_file(g[0], 0)), 0600u);
  EXPECT_TRUE(same_file(disk::generation_file(g[0], 1), disk::generation_file(g[1], 1)));
}

}  // namespace
}  // namespace disk_test
