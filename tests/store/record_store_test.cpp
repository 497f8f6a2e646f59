// The record stores: store order, removal, and the walk rules that callers rely on when
// they change a store while walking it.

#include "store/record_store.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "store/store.h"

using store::RecordStore;
using store::StoreWalk;

namespace {

// A record with a key for the one index and a name to follow it by.
struct Item {
  std::string key;
  std::string name;
  bool operator==(const Item&) const = default;
};

struct Items : ::testing::Test {
  RecordStore<Item> s{{[](const Item& i) { return i.key; }}};

  const Item& add(const std::string& key, const std::string& name) {
    return s.append(Item{key, name});
  }
  const Item* find(const std::string& name) {
    StoreWalk<Item> w(s);
    while (const Item* i = w.next())
      if (i->name == name) return i;
    return nullptr;
  }
  std::string order() {
    std::string out;
    StoreWalk<Item> w(s);
    while (const Item* i = w.next()) out += i->name;
    return out;
  }
  std::string rest(StoreWalk<Item>& w) {
    std::string out;
    while (const Item* i = w.next()) out += i->name;
    return out;
  }
  // Every key walk agrees with the whole walk filtered on its key.
  std::string key_order(const std::string& key) {
    StoreWalk<Item> w(s, 0, key);
    return rest(w);
  }
};

TEST_F(Items, AppendAndRemoveKeepFirstAndLast) {
  const Item& a = add("k", "a");
  EXPECT_EQ(s.first(), &a);
  EXPECT_EQ(s.last(), &a);
  s.remove(a);
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.first(), nullptr);
  EXPECT_EQ(s.last(), nullptr);
  const Item& b = add("k", "b");
  EXPECT_EQ(s.first(), &b);
  EXPECT_EQ(s.last(), &b);
  EXPECT_EQ(s.size(), 1u);
}

TEST_F(Items, RemoveFirstMiddleLast) {
  struct Case {
    const char* removed;
    const char* left;
    const char* after_append;
  } cases[] = {{"a", "bcd", "bcdn"}, {"b", "acd", "acdn"}, {"d", "abc", "abcn"}};
  for (const auto& c : cases) {
    s.remove_all();
    for (const char* n : {"a", "b", "c", "d"}) add(n == std::string("b") ? "x" : "k", n);
    s.remove(*find(c.removed));
    EXPECT_EQ(order(), c.left) << c.removed;
    add("k", "n");
    EXPECT_EQ(order(), c.after_append) << c.removed;
    EXPECT_EQ(s.last()->name, "n");
    EXPECT_EQ(s.size(), 4u);
    // The index chains follow the same order.
    std::string k;
    for (char ch : std::string(c.after_append))
      if (ch != 'b') k += ch;
    EXPECT_EQ(key_order("k"), k) << c.removed;
  }
}

TEST_F(Items, RemovingTheRecordJustYieldedDoesNotDisturbTheWalk) {
  for (const char* n : {"a", "b", "c"}) add("k", n);
  StoreWalk<Item> w(s);
  std::string seen;
  while (const Item* i = w.next()) {
    seen += i->name;
    s.remove(*i);
  }
  EXPECT_EQ(seen, "abc");
  EXPECT_TRUE(s.empty());
}

// A walk positioned on a record that another walk removes goes on with its successor.
TEST_F(Items, RemovalOfTheNextPositionByAnotherWalk) {
  for (const char* n : {"a", "b", "c", "d"}) add("k", n);
  StoreWalk<Item> w(s);
  StoreWalk<Item> by_key(s, 0, "k");
  EXPECT_EQ(w.next()->name, "a");       // w now stands on b
  EXPECT_EQ(by_key.next()->name, "a");  // so does by_key
  {
    StoreWalk<Item> other(s);
    other.next();
    s.remove(*other.next());  // b
  }
  EXPECT_EQ(rest(w), "cd");
  EXPECT_EQ(rest(by_key), "cd");
}

TEST_F(Items, RemovalOfTheNextPositionInAnotherIndexChain) {
  add("k", "a");
  add("x", "b");
  add("k", "c");
  StoreWalk<Item> by_key(s, 0, "k");
  by_key.next();         // stands on c
  s.remove(*find("c"));  // the chain of k ends
  EXPECT_EQ(by_key.next(), nullptr);
}

