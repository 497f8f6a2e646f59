// The changed marks that editing, adding and deleting leave in flag_store, and the stores
// they leave behind, seen directly: the operations run against a scripted keyboard.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console/backend.h"
#include "console/console.h"
#include "maintenance/maintenance.h"
#include "store/store.h"
#include "support/registers.h"
#include "support/scripted_keys.h"
#include "text/cp866.h"

namespace {

// Each test types its keys in advance; awaiting one more is a fault of the test.
class Marks : public ::testing::Test {
 protected:
  // The stores are global and outlive a test, so each test first empties them, the marks included;
  // otherwise the counts would carry over.
  void SetUp() override {
    screen_test::empty_registers();
    store::remove_all_records(store::flag_store);
    // Plant is placed under North in advance, so records that name it raise no region question and
    // need no keys for one. The root name is converted because the stores hold CP866 text; the
    // ASCII names are the same in both encodings.
    store::append_record(store::network_store, store::sup{text::to_cp866("производитель"), "North"});
    store::append_record(store::network_store, store::sup{"North", "Plant"});
    auto backend = std::make_unique<screen_test::ScriptedKeys>();
    // The plain pointer has to be taken before the move hands the backend over; afterwards the
    // unique_ptr here is empty.
    keys_ = backend.get();
    console::install_backend(std::move(backend));
    console::open_window(1, 0x1A, 0x5E, "", 0, 0, 25, 80);
  }
  void TearDown() override {
    console::remove_window();
    // Leftover keys mean that an operation read fewer answers than the test expected, even if the
    // stores look right.
    EXPECT_TRUE(keys_->keys.empty()) << keys_->keys.size() << " keys left unread";
  }

  // UTF-8 text typed key by key; "\r" is Enter, "\x1b" is Esc.
  void type(const std::string& utf8) { keys_->type(utf8); }

  // Marks are counted rather than tested for presence, because they add up: one for each completed
  // operation.
  static std::size_t changed_marks() {
    return store::flag_store.count_of(store::flag_by_value, store::integer_key(store::kChangedMark));
  }

  // Goes straight to the store, past the operations under test, so it leaves no changed mark.
  static void add_supplier(std::int16_t number, const std::string& firm) {
    store::append_record(store::supplier_store,
                         store::Supplier{number, firm, "Sugar", "Plant", 1, 2, 3.5, 4});
  }

