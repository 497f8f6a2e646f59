// The history kept as differences: every generation but the newest holds what changed
// from the next newer one's version, and each is still brought back byte for byte.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "disk/disk.h"
#include "register_set.h"
#include "support/quiet_fork.h"

namespace disk_test {
namespace {

using Bytes = std::array<std::string, 3>;

Bytes files_on_disk() {
  Bytes b;
  for (std::size_t i = 0; i < 3; ++i) {
    b[i] = fs::exists(store::kDataFiles[i]) ? screen_test::read_bytes(store::kDataFiles[i]) : "";
  }
  return b;
}

store::Supplier compacted_supplier(int n) {
  return store::Supplier{static_cast<std::int16_t>(n % 30000), "Firm " + std::to_string(n), "Goods", "Plant", 1, 2,
                         3.5, 4};
}

// The bytes the files of the history take on the disk.
std::uint64_t history_bytes() {
  std::uint64_t total = 0;
  std::map<std::pair<dev_t, ino_t>, bool> seen;
  for (const auto& e : fs::recursive_directory_iterator(disk::kHistoryDirectory)) {
    struct stat st {};
    if (!e.is_regular_file() || ::lstat(e.path().c_str(), &st) != 0) continue;
    if (seen.emplace(std::make_pair(st.st_dev, st.st_ino), true).second) total += static_cast<std::uint64_t>(st.st_size);
  }
  return total;
}

class Compaction : public RegisterSet {
 protected:
  // The registers loaded as a start-up loads them.
  static void load_here() {
    load_files_there_are();
    disk::count_changes();
  }
  // `records` suppliers and a few buyers and links, saved: the files a history begins with.
  void start_registers(int records) {
    write_old_files();
    const Bytes before = files_on_disk();
    load_here();
    for (int n = 0; n < records; ++n) store::append_record(store::supplier_store, compacted_supplier(n));
    for (int n = 0; n < 20; ++n) store::append_record(store::buyer_store, store::Buyer{static_cast<std::int16_t>(n), "B" + std::to_string(n), "g", "p", 1, 2.25, 3});
    for (int n = 0; n < 20; ++n) store::append_record(store::network_store, store::sup{"r" + std::to_string(n), "o"});
    disk::SaveResult r = disk::save_register_set();
    ASSERT_TRUE(r.saved);
    kept_[r.generation] = before;  // the files written by hand, one record each
  }
  // Saves after random changes: records removed, edited and added at random places of
  // random registers. Each generation made is recorded with the files it replaced.
  void random_saves(std::mt19937& random, int saves) {
    for (int s = 0; s < saves; ++s) {
      const Bytes before = files_on_disk();
      load_here();
      const int changes = 1 + static_cast<int>(random() % 4);
      for (int c = 0; c < changes; ++c) {
        const unsigned what = random() % 6;
        std::vector<const store::Supplier*> all;
        store::StoreWalk<store::Supplier> walk(store::supplier_store);
        while (const store::Supplier* r = walk.next()) all.push_back(r);
        if (what <= 1 && !all.empty()) {
          store::remove_record(store::supplier_store, *all[random() % all.size()]);
        } else if (what <= 3 && !all.empty()) {
          const store::Supplier* r = all[random() % all.size()];
          store::Supplier edited = *r;
          store::remove_record(store::supplier_store, *r);
          edited.price += 1;
          store::append_record(store::supplier_store, edited);
        } else if (what == 4) {
          store::append_record(store::supplier_store, compacted_supplier(static_cast<int>(random() % 100000)));
        } else {
          store::append_record(store::network_store, store::sup{"n" + std::to_string(random() % 1000), "o"});
        }
      }
      disk::SaveResult r = disk::save_register_set();
      ASSERT_TRUE(r.saved);
      if (!r.generation.empty()) kept_[r.generation] = before;
    }
  }
  // Every generation listed brings back, file by file, the files its save replaced.
  void expect_every_version_back() {
    const std::vector<disk::Generation> listing = disk::list_generations();
    ASSERT_FALSE(listing.empty());
    for (const disk::Generation& g : listing) {
      auto it = kept_.find(g.name);
      ASSERT_NE(it, kept_.end()) << g.name;
      EXPECT_EQ(disk::damaged_file(g), std::nullopt) << g.name;
      for (std::size_t i = 0; i < 3; ++i) {
        std::optional<std::string> bytes = disk::generation_bytes(g, i, &listing);
        ASSERT_TRUE(bytes) << g.name << " " << store::kDataFiles[i];
        EXPECT_EQ(*bytes, it->second[i]) << g.name << " " << store::kDataFiles[i];
      }
    }
    EXPECT_EQ(history_fault(), "");
  }

