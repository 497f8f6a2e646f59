// Positions in a store without a walk. A store's order is the order its records were
// appended in, so each record is given the number of its append, and a Fenwick tree over
// those numbers counts the records still there: a record's position, and the record at a
// position, cost O(log n). Numbers of records removed are passed over; once they are more
// than the records there, the records are numbered afresh (amortised constant time).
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
  // of `places` places in all.
  void start(const std::vector<Pos>& order, std::size_t places) {
    on_ = true;
    number_of_.assign(places, kNone);
    place_of_.assign(order.begin(), order.end());
    for (std::size_t i = 0; i < order.size(); ++i) number_of_[order[i]] = static_cast<Pos>(i);
    // A tree of ones over the numbers, built in linear time.
    tree_.assign(order.size() + 1, 1);
    tree_[0] = 0;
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
  bool worn() const { return place_of_.size() >= 2 * live_ + 4096; }

  // Place `p` gets the next number: it is the store's last record.
  void appended(Pos p) {
    if (p >= number_of_.size()) number_of_.resize(std::max<std::size_t>(p + 1, 2 * number_of_.size()), kNone);
    const auto number = static_cast<Pos>(place_of_.size());
    number_of_[p] = number;
    place_of_.push_back(p);
    // The new node of the tree covers (i - lowbit(i), i]: the counts already there in that
    // range, and this record.
    const std::size_t i = tree_.size();
    tree_.push_back(static_cast<std::uint32_t>(1 + prefix(i - 1) - prefix(i - (i & (~i + 1)))));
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