  screen_test::ScriptedKeys* keys_ = nullptr;
};

TEST_F(Marks, OneAddLoopSetsOneChangedMarkHoweverManyRecordsItStores) {
  type("1\rA\rSugar\rPlant\r1\r2\r3\r4\rД");
  type("2\rB\rSugar\rPlant\r1\r2\r\x1b");  // dropped at the price
  // After a dropped record the loop asks for the next number without the question whether to go
  // on. Small "н" does not end the loop; capital "Н" does.
  type("3\rC\rSugar\rPlant\r1\r2\r3\r4\rн");
  type("4\rD\rSugar\rPlant\r1\r2\r3\r4\rН");
  maintenance::edit_entry(3);
  EXPECT_EQ(changed_marks(), 1u);
  ASSERT_EQ(store::supplier_store.size(), 3u);
  EXPECT_EQ(store::supplier_store.first()->firm, "A");
  EXPECT_EQ(store::supplier_store.last()->firm, "D");
  EXPECT_EQ(store::network_store.size(), 2u);
}

TEST_F(Marks, AddingBuyersSetsOneChangedMark) {
  type("1\rA\rSugar\rPlant\r1\r2\r3\rД2\rB\rSugar\rPlant\r1\r2\r3\rН");
  maintenance::edit_entry(4);
  EXPECT_EQ(changed_marks(), 1u);
  ASSERT_EQ(store::buyer_store.size(), 2u);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(*store::buyer_store.last(), (store::Buyer{2, "B", "Sugar", "Plant", 1, 2, 3}));
}

TEST_F(Marks, AnEditSetsAMarkOnlyWhenARecordIsReplaced) {
  add_supplier(5, "A");
  add_supplier(5, "B");
  type("5\rX\rSugar\rPlant\r1\r2\r\x1b");  // A kept, B offered
  type("Y\rSugar\rPlant\r1\r2\r3\r4\r");   // B replaced
  maintenance::edit_entry(1);
  EXPECT_EQ(changed_marks(), 1u);
  ASSERT_EQ(store::supplier_store.size(), 2u);
  EXPECT_EQ(store::supplier_store.first()->firm, "A");
  EXPECT_EQ(*store::supplier_store.last(), (store::Supplier{5, "Y", "Sugar", "Plant", 1, 2, 3, 4}));

  type("5\r\x1b\x1b");  // A, then Y abandoned at the firm
  maintenance::edit_entry(1);
  type("7\r");
  maintenance::edit_entry(1);
  type("x\r");
  maintenance::edit_entry(2);
  // No keys are typed for choices 5 and 0: they match no operation, so they must return without
  // reading any.
  maintenance::edit_entry(5);
  maintenance::edit_entry(0);
  EXPECT_EQ(changed_marks(), 1u);
  EXPECT_EQ(store::supplier_store.size(), 2u);
}

// Records 1 and 3 are equal in every field, so only the order shows which one went: Six, A, Z
// means the first was removed. Had it been the second, A would still be in front.
TEST_F(Marks, ReplacingRemovesTheFirstOfTwoEqualRecords) {
  add_supplier(5, "A");
  add_supplier(6, "Six");
  add_supplier(5, "A");
  type("5\rZ\rSugar\rPlant\r1\r2\r3\r4\r");
  maintenance::edit_supplier();
  ASSERT_EQ(store::supplier_store.size(), 3u);
  EXPECT_EQ(store::supplier_store.first()->firm, "Six");
  EXPECT_EQ(store::first_supplier(5)->firm, "A");
  EXPECT_EQ(store::supplier_store.last()->firm, "Z");
}

TEST_F(Marks, DeletionsSetAMarkWhenCompletedAndNoneOtherwise) {
  add_supplier(5, "A");
  add_supplier(5, "B");
  type("9\r ");  // unknown number, error box
  maintenance::delete_entry(1);
  type("abc\r ");
  maintenance::delete_entry(1);
  type("\x1b ");
  maintenance::delete_entry(3);
  // Choice 4 does nothing and reads no key, so none is typed for it.
  maintenance::delete_entry(4);
  EXPECT_EQ(changed_marks(), 0u);
  EXPECT_EQ(store::supplier_store.size(), 2u);

  type("5\r ");
  maintenance::delete_entry(1);
  EXPECT_EQ(changed_marks(), 1u);
  ASSERT_EQ(store::supplier_store.size(), 1u);
  EXPECT_EQ(store::supplier_store.first()->firm, "B");

  type("nothing\r ");  // no such node: done all the same
  maintenance::delete_entry(3);
  EXPECT_EQ(changed_marks(), 2u);
  EXPECT_EQ(store::network_store.size(), 2u);

  // North is the child in one link and the parent in the other, so removing its branch empties the
  // network. The supplier that names Plant stays.
  type("North\r ");
  maintenance::delete_entry(3);
  EXPECT_EQ(changed_marks(), 3u);
  EXPECT_TRUE(store::network_store.empty());
  EXPECT_EQ(store::supplier_store.size(), 1u);
}

TEST_F(Marks, DeletingABuyerTakesTheFirstWithTheNumber) {
  store::append_record(store::buyer_store, store::Buyer{2, "A", "Sugar", "Plant", 1, 2, 3});
  store::append_record(store::buyer_store, store::Buyer{3, "C", "Sugar", "Plant", 1, 2, 3});
  store::append_record(store::buyer_store, store::Buyer{2, "B", "Sugar", "Plant", 1, 2, 3});
  type("2\r ");
  maintenance::delete_entry(2);
  EXPECT_EQ(changed_marks(), 1u);
  ASSERT_EQ(store::buyer_store.size(), 2u);
  EXPECT_EQ(store::buyer_store.first()->firm, "C");
  EXPECT_EQ(store::buyer_store.last()->firm, "B");
}

}  // namespace
