#include "store/shared_text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using store::SharedText;

// Names made on several threads at once, each thread meeting them in its own order:
// one name is one entry whatever thread made it, and the names' numbers stay distinct.
// There are names enough for the numbers to fill several of the segments the entries are
// kept in, made while the threads read the ones before.
TEST(SharedText, NamesMadeOnSeveralThreadsAtOnceAreOneEntryEach) {
  constexpr int kThreads = 4;
  constexpr int kNames = 3 * SharedText::kFirst;
  std::vector<std::vector<SharedText>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &made] {
      for (int i = 0; i < kNames; ++i) {
        int n = t % 2 == 0 ? i : kNames - 1 - i;
        made[t].emplace_back("threaded name " + std::to_string(n));
      }
    });
  }
  for (auto& thread : threads) thread.join();

  std::set<std::uint32_t> ids;
  for (int i = 0; i < kNames; ++i) {
    const SharedText& first = made[0][i];
    EXPECT_EQ(first.str(), "threaded name " + std::to_string(i));
    EXPECT_EQ(made[1][kNames - 1 - i], first);
    EXPECT_EQ(made[2][i], first);
    EXPECT_EQ(made[3][kNames - 1 - i], first);
    EXPECT_EQ(SharedText::id_of(first.str()), first.id());
    ids.insert(first.id());
  }
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kNames));
  EXPECT_EQ(SharedText(std::string("threaded name 7")), made[0][7]);
  EXPECT_EQ(SharedText::id_of("threaded name never made"), -1);
  EXPECT_GE(*ids.rbegin(), 2 * SharedText::kFirst);
}

TEST(SharedText, TheDefaultIsTheEmptyText) {
  const SharedText none;
  EXPECT_EQ(none.str(), "");
  EXPECT_EQ(none, SharedText(""));
  EXPECT_EQ(none.id(), 0u);
  EXPECT_EQ(SharedText::id_of(""), 0);
  EXPECT_NE(SharedText("x"), none);
}

}  // namespace