TEST_F(Items, AppendDuringAWalk) {
  add("k", "a");
  add("k", "b");
  StoreWalk<Item> early(s);
  early.next();  // has not yielded b, the last record
  StoreWalk<Item> done(s);
  done.next();
  done.next();  // has yielded b
  add("k", "c");
  EXPECT_EQ(rest(early), "bc");
  EXPECT_EQ(done.next(), nullptr);
}

// A walk over one key yields what the whole walk filtered on that key would: a record
// appended after the end of its chain is still ahead of the walk while the walk has not
// passed the record that was last in the store.
TEST_F(Items, KeyWalkSeesAnAppendWhileTheStoreGoesOnAfterItsChain) {
  add("k", "a");
  add("x", "b");
  StoreWalk<Item> by_key(s, 0, "k");
  EXPECT_EQ(by_key.next()->name, "a");  // end of the chain of k, but b still ahead
  StoreWalk<Item> whole(s);
  whole.next();
  add("k", "c");
  std::string filtered;
  while (const Item* i = whole.next())
    if (i->key == "k") filtered += i->name;
  EXPECT_EQ(filtered, "c");
  EXPECT_EQ(rest(by_key), "c");
}

TEST_F(Items, KeyWalkPastTheLastRecordMissesLaterAppends) {
  add("x", "a");
  add("k", "b");
  StoreWalk<Item> by_key(s, 0, "k");
  EXPECT_EQ(by_key.next()->name, "b");  // b was the last record
  add("k", "c");
  EXPECT_EQ(by_key.next(), nullptr);
}

TEST_F(Items, KeyWalkOnAKeyWithNoRecordSeesItsFirstAppend) {
  add("x", "a");
  StoreWalk<Item> by_key(s, 0, "k");  // nothing of k yet, a still ahead
  add("k", "b");
  EXPECT_EQ(rest(by_key), "b");
}

TEST_F(Items, KeyWalkWhoseNextRecordIsRemovedThenReplaced) {
  // The edit of a record: the old one removed, a new one with the same key appended.
  add("k", "a");
  add("x", "b");
  StoreWalk<Item> by_key(s, 0, "k");  // stands on a
  s.remove(*find("a"));
  add("k", "a2");
  EXPECT_EQ(rest(by_key), "a2");
}

TEST_F(Items, RemoveAllDuringAWalkEndsIt) {
  for (const char* n : {"a", "b", "c"}) add("k", n);
  StoreWalk<Item> w(s);
  StoreWalk<Item> by_key(s, 0, "k");
  w.next();
  s.remove_all();
  EXPECT_EQ(w.next(), nullptr);
  EXPECT_EQ(by_key.next(), nullptr);
  EXPECT_TRUE(s.empty());
  add("k", "d");
  EXPECT_EQ(order(), "d");
  EXPECT_EQ(key_order("k"), "d");
}

TEST_F(Items, RemovingEveryRecordOfAKeyAndAddingItAgain) {
  add("k", "a");
  s.remove(*find("a"));
  EXPECT_EQ(s.count_of(0, "k"), 0u);
  EXPECT_EQ(s.first_of(0, "k"), nullptr);
  add("k", "b");
  EXPECT_EQ(s.count_of(0, "k"), 1u);
  EXPECT_EQ(key_order("k"), "b");
}

// ---- The stores of the system ----

TEST(Stores, FindSupplierYieldsTheEarlierOfTwoWithOneNumber) {
  store::remove_all_records(store::supplier_store);
  store::append_record(store::supplier_store, store::Supplier{5, "A", "g", "p", 1, 1, 1, 1});
  store::append_record(store::supplier_store, store::Supplier{6, "B", "g", "p", 1, 1, 1, 1});
  store::append_record(store::supplier_store, store::Supplier{5, "C", "g", "p", 1, 1, 1, 1});
  auto w = store::find_supplier(5);
  EXPECT_EQ(w.next()->firm, "A");
  EXPECT_EQ(w.next()->firm, "C");
  EXPECT_EQ(w.next(), nullptr);
  EXPECT_EQ(store::first_supplier(5)->firm, "A");
  store::remove_all_records(store::supplier_store);
}