  std::map<std::string, Bytes> kept_;
};

// Randomised saves, compacted now and then: every generation comes back byte for byte,
// the newest keeps its files whole, the older ones hold differences, and the history
// takes about one version and what changed.
TEST_F(Compaction, EveryGenerationOfRandomisedSavesComesBackByteForByte) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    kept_.clear();
    start_registers(400);
    random_saves(random, 12);
    EXPECT_GT(disk::compact_history(), 0u);
    expect_every_version_back();
    random_saves(random, 12);
    EXPECT_GT(disk::compact_history(), 0u);
    EXPECT_EQ(disk::compact_history(), 0u);  // nothing left to compact
    expect_every_version_back();

    const std::vector<disk::Generation> listing = disk::list_generations();
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(listing.front().held[i].as_differences);
    EXPECT_TRUE(listing[listing.size() - 2].held[0].as_differences);
    // Each saved version is about 20 KB of suppliers; a generation's differences a few
    // records'.
    const std::uint64_t version = files_on_disk()[0].size() + files_on_disk()[1].size() + files_on_disk()[2].size();
    EXPECT_LT(history_bytes(), version + listing.size() * 2048) << listing.size() << " generations";
  }
}

// The oldest generation, held as differences through the whole history, is restored byte
// for byte, and the version it replaced is kept in its turn.
TEST_F(Compaction, TheOldestGenerationIsRestoredFromItsDifferences) {
  std::mt19937 random(7);
  start_registers(300);
  random_saves(random, 8);
  disk::compact_history();
  std::vector<disk::Generation> listing = disk::list_generations();
  const disk::Generation oldest = listing[listing.size() - 2];  // the oldest of the registers saved
  ASSERT_TRUE(oldest.held[0].as_differences);
  const Bytes now = files_on_disk();
  disk::SaveResult r = disk::restore_generation(oldest);
  ASSERT_TRUE(r.saved) << r.reason;
  EXPECT_EQ(files_on_disk(), kept_[oldest.name]);
  listing = disk::list_generations();
  EXPECT_EQ(disk::generation_bytes(listing.front(), 0, &listing), now[0]);
}

// A compaction whose budget is spent begins no file; the next one goes on from there, a
// history compacted in part reading as a whole one.
TEST_F(Compaction, ACompactionWithinABudgetGoesOnAtTheNext) {
  std::mt19937 random(13);
  start_registers(300);
  random_saves(random, 5);
  EXPECT_EQ(disk::compact_history(std::chrono::milliseconds(0)), 0u);
  expect_every_version_back();
  EXPECT_GT(disk::compact_history(), 0u);
  random_saves(random, 3);
  EXPECT_GT(disk::compact_history(std::chrono::milliseconds(60000)), 0u);
  expect_every_version_back();
  const std::vector<disk::Generation> listing = disk::list_generations();
  for (std::size_t k = 1; k + 1 < listing.size(); ++k) EXPECT_TRUE(listing[k].held[0].as_differences) << k;
}

// A time kept: a version's differences show when it was saved, as its whole file did.
TEST_F(Compaction, DifferencesKeepTheTimeTheVersionWasSaved) {
  std::mt19937 random(11);
  start_registers(200);
  random_saves(random, 2);
  std::vector<disk::Generation> listing = disk::list_generations();
  ASSERT_EQ(listing.size(), 3u);
  const std::string saved = disk::saved_time(listing[1]);
  const std::int64_t mtime = listing[1].held[0].mtime_ns;
  ASSERT_GT(disk::compact_history(), 0u);
  listing = disk::list_generations();
  ASSERT_TRUE(listing[1].held[0].as_differences);
  EXPECT_EQ(listing[1].held[0].mtime_ns, mtime);
  EXPECT_EQ(disk::saved_time(listing[1]), saved);
  EXPECT_EQ(disk::damaged_file(listing[1], false), std::nullopt);
}

