// The room's promises: Beside's work is all done at wait(), run_jobs() runs each index
// once, and the ordered pipeline hands on exactly what a plain loop over the same items
// hands on, in the same order, with never more items alive than its bound, stopping and
// failing cleanly, whatever its threads and bound.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <chrono>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "parallel/parallel.h"

namespace {

TEST(Beside, EveryPieceIsDoneAtWaitAndAgainAtTheEnd) {
  std::atomic<int> done{0};
  {
    parallel::Beside beside;
    for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < 20; ++i) {
        beside.run([&done] {
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          ++done;
        });
      }
      beside.wait();
      EXPECT_EQ(done.load(), 20 * (round + 1));
    }
    beside.run([&done] {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ++done;
    });
  }
  EXPECT_EQ(done.load(), 61);
}

// Work started beside never waits behind other work: pieces that can only end together
// all run at once.
TEST(Beside, PiecesStartAtOnceNeverQueued) {
  constexpr int kPieces = 12;
  std::mutex mutex;
  std::condition_variable all_in;
  int in = 0;
  parallel::Beside beside;
  for (int i = 0; i < kPieces; ++i) {
    beside.run([&] {
      std::unique_lock lock(mutex);
      ++in;
      all_in.notify_all();
      all_in.wait(lock, [&] { return in == kPieces; });
    });
  }
  beside.wait();
  EXPECT_EQ(in, kPieces);
}

TEST(Beside, WaitRethrowsWhatAPieceLetOut) {
  parallel::Beside beside;
  beside.run([] { throw std::runtime_error("piece"); });
  EXPECT_THROW(beside.wait(), std::runtime_error);
  beside.run([] {});
  EXPECT_NO_THROW(beside.wait());
}

TEST(RunJobs, EachIndexOnceOnEveryThreadCount) {
  for (std::size_t threads : {0, 1, 2, 3, 8, 40}) {
    for (std::size_t n : {0, 1, 2, 5, 100, 1000}) {
      std::vector<std::atomic<int>> runs(n);
      parallel::run_jobs(n, threads, [&](std::size_t i) { ++runs[i]; });
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(runs[i].load(), 1) << "threads " << threads << ", n " << n << ", job " << i;
      }
    }
  }
}

