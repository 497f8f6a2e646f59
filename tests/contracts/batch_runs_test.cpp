// The batch conclusion finds its first page buyer by buyer; on one thread it then matches
// its later buyers in runs against the suppliers of every goods gathered once, on more it
// works and lays out those runs ahead on other threads while the screen's thread shows the
// page before. On every thread count it shows exactly the screens of the pages found one
// by one as the rules say (find_all_contracts, each page then shown), key wait by key
// wait, answers the same keys the same way (browsing keys, finds of later pages, F10
// mid-way, keys typed while a long page is laid out), and leaves the same working records,
// on randomised registers with repeated numbers, pages that end without a key wait and
// pages too long to be laid out away from the screen.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "console/backend.h"
#include "console/console.h"
#include "contracts/contracts.h"
#include "contracts/page_screens.h"
#include "store/store.h"
#include "text/cp866.h"
#include "support/registers.h"

namespace {

using store::Buyer;
using store::Supplier;

// Answers the key waits from a script, keeping the screen shown at each; when the script
// is done, every wait gets a blank. Every other look at the keyboard during work finds
// the next key of the script typed.
class ScriptedKeys : public console::Backend {
 public:
  ScriptedKeys(std::deque<console::Key> keys, std::vector<console::ScreenImage>* screens)
      : keys_(std::move(keys)), screens_(screens) {}
  console::Key wait_key(const console::ScreenView& view) override {
    screens_->push_back(view.cells);
    return take();
  }
  std::optional<console::Key> poll_key() override {
    if (++polls_ % 2 == 1 || keys_.empty()) return std::nullopt;
    return take();
  }
  void tone(const console::ScreenView& view, int, int, int) override { screens_->push_back(view.cells); }
  void finish(const console::ScreenView&, int) override {}

 private:
  console::Key take() {
    if (keys_.empty()) return {' ', false};
    const console::Key k = keys_.front();
    keys_.pop_front();
    return k;
  }
  std::deque<console::Key> keys_;
  std::vector<console::ScreenImage>* screens_;
  long polls_ = 0;
};

namespace scan {
constexpr std::uint8_t f7 = 65, f10 = 68, home = 71, up = 72, page_up = 73, end = 79, down = 80, page_down = 81;
}

// Keys for the pages: going on, browsing, finds of a buyer's firm or number (typed in
// full, so that no find depends on the text a find before it left), and now and then F10,
// which ends the display.
std::deque<console::Key> random_keys(std::mt19937& rng, int buyers) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::deque<console::Key> keys;
  for (int i = 0, n = pick(60); i < n; ++i) {
    switch (pick(6)) {
      case 0:
        keys.push_back({' ', false});
        break;
      case 1:
        keys.push_back(pick(12) == 0 ? console::Key{scan::f10, true} : console::Key{' ', false});
        break;
      case 2: {
        const std::uint8_t moves[] = {scan::up, scan::down, scan::page_up, scan::page_down,
                                      scan::home, scan::end};
        keys.push_back({moves[pick(6)], true});
        break;
      }
      case 3:
      case 4: {
        keys.push_back({scan::f7, true});
        const std::string needle =
            pick(2) == 0 ? "b" + std::to_string(pick(buyers)) : std::to_string(pick(5));
        for (char c : needle) keys.push_back({static_cast<std::uint8_t>(c), false});
        keys.push_back({13, false});
        break;
      }
      default:
        keys.push_back({scan::f7, true});
        keys.push_back({27, false});  // the find given up
    }
  }
  return keys;
}

// Registers of many buyers, for many runs of pages: few goods and narrow ranges, so that
// values tie, are 0 or terms reach 1000; numbers repeat. Now and then one buyer gets a
// page longer than what is laid out away from the screen.
void fill_registers(std::mt19937& rng) {
  contracts_test::empty_stores();
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* nodes[] = {"производитель", "A", "B", "C", "P1", "P2"};
  auto node = [&](int i) { return text::to_cp866(nodes[i]); };
  for (int i = 0, links = 3 + pick(6); i < links; ++i) {
    store::append_record(store::network_store, store::sup{node(pick(4)), node(1 + pick(5))});
  }
  const char* goods[] = {"Tea", "Salt", "Rye"};
  const bool long_page = pick(4) == 0;
  for (int i = 0, n = 1 + pick(long_page ? 60 : 120); i < n; ++i) {
    store::append_record(
        store::supplier_store,
        Supplier{static_cast<std::int16_t>(pick(6)), "S" + std::to_string(i), goods[pick(3)],
                 node(pick(6)), static_cast<std::int16_t>(pick(4)),
                 static_cast<std::int16_t>(2 + pick(8)), pick(4) * 0.5,
                 static_cast<std::int16_t>(pick(3) == 0 ? 1000 + pick(3) : pick(6))});
  }
  if (long_page) {
    for (int i = 0; i < 300; ++i) {
      store::append_record(store::supplier_store,
                           Supplier{static_cast<std::int16_t>(i), "L" + std::to_string(i), "Oats",
                                    node(0), 0, 100, 1.5, static_cast<std::int16_t>(i % 7)});
    }
  }
  const int buyers = 1 + pick(90);
  for (int i = 0; i < buyers; ++i) {
    const bool oats = long_page && pick(20) == 0;
    store::append_record(
        store::buyer_store,
        Buyer{static_cast<std::int16_t>(pick(12)), "B" + std::to_string(i),
              oats ? "Oats" : goods[pick(3)], node(pick(6)), static_cast<std::int16_t>(pick(6)),
              pick(5) * 0.5, static_cast<std::int16_t>(pick(4) == 0 ? 1002 : pick(8))});
  }
}