// Differences changed by hand are a damaged generation, never a wrong version: the
// generation is named damaged, and so is every older one brought back through it.
TEST_F(Compaction, DamagedDifferencesAreToldAndNothingWrongIsBroughtBack) {
  std::mt19937 random(5);
  start_registers(200);
  random_saves(random, 4);
  disk::compact_history();
  std::vector<disk::Generation> listing = disk::list_generations();
  ASSERT_GE(listing.size(), 4u);
  const std::string delta = disk::generation_differences(listing[1], 0);
  ASSERT_TRUE(fs::exists(delta));
  std::string text = screen_test::read_bytes(delta);
  text[text.size() / 2] ^= 1;
  screen_test::write_bytes(delta, text);
  listing = disk::list_generations();
  EXPECT_EQ(disk::damaged_file(listing[1]), std::optional<std::string>("kurs1.dat"));
  const disk::Generation& older = listing[listing.size() - 2];
  EXPECT_EQ(disk::damaged_file(older), std::optional<std::string>("kurs1.dat"));
  EXPECT_EQ(disk::generation_bytes(older, 0, &listing), std::nullopt);
  EXPECT_EQ(disk::damaged_file(listing[0]), std::nullopt);
}

// Any one call of the compacting that fails: the history stays whole, every generation
// coming back byte for byte and nothing left inside one; a compaction afterwards does the
// rest.
TEST_F(Compaction, AFailureAtAnyCallOfTheCompactingLeavesTheHistoryWhole) {
  bool completed = false;
  for (int at = 1; !completed && at < 400; ++at) {
    SCOPED_TRACE("failing call " + std::to_string(at));
    std::mt19937 random(3);
    kept_.clear();
    start_registers(150);
    random_saves(random, 3);
    CallTrap trap;
    trap.at = at;
    trap_calls(trap);
    disk::compact_history();
    disk::restore_system_calls();
    SCOPED_TRACE(trap.failed ? trap.failed : "none");
    completed = trap.count < at;
    expect_every_version_back();
    ASSERT_FALSE(disk::recover_interrupted_save());
    expect_every_version_back();
    disk::compact_history();
    expect_every_version_back();
    const std::vector<disk::Generation> listing = disk::list_generations();
    // (The oldest holds the files written by hand, too small to gain by differences.)
    for (std::size_t k = 1; k + 1 < listing.size(); ++k) EXPECT_TRUE(listing[k].held[0].as_differences) << k;
  }
  EXPECT_TRUE(completed);
}

