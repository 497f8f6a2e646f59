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

// Names are told apart by every byte, however long they are and however much of their
// start they share: long names alike in their first bytes, a name and its own start, names
// of one length differing only in the last byte, and bytes of every value.
TEST(SharedText, NamesAlikeInTheirStartAreToldApart) {
  const std::string stem(40, '\x8f');
  std::vector<std::string> names;
  for (std::size_t size : {1, 19, 20, 21, 24, 39, 40}) names.push_back(stem.substr(0, size));
  for (char last : {'a', 'b', '\0', '\xff'}) {
    names.push_back(stem.substr(0, 19) + last);
    names.push_back(stem.substr(0, 20) + last);
    names.push_back(stem + last);
  }
  std::vector<SharedText> made;
  for (const auto& name : names) made.emplace_back(name);
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(made[i].str(), names[i]);
    EXPECT_EQ(SharedText(names[i]), made[i]);
    EXPECT_EQ(SharedText::id_of(names[i]), made[i].id());
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(made[i], made[j]) << j;
  }
  EXPECT_EQ(SharedText::id_of(stem + "c"), -1);
  EXPECT_EQ(SharedText::id_of(stem.substr(0, 22)), -1);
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