// Several callers spreading work over the cores at once start, all together, no more
// helpers than there are cores: at most one job a caller and one a core run at a time,
// and every job still runs once.
TEST(RunJobs, CallersSideBySideShareTheCores) {
  constexpr std::size_t kCallers = 4, kJobs = 48;
  std::atomic<std::size_t> running{0}, most{0};
  std::vector<std::atomic<int>> runs(kCallers * kJobs);
  parallel::Beside callers;
  for (std::size_t c = 0; c < kCallers; ++c) {
    callers.run([&, c] {
      parallel::run_jobs(kJobs, 8, [&](std::size_t i) {
        const std::size_t now = ++running;
        for (std::size_t seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        ++runs[c * kJobs + i];
        --running;
      });
    });
  }
  callers.wait();
  EXPECT_LE(most.load(), kCallers + parallel::usable_cores());
  for (const std::atomic<int>& r : runs) ASSERT_EQ(r.load(), 1);
}

// An item of the pipeline under test: its number, its work's result, and whether it is
// alive (between its making and its handing on or dropping).
struct Item {
  long number = -1;
  long worked = 0;
  std::string room;  // kept from one use to the next
};

long work_of(long number) { return number * number + 7; }

struct Case {
  std::size_t threads, in_flight;
  long items;
  long stop_after = -1;     // hand_on says stop at this item
  long make_throws = -1;    // make throws at this item
  long hand_throws = -1;    // hand_on throws at this item
  long work_throws = -1;    // work throws at this item
};

struct Seen {
  std::vector<long> handed, dropped;
  std::size_t most_alive = 0;
  bool worked_right = true;
  bool threw = false;
  bool work_after_end = false;
};

// The pipeline on one case; the items are alive from make to hand_on or drop.
Seen run_case(const Case& c, std::mt19937& rng) {
  Seen seen;
  std::mutex mutex;
  std::size_t alive = 0;
  std::atomic<bool> ended{false};
  std::atomic<long> working{0};
  std::uniform_int_distribution<int> pause(0, 3);
  std::vector<int> pauses(static_cast<std::size_t>(c.items) + 1);
  for (int& p : pauses) p = pause(rng);
  long made = 0;
  auto make = [&](Item& item) {
    if (made == c.items) return false;
    if (made == c.make_throws) throw std::runtime_error("make");
    item.number = made++;
    item.room.assign(64, 'x');
    std::lock_guard lock(mutex);
    seen.most_alive = std::max(seen.most_alive, ++alive);
    return true;
  };
  auto work = [&](Item& item) {
    ++working;
    if (ended) seen.work_after_end = true;
    // Now and then a short wait, so that the items end out of their order.
    if (pauses[static_cast<std::size_t>(item.number)] == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    if (item.number == c.work_throws) {
      --working;
      throw std::logic_error("work");
    }
    item.worked = work_of(item.number);
    --working;
  };
  auto hand_on = [&](Item& item) {
    if (working.load() < 0) seen.worked_right = false;
    if (item.worked != work_of(item.number)) seen.worked_right = false;
    {
      std::lock_guard lock(mutex);
      --alive;
    }
    seen.handed.push_back(item.number);
    if (item.number == c.hand_throws) throw std::runtime_error("hand on");
    return item.number != c.stop_after;
  };
  auto drop = [&](Item& item) {
    std::lock_guard lock(mutex);
    --alive;
    seen.dropped.push_back(item.number);
  };
  try {
    parallel::run_in_order<Item>(c.threads, c.in_flight, make, work, hand_on, drop);
  } catch (const std::exception&) {
    seen.threw = true;
  }
  ended = true;
  if (working.load() != 0) seen.work_after_end = true;
  if (alive != 0) seen.worked_right = false;
  return seen;
}

// The plain twin: the same items one after another on this thread.
Seen in_turn(const Case& c) {
  Seen seen;
  for (long n = 0; n < c.items; ++n) {
    if (n == c.make_throws) {
      seen.threw = true;
      return seen;
    }
    if (n == c.work_throws) {
      seen.dropped.push_back(n);
      seen.threw = true;
      return seen;
    }
    seen.handed.push_back(n);
    if (n == c.hand_throws) {
      seen.threw = true;
      return seen;
    }
    if (n == c.stop_after) return seen;
  }
  return seen;
}

TEST(InOrder, HandsOnWhatAPlainLoopHandsOnOnRandomSizesBoundsAndThreads) {
  std::mt19937 rng(11);
  for (int round = 0; round < 400; ++round) {
    Case c{};
    c.threads = rng() % 6;
    c.in_flight = rng() % 7;
    c.items = static_cast<long>(rng() % 60);
    const long at = c.items > 0 ? static_cast<long>(rng() % static_cast<unsigned>(c.items)) : 0;
    switch (rng() % 6) {
      case 1: c.stop_after = at; break;
      case 2: c.make_throws = at; break;
      case 3: c.hand_throws = at; break;
      case 4: c.work_throws = at; break;
      default: break;
    }
    const std::string trace = "round " + std::to_string(round) + ": threads " + std::to_string(c.threads) +
                              ", in flight " + std::to_string(c.in_flight) + ", items " + std::to_string(c.items) +
                              ", stop " + std::to_string(c.stop_after) + ", make throws " +
                              std::to_string(c.make_throws) + ", hand on throws " + std::to_string(c.hand_throws) +
                              ", work throws " + std::to_string(c.work_throws);
    const Seen seen = run_case(c, rng);
    const Seen twin = in_turn(c);
    if (c.make_throws >= 0 && c.make_throws < c.items) {
      // A failed making ends the pipeline at once: the items in flight are dropped, so what
      // is handed on is the twin's first items, and the others made are dropped.
      ASSERT_LE(seen.handed.size(), twin.handed.size()) << trace;
      ASSERT_TRUE(std::equal(seen.handed.begin(), seen.handed.end(), twin.handed.begin())) << trace;
      ASSERT_EQ(seen.handed.size() + seen.dropped.size(), twin.handed.size()) << trace;
    } else {
      ASSERT_EQ(seen.handed, twin.handed) << trace;
    }
    ASSERT_EQ(seen.threw, twin.threw) << trace;
    ASSERT_TRUE(seen.worked_right) << trace;
    ASSERT_FALSE(seen.work_after_end) << trace;
    ASSERT_LE(seen.most_alive, std::max<std::size_t>(c.in_flight, 1)) << trace;
    // What is dropped after a stop or a failure: the items made after the last handed on, in
    // order, every one of them, each once.
    const long first_dropped = seen.handed.empty() ? 0 : seen.handed.back() + 1;
    for (std::size_t i = 0; i < seen.dropped.size(); ++i) {
      ASSERT_EQ(seen.dropped[i], first_dropped + static_cast<long>(i)) << trace;
    }
    if (c.work_throws >= 0 && c.work_throws < c.items && twin.threw) {
      ASSERT_FALSE(seen.dropped.empty()) << trace;
      ASSERT_EQ(seen.dropped.front(), c.work_throws) << trace;
    }
  }
}

// The items keep their room from one use to the next: a ring of in_flight items.
TEST(InOrder, ItemsAreUsedAgainInTurn) {
  for (std::size_t threads : {1, 3}) {
    std::vector<const Item*> places;
    long made = 0;
    parallel::run_in_order<Item>(
        threads, 3, [&](Item& item) {
          if (made == 12) return false;
          item.number = made++;
          places.push_back(&item);
          return true;
        },
        [](Item&) {}, [](Item&) { return true; });
    std::vector<const Item*> distinct(places);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_LE(distinct.size(), 3u) << "threads " << threads;
  }
}

// Items worked side by side: on several threads the work of many items overlaps.
TEST(InOrder, WorksItemsSideBySide) {
  std::atomic<int> at_once{0}, most{0};
  long made = 0;
  parallel::run_in_order<Item>(
      4, 8, [&](Item& item) {
        if (made == 64) return false;
        item.number = made++;
        return true;
      },
      [&](Item&) {
        const int now = ++at_once;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        --at_once;
      },
      [](Item&) { return true; });
  EXPECT_GE(most.load(), 2);
  EXPECT_LE(most.load(), 4);
}

}  // namespace
