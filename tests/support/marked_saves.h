// A working program that saves again and again beside the readers under test: save k
// writes the same marker k into all three files, so that a reader that mixes the files
// of two saves is caught by what it read.
//
// Save k holds n = k % 5 + 1 suppliers and as many buyers, all of firm "Mk" and goods
// "Gk", the suppliers from producer "Pk", the buyers asking for region "Rk", and the
// network places Pk in Rk under the root, once for each of the n: 2n links. Only with
// all three files of one save does every buyer find every supplier.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "disk/disk.h"
#include "store/datafile.h"
#include "store/store.h"
#include "support/registers.h"
#include "support/quiet_fork.h"

namespace screen_test {

inline int marked_count(int k) { return k % 5 + 1; }

// The stores of save k.
inline void fill_marked_stores(int k) {
  empty_registers();
  const std::string m = std::to_string(k);
  for (int i = 0; i < marked_count(k); ++i) {
    store::append_record(store::supplier_store,
                         store::Supplier{static_cast<std::int16_t>(i + 1), "M" + m, "G" + m, "P" + m, 1, 100, 10, 5});
    store::append_record(store::buyer_store,
                         store::Buyer{static_cast<std::int16_t>(i + 1), "M" + m, "G" + m, "R" + m, 1, 20, 9});
    store::append_record(store::network_store, store::sup{"производитель", "R" + m});
    store::append_record(store::network_store, store::sup{"R" + m, "P" + m});
  }
}

// The marker the stores hold when they hold one save's files; nothing when they hold a
// mixture (or nothing).
inline std::optional<int> marker_of_stores() {
  const store::Supplier* first = store::supplier_store.first();
  if (first == nullptr || first->firm.size() < 2) return std::nullopt;
  const int k = std::stoi(first->firm.substr(1));
  const std::string m = std::to_string(k);
  const std::size_t n = static_cast<std::size_t>(marked_count(k));
  if (store::supplier_store.size() != n || store::buyer_store.size() != n ||
      store::network_store.size() != 2 * n) {
    return std::nullopt;
  }
  store::StoreWalk<store::Supplier> suppliers(store::supplier_store);
  while (const store::Supplier* s = suppliers.next()) {
    if (s->firm != "M" + m || s->producer.str() != "P" + m) return std::nullopt;
  }
  store::StoreWalk<store::Buyer> buyers(store::buyer_store);
  while (const store::Buyer* b = buyers.next()) {
    if (b->firm != "M" + m || b->producer.str() != "R" + m) return std::nullopt;
  }
  store::StoreWalk<store::sup> links(store::network_store);
  while (const store::sup* l = links.next()) {
    if (l->object != "R" + m && l->object != "P" + m) return std::nullopt;
  }
  return k;
}

// The working program: a process of its own that takes the lock of `dir`, writes save 0
// and save 1 (the first that keeps a generation: a reader's history is never empty) and
// tells so, then saves 2 to `saves` in a row and ends.
class MarkedSaver {
 public:
  MarkedSaver(const std::filesystem::path& dir, int saves) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid_ = test_support::quiet_fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      if (::chdir(dir.c_str()) != 0 || disk::lock_data_directory()) ::_exit(1);
      for (int k = 0; k <= saves; ++k) {
        fill_marked_stores(k);
        if (!disk::save_register_set().saved) ::_exit(2);
        if (k == std::min(1, saves)) {
          char ok = 1;
          if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
        }
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    char ok = 0;
    EXPECT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
  }
  MarkedSaver(const MarkedSaver&) = delete;
  MarkedSaver& operator=(const MarkedSaver&) = delete;
  ~MarkedSaver() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // Whether it is still saving.
  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the saver failed: " << status;
    pid_ = 0;
    return false;
  }

 private:
  pid_t pid_ = 0;
};

}  // namespace screen_test
