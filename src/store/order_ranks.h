// Positions in a store without a walk. A store's order is the order its records were
// appended in, so each record is given the number of its append, and a Fenwick tree over
// those numbers counts the records still there: a record's position, and the record at a
// position, cost O(log n). Numbers of records removed are passed over; once they are more
// than twice the records there, the records are numbered afresh (amortised constant time).
// Every record is numbered with a free number before it, so that a record put back in the
// middle of store order (an undo) takes a number between its neighbours'; when two
// neighbours have none between them, the store is numbered afresh.
// The numbers and the tree are kept by place, 4 bytes each, and only once a position was
// asked for: a store that is only loaded and walked pays nothing for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace store {

class OrderRanks {
 public:
  using Pos = std::uint32_t;
  static constexpr Pos kNone = UINT32_MAX;

  bool on() const { return on_; }
  // Numbers the places `order` holds, in store order (as many as there are records), out
  // of `places` places in all: record i gets number 2i + 1, number 2i stays free.
  void start(const std::vector<Pos>& order, std::size_t places) {
    on_ = true;
    number_of_.assign(places, kNone);
    place_of_.assign(2 * order.size(), kNone);
    for (std::size_t i = 0; i < order.size(); ++i) {
      number_of_[order[i]] = static_cast<Pos>(2 * i + 1);
      place_of_[2 * i + 1] = order[i];
    }
    // A tree over the numbers, a one for every number held, built in linear time.
    tree_.assign(2 * order.size() + 1, 0);
    for (std::size_t i = 2; i < tree_.size(); i += 2) tree_[i] = 1;
    for (std::size_t i = 1; i < tree_.size(); ++i) {
      const std::size_t parent = i + (i & (~i + 1));
      if (parent < tree_.size()) tree_[parent] += tree_[i];
    }
    live_ = order.size();
  }
  void stop() {
    on_ = false;
    std::vector<Pos>().swap(number_of_);
    std::vector<Pos>().swap(place_of_);
    std::vector<std::uint32_t>().swap(tree_);
    live_ = 0;
  }
  // Whether the numbers passed over are so many that the store should be numbered afresh.
  bool worn() const { return place_of_.size() >= 3 * live_ + 4096; }

  // Place `p` gets the next number but one: it is the store's last record.
  void appended(Pos p) {
    grow_places(p);
    push_number(kNone);
    const auto number = static_cast<Pos>(place_of_.size());
    number_of_[p] = number;
    push_number(p);
    ++live_;
  }
  // The number of place `p`, whose record is in the store.
  Pos number(Pos p) const { return number_of_[p]; }
  // A free number between `before` (kNone: the start) and `after`, or kNone when there is
  // none: the middle one, so that room stays on both sides.
  Pos free_between(Pos before, Pos after) const {
    const std::uint64_t low = before == kNone ? 0 : std::uint64_t{before} + 1;
    if (after <= low) return kNone;
    return static_cast<Pos>(low + (after - low) / 2);
  }
  // Place `p` takes the free number `number` (from free_between): a record put back in
  // the middle of store order.
  void inserted(Pos p, Pos number) {
    grow_places(p);
    number_of_[p] = number;
    place_of_[number] = p;
    for (std::size_t i = number + 1; i < tree_.size(); i += i & (~i + 1)) ++tree_[i];
    ++live_;
  }
  void removed(Pos p) {
    const Pos number = number_of_[p];
    number_of_[p] = kNone;
    place_of_[number] = kNone;
    for (std::size_t i = number + 1; i < tree_.size(); i += i & (~i + 1)) --tree_[i];
    --live_;
  }
  // The records before place `p` in store order.
  std::size_t rank(Pos p) const { return prefix(number_of_[p]); }
  // The place of the record at position `rank` (from 0), which exists.
  Pos at(std::size_t rank) const {
    std::size_t i = 0;
    std::size_t step = 1;
    while (step * 2 < tree_.size()) step *= 2;
    // The largest i whose prefix count is at most `rank`: record number i is the one.
    for (; step > 0; step /= 2) {
      if (i + step < tree_.size() && tree_[i + step] <= rank) {
        i += step;
        rank -= tree_[i];
      }
    }
    return place_of_[i];
  }

 private:
  void grow_places(Pos p) {
    if (p >= number_of_.size()) number_of_.resize(std::max<std::size_t>(p + 1, 2 * number_of_.size()), kNone);
  }
  // The next number, held by place `p` or free (kNone). The new node of the tree covers
  // (i - lowbit(i), i]: the counts already there in that range, and this number's.
  void push_number(Pos p) {
    place_of_.push_back(p);
    const std::size_t i = tree_.size();
    tree_.push_back(static_cast<std::uint32_t>((p != kNone ? 1 : 0) + prefix(i - 1) - prefix(i - (i & (~i + 1)))));
  }

  // The records numbered below `end`.
  std::size_t prefix(std::size_t end) const {
    std::size_t sum = 0;
    for (std::size_t i = end; i > 0; i -= i & (~i + 1)) sum += tree_[i];
    return sum;
  }

  bool on_ = false;
  std::vector<Pos> number_of_;   // by place
  std::vector<Pos> place_of_;    // by number; kNone once removed
  std::vector<std::uint32_t> tree_;  // 1-based over numbers: tree_[i] counts (i - lowbit(i), i]
  std::size_t live_ = 0;
};

}  // namespace store
