// The batch conclusion works and lays out its pages ahead on other threads while the
// screen's thread shows the page before. On every thread count it shows exactly the
// screens of the pages worked in turn on one thread, key wait by key wait, answers the
// same keys the same way (browsing keys, finds of later pages, keys typed while a long
// page is laid out), and leaves the same working records, on randomised registers with
// repeated numbers, pages that end without a key wait and pages too long to be laid out
// away from the screen.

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

Outcome run_batch(std::size_t threads, const std::deque<console::Key>& keys) {
  Outcome o;
  console::install_backend(std::make_unique<ScriptedKeys>(keys, &o.screens));
  store::remove_all_records(store::best_store);
  store::remove_all_records(store::best2_store);
  contracts::conclude_contracts(threads);
  o.end = console::current_view().cells;
  o.leading = screen_test::records_of(store::best_store);
  o.preferred = screen_test::records_of(store::best2_store);
  o.contracts_left = !store::contract_store.empty();
  return o;
}

bool ended_by_f10(const std::deque<console::Key>& keys) {
  return std::any_of(keys.begin(), keys.end(), [](const console::Key& k) { return k.extended && k.code == scan::f10; });
}

TEST(PagesAhead, EveryThreadCountGivesTheScreensAndRecordsOfThePagesInTurn) {
  std::mt19937 rng(29);
  for (int round = 0; round < 120; ++round) {
    fill_registers(rng);
    const std::deque<console::Key> keys = random_keys(rng, static_cast<int>(store::buyer_store.size()));
    const Outcome in_turn = run_batch(1, keys);
    for (std::size_t threads : {2, 3, 5}) {
      const Outcome ahead = run_batch(threads, keys);
      const std::string trace = "round " + std::to_string(round) + ", threads " + std::to_string(threads);
      ASSERT_EQ(ahead.screens.size(), in_turn.screens.size()) << trace;
      for (std::size_t i = 0; i < in_turn.screens.size(); ++i) {
        ASSERT_TRUE(ahead.screens[i] == in_turn.screens[i]) << trace << ", key wait " << i;
      }
      EXPECT_TRUE(ahead.end == in_turn.end) << trace;
      // After F10 the pages worked ahead have left their records beside those shown.
      if (!ended_by_f10(keys)) {
        EXPECT_EQ(ahead.leading, in_turn.leading) << trace;
        EXPECT_EQ(ahead.preferred, in_turn.preferred) << trace;
      }
      EXPECT_FALSE(ahead.contracts_left) << trace;
    }
  }
  contracts_test::empty_stores();
}

}  // namespace