TEST(Stores, RemoveFirstEqualTakesTheEarliestAndComparesEveryField) {
  store::remove_all_records(store::buyer_store);
  store::Buyer b{1, "F", "g", "p", 2, 0.0, 3};
  store::Buyer other = b;
  other.producer = "p ";  // a trailing blank makes it differ
  store::append_record(store::buyer_store, other);
  store::append_record(store::buyer_store, b);
  store::append_record(store::buyer_store, b);
  store::Buyer minus_zero = b;
  minus_zero.price = -0.0;  // equal to +0
  EXPECT_TRUE(store::remove_first_equal(store::buyer_store, store::buyer_by_number,
                                        store::integer_key(1), minus_zero));
  EXPECT_EQ(store::buyer_store.size(), 2u);
  EXPECT_EQ(store::buyer_store.first()->producer, "p ");
  store::Buyer missing = b;
  missing.firm = "f";
  EXPECT_FALSE(store::remove_first_equal(store::buyer_store, store::buyer_by_number,
                                         store::integer_key(1), missing));
  store::remove_all_records(store::buyer_store);
}

TEST(Stores, MarksAccumulateAndAreConsumedOneAtATime) {
  store::remove_all_records(store::flag_store);
  EXPECT_FALSE(store::has_mark(store::kChangedMark));
  store::set_changed_mark();
  store::set_changed_mark();
  EXPECT_TRUE(store::remove_mark(store::kChangedMark));
  EXPECT_TRUE(store::has_mark(store::kChangedMark));
  EXPECT_TRUE(store::remove_mark(store::kChangedMark));
  EXPECT_FALSE(store::remove_mark(store::kChangedMark));
}

}  // namespace

namespace {

// A record's position, and the record at a position, against a plain walk, through a long
// random run of appends, removals at random places and edits (a removal and an append),
// with the positions asked for at random moments: the numbering from a walk at the first
// question, every change after it, and the numbering afresh once removals outnumber the
// records.
TEST(StorePositions, AreThoseOfAPlainWalkThroughRandomChanges) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RecordStore<Item> s{{[](const Item& i) { return i.key; }}};
    std::mt19937 random(seed);
    std::vector<const Item*> model;  // the records in store order
    int made = 0;
    auto append = [&] { model.push_back(&s.append(Item{"k" + std::to_string(made % 7), std::to_string(made)})); ++made; };
    for (int i = 0; i < 300; ++i) append();
    bool asked = false;
    for (int step = 0; step < 20000; ++step) {
      const unsigned what = random() % 10;
      if (what < 4 || model.empty()) {
        append();
      } else if (what < 8) {
        // A removal at a random place, found by its position when positions are kept.
        const std::size_t at = random() % model.size();
        const Item& r = asked ? s.at_position(at) : *model[at];
        ASSERT_EQ(&r, model[at]);
        s.remove(r);
        model.erase(model.begin() + static_cast<long>(at));
        if (what == 7) append();  // an edit: the changed record comes last
      } else if (!model.empty()) {
        asked = true;
        const std::size_t at = random() % model.size();
        ASSERT_EQ(s.position_of(*model[at]), at);
        ASSERT_EQ(&s.at_position(at), model[at]);
      }
      if (step % 5000 == 4999) {
        // Every position at once.
        std::size_t at = 0;
        StoreWalk<Item> walk(s);
        while (const Item* r = walk.next()) {
          ASSERT_EQ(r, model[at]);
          ASSERT_EQ(s.position_of(*r), at);
          ASSERT_EQ(&s.at_position(at), r);
          ++at;
        }
        ASSERT_EQ(at, model.size());
      }
    }
    // After remove_all the store numbers its records afresh when asked.
    s.remove_all();
    model.clear();
    for (int i = 0; i < 10; ++i) append();
    EXPECT_EQ(s.position_of(*model[7]), 7u);
  }
}

}  // namespace

