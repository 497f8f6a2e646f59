// Undo and redo kept through a kill: a long random run of changes of every kind, undos
// and redos, with a kill at random key waits (inside a change too) and the next start's
// recovery, against a model of the stores that is a plain list of their snapshots. After
// every step the stores and both stacks are those of the model; at the end every change
// is undone and the save writes the loaded files byte for byte.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "disk/disk.h"
#include "disk/journal.h"
#include "register_set.h"
#include "store/datafile_parse.h"
#include "undo/undo.h"

namespace disk_test {
namespace {

using screen_test::read_bytes;
using screen_test::write_bytes;

const std::string kSuppliers = screen_test::cp(
    "поставщик(1,\"One\",\"Sugar\",\"Plant\",10,500,12.5,7)\r\n"
    "поставщик(5,\"Сладкий дом\",\"Sugar\",\"Plant\",1,2,3.25,4)\r\n"
    "поставщик(5,\"Five B\",\"Salt\",\"Mine\",1,2,3,4)\r\n"
    "поставщик(3,\"Three\",\"Sugar\",\"Mine\",1,2,339,4)\r\n");
const std::string kBuyers = screen_test::cp(
    "покупатель(2,\"Old\",\"Sugar\",\"Plant\",20,14,10)\r\n"
    "покупатель(4,\"Four\",\"Salt\",\"Mine\",2,1.5,3)\r\n");
const std::string kNetwork = screen_test::cp(
    "sup(\"производитель\",\"Россия\")\r\n"
    "sup(\"Россия\",\"Север\")\r\n"
    "sup(\"Россия\",\"Юг\")\r\n"
    "sup(\"Север\",\"Plant\")\r\n"
    "sup(\"Юг\",\"Mine\")\r\n");

class UndoRun : public RegisterSet {
 protected:
  void SetUp() override {
    RegisterSet::SetUp();
    fs::remove_all(disk::kHistoryDirectory);
    write_bytes("kurs1.dat", kSuppliers);
    write_bytes("kurs2.dat", kBuyers);
    write_bytes("web.dat", kNetwork);
    load_files();
    undo::start_recording();
    disk::start_journal();
  }
  void TearDown() override {
    disk::discard_journal();
    store::set_change_hooks({});
    undo::set_mark_hook(nullptr);
    undo::stop_recording();
    RegisterSet::TearDown();
  }
  static void load_files() {
    empty_stores();
    screen_test::load_registers();
  }
  static std::string stores_text() {
    return store::store_text(store::supplier_store) + store::store_text(store::buyer_store) +
           store::store_text(store::network_store);
  }
  // Killed: the next start loads the files again and brings the journal back.
  static void kill_and_recover() {
    store::set_change_hooks({});
    undo::set_mark_hook(nullptr);
    undo::forget();
    load_files();
    ASSERT_EQ(disk::find_journal(), disk::FoundJournal::changes);
    disk::replay_journal();
    disk::start_journal();
  }
};

// The model: the stores after each change not undone or redoable, and its labels.
struct Model {
  std::vector<std::string> snapshots;
  std::vector<std::string> labels;  // labels[i] leads from snapshots[i] to snapshots[i + 1]
  std::size_t now = 0;

  void changed(const std::string& label, const std::string& stores) {
    snapshots.resize(now + 1);
    labels.resize(now);
    snapshots.push_back(stores);
    labels.push_back(label);
    ++now;
  }
  std::vector<std::string> undoable() const { return {labels.begin(), labels.begin() + static_cast<long>(now)}; }
  std::vector<std::string> redoable() const { return {labels.rbegin(), labels.rend() - static_cast<long>(now)}; }
};

TEST_F(UndoRun, ChangesUndosAndRedosThroughKillsAreThoseOfAListOfSnapshots) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    if (seed > 1) {
      disk::discard_journal();
      store::set_change_hooks({});
      undo::forget();
      load_files();
      disk::start_journal();
    }
    std::mt19937 random(seed);
    Model model;
    model.snapshots.push_back(stores_text());
    int made = 0;
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    for (int step = 0; step < 300; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      const unsigned what = random() % 12;
      const std::string label = "change " + std::to_string(++made);
      bool killed_inside = false;
      if (what < 2 && !store::supplier_store.empty()) {
        undo::Change change(label);
        store::remove_record(store::supplier_store, store::supplier_store.at_position(pick(store::supplier_store.size())));
      } else if (what < 4 && !store::supplier_store.empty()) {
        undo::Change change(label);
        store::Supplier edited = store::supplier_store.at_position(pick(store::supplier_store.size()));
        store::remove_record(store::supplier_store, store::supplier_store.at_position(
                                                        store::detail::position_of(store::supplier_store, *store::first_supplier(edited.number))));
        edited.firm += "'";
        edited.quantity = static_cast<std::int16_t>(made);
        store::append_record(store::supplier_store, edited);
      } else if (what < 6) {
        // An added buyer and the link placing its producer, with the region asked between:
        // a key wait inside the change, where a kill may come.
        undo::begin_change(label);
        const std::string producer = "P" + std::to_string(made % 4);
        store::append_record(store::buyer_store, store::Buyer{static_cast<std::int16_t>(made), "B", "Sugar", producer, 1, 2, 3});
        ASSERT_EQ(disk::sync_journal(), disk::JournalSync::done);
        if (random() % 4 == 0) {
          killed_inside = true;
          model.changed(label, stores_text());
          kill_and_recover();
        } else {
          store::append_record(store::network_store, store::sup{"Север", producer});
          undo::end_change();
        }
      } else if (what < 7 && !store::network_store.empty()) {
        // A branch: a few links from anywhere.
        undo::Change change(label);
        for (std::size_t n = 1 + pick(3); n > 0 && !store::network_store.empty(); --n) {
          store::remove_record(store::network_store, store::network_store.at_position(pick(store::network_store.size())));
        }
      } else if (what < 10) {
        const bool any = model.now > 0;
        ASSERT_EQ(undo::undo_change().has_value(), any);
        if (any) --model.now;
        --made;
      } else {
        const bool any = model.now + 1 < model.snapshots.size();
        ASSERT_EQ(undo::redo_change().has_value(), any);
        if (any) ++model.now;
        --made;
      }
      if (what < 7 && !killed_inside) model.changed(label, stores_text());
      ASSERT_EQ(disk::sync_journal(), disk::JournalSync::done);
      if (!killed_inside && random() % 6 == 0 && model.snapshots.size() > 1) kill_and_recover();
      ASSERT_EQ(stores_text(), model.snapshots[model.now]);
      ASSERT_EQ(undo::undo_labels(), model.undoable());
      ASSERT_EQ(undo::redo_labels(), model.redoable());
    }
    // Everything undone: the stores as loaded, saved as the files were.
    while (undo::undo_change()) {
    }
    EXPECT_TRUE(undo::at_start());
    ASSERT_EQ(stores_text(), model.snapshots[0]);
    ASSERT_TRUE(disk::save_register_set().saved);
    EXPECT_EQ(read_bytes("kurs1.dat"), kSuppliers);
    EXPECT_EQ(read_bytes("kurs2.dat"), kBuyers);
    EXPECT_EQ(read_bytes("web.dat"), kNetwork);
  }
}

}  // namespace
}  // namespace disk_test