// Files written by hand, in every shape a line-oriented file can take, kept as differences
// and brought back byte for byte: the older version saved by hand, the newer one too, and
// the older compacted against it.
TEST_F(Compaction, FilesOfAnyShapeComeBackFromTheirDifferences) {
  auto repeated = [](const std::string& line, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += line + std::to_string(i) + "\r\n";
    return out;
  };
  const std::string many = repeated("поставщик(1,\"A\",\"g\",\"p\",1,2,3,"_cp, 200);
  struct Case {
    const char* what;
    std::string older, newer;
    bool compacted;  // its differences are smaller than it
  } cases[] = {
      {"no line end at the end", many + "tail without an end", many + "another tail", true},
      {"the newer one without it", many, many.substr(0, many.size() - 2), true},
      {"lines alike many times", repeated("same", 1) + std::string(300, 'x') + "\n" + repeated("same", 1) + many,
       many + repeated("same", 1), true},
      {"lines moved about", many.substr(many.size() / 2) + many.substr(0, many.size() / 2), many, true},
      {"bare CR and LF only", std::string(2000, '\r') + "\n\n\n" + many, many + "\n\r\n", true},
      {"one long line changed at its end", std::string(20000, 'a') + "b", std::string(20000, 'a') + "c\r\n" + many,
       false},
      {"an empty newer file", many, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(disk::kHistoryDirectory);
    screen_test::write_bytes("kurs1.dat", c.older);
    screen_test::write_bytes("kurs2.dat", kOldBuyers);
    screen_test::write_bytes("web.dat", kOldNetwork);
    // Two versions written by hand, each kept by a save of its own (of stores that hold no
    // supplier, taking the files as they are for those loaded): the file is written by hand
    // again between the saves, and each save keeps what it finds.
    auto take_as_loaded = [] {
      empty_stores();
      for (std::size_t i = 0; i < 3; ++i) store::loaded_files[i] = disk::identify_file(store::kDataFiles[i], true);
    };
    take_as_loaded();
    ASSERT_TRUE(disk::save_register_set().saved);
    std::vector<disk::Generation> listing = disk::list_generations();
    ASSERT_EQ(listing.size(), 1u);
    screen_test::write_bytes("kurs1.dat", c.newer);
    take_as_loaded();
    store::append_record(store::buyer_store, store::Buyer{7, "B", "g", "p", 1, 2.25, 3});
    ASSERT_TRUE(disk::save_register_set().saved);
    listing = disk::list_generations();
    ASSERT_EQ(listing.size(), 2u);
    // The newest holds the newer hand-written file; the older one the older, by differences
    // where they are smaller.
    disk::compact_history();
    listing = disk::list_generations();
    EXPECT_EQ(disk::generation_bytes(listing[0], 0, &listing), c.newer);
    EXPECT_EQ(disk::generation_bytes(listing[1], 0, &listing), c.older);
    EXPECT_EQ(history_fault(), "");
    EXPECT_EQ(listing[1].held[0].as_differences, c.compacted);
  }
}

// The working program compacts the history as it exits after a save that made a
// generation (its choice 6 asks for it); a tool that saves leaves it as it is.
TEST_F(Compaction, TheWorkingProgramCompactsAsItExitsAndAToolDoesNot) {
  for (bool working : {false, true}) {
    SCOPED_TRACE(working ? "the working program" : "a tool");
    start_registers(200);
    load_here();
    store::append_record(store::supplier_store, compacted_supplier(5000));
    ASSERT_TRUE(disk::save_register_set().saved);
    pid_t child = test_support::quiet_fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      load_here();
      if (working) disk::start_journal();
      store::append_record(store::supplier_store, compacted_supplier(5001));
      const disk::SaveResult result = disk::save_register_set();
      const bool saved = result.saved;
      if (working && saved && !result.generation.empty()) disk::compact_history_at_exit();
      if (working) disk::discard_journal();
      std::exit(saved ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::vector<disk::Generation> listing = disk::list_generations();
    ASSERT_EQ(listing.size(), 3u);
    EXPECT_FALSE(listing[0].held[0].as_differences);
    EXPECT_EQ(listing[1].held[0].as_differences, working);
    EXPECT_EQ(history_fault(), "");
    store::set_change_hooks({});
  }
}

// The listing tells the files the newest save wrote by a look: the stamps of its summary
// name them while they stay, and nothing once a file is written again, also with the
// same size.
TEST_F(Compaction, TheWrittenFilesAreToldByALook) {
  start_registers(50);
  load_here();
  store::append_record(store::supplier_store, compacted_supplier(99999));
  ASSERT_TRUE(disk::save_register_set().saved);
  std::vector<disk::Generation> listing = disk::list_generations();
  std::optional<disk::Version> look = disk::written_by_look(listing.front());
  ASSERT_TRUE(look);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE((*look)[i].same_bytes(listing.front().written[i]));
  // Rewritten with bytes of the same size under a new inode: the look no longer tells.
  std::string bytes = screen_test::read_bytes("kurs2.dat");
  bytes[bytes.find('B')] = 'C';
  screen_test::write_bytes("kurs2.dat.new", bytes);
  fs::rename("kurs2.dat.new", "kurs2.dat");
  EXPECT_FALSE(disk::written_by_look(listing.front()));
}

}  // namespace
}  // namespace disk_test
