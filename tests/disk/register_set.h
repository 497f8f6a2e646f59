// A scratch data directory for the tests of the register set on disk: the three data
// files written by hand and loaded, new records in the stores, and what the directory
// holds afterwards.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "disk/disk.h"
#include "store/datafile.h"
#include "store/store.h"
#include "support/failing_calls.h"
#include "support/registers.h"
#include "support/scratch_dir.h"
#include "support/screen_run.h"
#include "text/cp866.h"

namespace disk_test {

namespace fs = std::filesystem;
using namespace text::literals;
using seam_test::CallTrap;
using seam_test::history_fault;
using seam_test::leftovers;
using seam_test::trap_calls;

inline const std::string kOldSuppliers =
    screen_test::cp("поставщик(1,\"Old\",\"Sugar\",\"Plant\",10,500,12.5,7)\r\n");
inline const std::string kOldBuyers = screen_test::cp("покупатель(2,\"Old\",\"Sugar\",\"Plant\",20,14,10)\r\n");
inline const std::string kOldNetwork = screen_test::cp("sup(\"производитель\",\"Plant\")\r\n");

class RegisterSet : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<screen_test::ScratchDirectory>("tarvel-disk");
    dir_ = scratch_->path();
    store::set_change_hooks({});
    empty_stores();
  }
  void TearDown() override {
    disk::restore_system_calls();
    empty_stores();
    scratch_.reset();
  }

  static void empty_stores() {
    screen_test::empty_registers();
    store::loaded_files = {};
  }
  // The three old files, and no history yet.
  static void write_old_files() {
    fs::remove_all(disk::kHistoryDirectory);
    screen_test::write_bytes("kurs1.dat", kOldSuppliers);
    screen_test::write_bytes("kurs2.dat", kOldBuyers);
    screen_test::write_bytes("web.dat", kOldNetwork);
  }
  // Loads the files there are into the emptied stores, as start-up does.
  static void load_files_there_are() {
    empty_stores();
    screen_test::load_registers();
  }
  // Loads the files there are, as start-up does, and adds one record to each store.
  static void load_and_change() {
    load_files_there_are();
    store::append_record(store::supplier_store, store::Supplier{9, "New", "g", "p", 1, 2, 3.5, 4});
    store::append_record(store::buyer_store, store::Buyer{8, "New", "g", "p", 1, 2.25, 3});
    store::append_record(store::network_store, store::sup{"r", "o"});
  }
  static std::string new_suppliers() { return kOldSuppliers + "поставщик(9,\"New\",\"g\",\"p\",1,2,3.5,4)\r\n"_cp; }
  static std::string new_buyers() { return kOldBuyers + "покупатель(8,\"New\",\"g\",\"p\",1,2.25,3)\r\n"_cp; }
  static std::string new_network() { return kOldNetwork + "sup(\"r\",\"o\")\r\n"; }

  static bool files_old() {
    return screen_test::read_bytes("kurs1.dat") == kOldSuppliers &&
           screen_test::read_bytes("kurs2.dat") == kOldBuyers &&
           screen_test::read_bytes("web.dat") == kOldNetwork;
  }
  static bool files_new() {
    return screen_test::read_bytes("kurs1.dat") == new_suppliers() &&
           screen_test::read_bytes("kurs2.dat") == new_buyers() &&
           screen_test::read_bytes("web.dat") == new_network();
  }
  static std::size_t generations() { return disk::list_generations().size(); }
  // True when the newest generation holds the old files, whole.
  static bool newest_holds_old_files() {
    std::vector<disk::Generation> g = disk::list_generations();
    return !g.empty() && screen_test::read_bytes(disk::generation_file(g[0], 0)) == kOldSuppliers &&
           screen_test::read_bytes(disk::generation_file(g[0], 1)) == kOldBuyers &&
           screen_test::read_bytes(disk::generation_file(g[0], 2)) == kOldNetwork;
  }

  std::unique_ptr<screen_test::ScratchDirectory> scratch_;
  fs::path dir_;
};

}  // namespace disk_test