namespace {

// Records put back in the middle of store order (an undo), against a plain list: after
// every step the whole order, each key's chain (a key walk yields the whole walk filtered
// on the key), the counts and the positions agree with the list. Removals and puttings
// back cluster around a few places, so that neighbours run out of numbers between them
// and the store is numbered afresh, as repeated undos and redos of one change do.
TEST(StoreInsertion, KeepsOrderChainsAndPositionsOfAPlainList) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RecordStore<Item> s{{[](const Item& i) { return i.key; }}};
    std::mt19937 random(seed);
    std::vector<Item> model;
    int made = 0;
    auto item = [&] {
      ++made;
      return Item{"k" + std::to_string(random() % 5), std::to_string(made)};
    };
    auto check = [&] {
      std::size_t at = 0;
      StoreWalk<Item> walk(s);
      while (const Item* r = walk.next()) {
        ASSERT_LT(at, model.size());
        ASSERT_EQ(*r, model[at]);
        ASSERT_EQ(s.position_of(*r), at);
        ASSERT_EQ(&s.at_position(at), r);
        ++at;
      }
      ASSERT_EQ(at, model.size());
      for (int k = 0; k < 5; ++k) {
        const std::string key = "k" + std::to_string(k);
        std::vector<Item> expected;
        for (const Item& i : model)
          if (i.key == key) expected.push_back(i);
        std::vector<Item> chain;
        StoreWalk<Item> w(s, 0, key);
        while (const Item* r = w.next()) chain.push_back(*r);
        ASSERT_EQ(chain, expected) << key;
        ASSERT_EQ(s.count_of(0, key), expected.size()) << key;
      }
    };
    for (int i = 0; i < 40; ++i) {
      model.push_back(item());
      s.append(model.back());
    }
    for (int step = 0; step < 3000; ++step) {
      const unsigned what = random() % 10;
      // Near the front most of the time: the same few places are taken again and again.
      const std::size_t span = what % 2 == 0 ? model.size() + 1 : std::min<std::size_t>(4, model.size() + 1);
      const std::size_t at = random() % span;
      if (what < 5) {
        // Now and then with hints that name anything at all: they are checked, not trusted.
        RecordStore<Item>::ChainHints wrong;
        wrong.fill(random() % (model.size() + 3));
        const Item r = item();
        const Item& put = s.insert_at(at, r, what == 4 ? &wrong : nullptr);
        ASSERT_EQ(put, r);
        model.insert(model.begin() + static_cast<long>(at), r);
      } else if (what == 8 && !model.empty()) {
        // A removal undone at once, with the hints taken as it went: the same order again.
        const std::size_t from = at % model.size();
        const Item& r = s.at_position(from);
        const RecordStore<Item>::ChainHints hints = s.chain_before(r);
        const Item kept = r;
        s.remove(r);
        s.insert_at(from, kept, &hints);
      } else if (what < 9 && !model.empty()) {
        const std::size_t from = at % model.size();
        s.remove(s.at_position(from));
        model.erase(model.begin() + static_cast<long>(from));
      } else {
        model.push_back(item());
        s.append(model.back());
      }
      if (step % 7 == 0 || step > 2900) check();
    }
    check();
  }
}

// A pending walk sees a record put back ahead of it, and not one put back behind it.
TEST_F(Items, WalksYieldARecordPutBackAheadOfThem) {
  for (const char* n : {"a", "b", "c", "d"}) add(n == std::string("b") ? "x" : "k", n);
  StoreWalk<Item> whole(s);
  StoreWalk<Item> keyed(s, 0, std::string("k"));
  EXPECT_EQ(whole.next()->name, "a");
  EXPECT_EQ(keyed.next()->name, "a");
  s.insert_before(Item{"k", "0"}, find("a"));  // behind both
  s.insert_before(Item{"k", "1"}, find("c"));  // ahead of both
  EXPECT_EQ(rest(whole), "b1cd");
  EXPECT_EQ(rest(keyed), "1cd");
  EXPECT_EQ(order(), "0ab1cd");
  // A key walk past its chain's end sees a record of its key put back before a later
  // record of another key, as it would see an append.
  s.remove_all();
  for (const char* n : {"a", "b"}) add(n == std::string("b") ? "x" : "k", n);
  StoreWalk<Item> past(s, 0, std::string("k"));
  EXPECT_EQ(past.next()->name, "a");
  s.insert_before(Item{"k", "2"}, find("b"));
  EXPECT_EQ(rest(past), "2");
}

}  // namespace