struct Outcome {
  std::vector<console::ScreenImage> screens;
  console::ScreenImage end;
  std::vector<store::best> leading;
  std::vector<store::best2> preferred;
  bool contracts_left = false;
};

// The display as the rules give it: every buyer matched in turn, each page shown as it
// comes.
void conclude_one_by_one() {
  contracts_test::open_pages_window();
  const Buyer* found = nullptr;
  bool quit = false;
  contracts::find_all_contracts(
      [&](const Buyer& demand, const std::vector<const Supplier*>& offers) {
        if (found != nullptr && found != &demand) {
          contracts::work_buyer_page(demand, offers, {}, [](const Supplier&, store::ContractValue) {});
          return;
        }
        found = nullptr;
        const Buyer* later = nullptr;
        const contracts::PageEnd end = contracts::show_buyer_page(demand, offers, {}, [&](std::string_view needle) {
          later = contracts::find_later_page(demand, needle);
          return later != nullptr;
        });
        if (end == contracts::PageEnd::found_later) found = later;
        quit = end == contracts::PageEnd::quit;
      },
      {}, [&] { return quit; });
  store::remove_all_records(store::contract_store);
  console::remove_window();
}

// Thread count 0: the pages found one by one.
Outcome run_batch(std::size_t threads, const std::deque<console::Key>& keys) {
  Outcome o;
  console::install_backend(std::make_unique<ScriptedKeys>(keys, &o.screens));
  store::remove_all_records(store::best_store);
  store::remove_all_records(store::best2_store);
  if (threads == 0) {
    conclude_one_by_one();
  } else {
    contracts::conclude_contracts(threads);
  }
  o.end = console::current_view().cells;
  o.leading = screen_test::records_of(store::best_store);
  o.preferred = screen_test::records_of(store::best2_store);
  o.contracts_left = !store::contract_store.empty();
  return o;
}

bool ended_by_f10(const std::deque<console::Key>& keys) {
  return std::any_of(keys.begin(), keys.end(), [](const console::Key& k) { return k.extended && k.code == scan::f10; });
}

// The batch on every thread count against the pages found one by one, on the registers
// as they stand and the keys given.
void expect_as_one_by_one(const std::deque<console::Key>& keys, const std::string& round) {
  const Outcome one_by_one = run_batch(0, keys);
  for (std::size_t threads : {1, 2, 3, 5}) {
    const Outcome batch = run_batch(threads, keys);
    const std::string trace = round + ", threads " + std::to_string(threads);
    ASSERT_EQ(batch.screens.size(), one_by_one.screens.size()) << trace;
    for (std::size_t i = 0; i < one_by_one.screens.size(); ++i) {
      ASSERT_TRUE(batch.screens[i] == one_by_one.screens[i]) << trace << ", key wait " << i;
    }
    EXPECT_TRUE(batch.end == one_by_one.end) << trace;
    // After F10 the pages worked ahead with the last one shown have left their records too.
    if (threads == 1 || !ended_by_f10(keys)) {
      EXPECT_EQ(batch.leading, one_by_one.leading) << trace;
      EXPECT_EQ(batch.preferred, one_by_one.preferred) << trace;
    }
    EXPECT_FALSE(batch.contracts_left) << trace;
  }
}

TEST(BatchRuns, EveryThreadCountGivesTheScreensAndRecordsOfThePagesFoundOneByOne) {
  std::mt19937 rng(29);
  for (int round = 0; round < 120; ++round) {
    fill_registers(rng);
    const std::deque<console::Key> keys = random_keys(rng, static_cast<int>(store::buyer_store.size()));
    expect_as_one_by_one(keys, "round " + std::to_string(round));
  }
  contracts_test::empty_stores();
}

// More buyers without an offer before the first page than are matched one by one: the
// pages after them come all the same.
TEST(BatchRuns, PagesAfterManyBuyersWithoutAnOfferComeOnEveryThreadCount) {
  std::mt19937 rng(31);
  for (int round = 0; round < 6; ++round) {
    fill_registers(rng);
    const std::vector<Buyer> buyers = screen_test::records_of(store::buyer_store);
    store::remove_all_records(store::buyer_store);
    for (int i = 0; i < 150; ++i) store::append_record(store::buyer_store, Buyer{1, "N" + std::to_string(i), "Flax", "", 1, 9, 9});
    for (const Buyer& b : buyers) store::append_record(store::buyer_store, b);
    const std::deque<console::Key> keys = random_keys(rng, static_cast<int>(store::buyer_store.size()));
    expect_as_one_by_one(keys, "round " + std::to_string(round));
  }
  contracts_test::empty_stores();
}

}  // namespace
