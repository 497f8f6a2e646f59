// RecordStore: an ordered collection of one record type with constant-time append at
// the end, constant-time removal of a record yielded by a walk, and walks in store order
// that survive removals.
//
// Walk rules (StoreWalk):
//  1. Removing the record just yielded does not disturb a walk: its successor was
//     already taken as the next position.
//  2. Removing the record that is a pending walk's next position moves that position
//     on to the removed record's successor, for every pending walk over the store.
//  3. A record appended while a walk is pending is yielded by that walk only if the walk
//     has not yet yielded the record that was last when the new one was appended.
//
// A store may keep indexes: each index groups the records by a key taken from them
// (goods, number, region ...) and chains the records of one key in store order. A walk
// over one key of an index yields exactly the records a full walk filtered on that key
// would yield, in the same order, and follows the same rules within its chain; it costs
// only the records it yields.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace store {

template <class R>
class StoreWalk;

template <class R>
class RecordStore {
 public:
  using KeyOf = std::string (*)(const R&);

  // `indexes` lists the key of each index; index i is addressed by its position.
  static constexpr std::size_t kMaxIndexes = 2;

  explicit RecordStore(std::vector<KeyOf> indexes = {}) : key_of_(std::move(indexes)) {
    assert(key_of_.size() <= kMaxIndexes);
    index_.resize(key_of_.size());
  }
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;
  ~RecordStore() { remove_all(); }

  // The record becomes the last one. Constant time (one hash lookup per index).
  const R& append(R record);
  // Unlinks and releases a record of this store, as yielded by a walk or by first().
  void remove(const R& record);
  // Releases every record; every pending walk ends.
  void remove_all();

  bool empty() const { return head_ == nullptr; }
  std::size_t size() const { return size_; }
  const R* first() const { return head_; }
  const R* last() const { return tail_; }
  // The first record of `key` in index `index`, or nullptr.
  const R* first_of(std::size_t index, const std::string& key) const;
  // Number of records of `key` in index `index`.
  std::size_t count_of(std::size_t index, const std::string& key) const;

 private:
  friend class StoreWalk<R>;
  struct Node : R {
    explicit Node(R&& r) : R(std::move(r)) {}
    Node* prev = nullptr;
    Node* next = nullptr;
    // Per index: previous and next record of the same key, kept in the record itself so
    // that a walk over one key reads one place per step.
    std::array<std::pair<Node*, Node*>, kMaxIndexes> links{};
  };
  struct Chain {
    Node* first = nullptr;
    Node* last = nullptr;
    std::size_t count = 0;
  };

  static Node* node_of(const R& r) { return static_cast<Node*>(const_cast<R*>(&r)); }
  Node* next_in(const Node* n, int index) const {
    return index < 0 ? n->next : n->links[static_cast<std::size_t>(index)].second;
  }

  std::vector<KeyOf> key_of_;
  std::vector<std::unordered_map<std::string, Chain>> index_;
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  std::size_t size_ = 0;
  std::vector<StoreWalk<R>*> walks_;  // pending walks, adjusted by every removal
};

// Yields records of a store one at a time in store order: every record, or the records
// of one key of an index. Walks are registered with their store while they live.
template <class R>
class StoreWalk {
 public:
  // Every record of the store.
  explicit StoreWalk(RecordStore<R>& store)
      : store_(store), index_(-1), pos_(store.head_), whole_(nullptr) {
    store_.walks_.push_back(this);
  }
  // The records whose key in index `index` is `key`.
  StoreWalk(RecordStore<R>& store, std::size_t index, const std::string& key)
      : store_(store), index_(static_cast<int>(index)), key_(key), whole_(store.head_) {
    auto& map = store.index_[index];
    auto it = map.find(key);
    pos_ = it == map.end() ? nullptr : it->second.first;
    store_.walks_.push_back(this);
  }
  StoreWalk(const StoreWalk&) = delete;
  StoreWalk& operator=(const StoreWalk&) = delete;
  ~StoreWalk() {
    // Walks nest, so the one ending is almost always the newest.
    auto& w = store_.walks_;
    w.erase(std::find(w.rbegin(), w.rend(), this).base() - 1);
  }

  // The next record, or nullptr when the walk has ended.
  const R* next() {
    auto* n = pos_;
    if (n != nullptr) pos_ = store_.next_in(n, index_);
    if (index_ >= 0) whole_ = n != nullptr ? n->next : nullptr;
    return n;
  }

 private:
  friend class RecordStore<R>;
  using Node = typename RecordStore<R>::Node;
  RecordStore<R>& store_;
  int index_;  // -1 walks the whole store
  Node* pos_;  // the record yielded next
  // A walk over one key only: its key, and the record a whole walk in its place would
  // yield next. While that record exists, a record of the key appended after the end of
  // the chain is still ahead of the walk (rule 3).
  std::string key_;
  Node* whole_;
};

template <class R>
const R& RecordStore<R>::append(R record) {
  auto* n = new Node(std::move(record));
  n->prev = tail_;
  (tail_ ? tail_->next : head_) = n;
  tail_ = n;
  ++size_;
  for (std::size_t i = 0; i < key_of_.size(); ++i) {
    std::string key = key_of_[i](*n);
    Chain& c = index_[i][key];
    n->links[i].first = c.last;
    (c.last ? c.last->links[i].second : c.first) = n;
    c.last = n;
    ++c.count;
    for (auto* w : walks_) {
      if (w->index_ == static_cast<int>(i) && w->pos_ == nullptr && w->whole_ != nullptr &&
          w->key_ == key)
        w->pos_ = n;
    }
  }
  return *n;
}

template <class R>
void RecordStore<R>::remove(const R& record) {
  Node* n = node_of(record);
  for (auto* w : walks_) {
    if (w->pos_ == n) w->pos_ = next_in(n, w->index_);
    if (w->whole_ == n) w->whole_ = n->next;
  }
  (n->prev ? n->prev->next : head_) = n->next;
  (n->next ? n->next->prev : tail_) = n->prev;
  for (std::size_t i = 0; i < key_of_.size(); ++i) {
    auto it = index_[i].find(key_of_[i](*n));
    Chain& c = it->second;
    auto [prev, next] = n->links[i];
    (prev ? prev->links[i].second : c.first) = next;
    (next ? next->links[i].first : c.last) = prev;
    if (--c.count == 0) index_[i].erase(it);
  }
  --size_;
  delete n;
}

template <class R>
void RecordStore<R>::remove_all() {
  for (auto* w : walks_) w->pos_ = w->whole_ = nullptr;
  for (Node* n = head_; n != nullptr;) {
    Node* next = n->next;
    delete n;
    n = next;
  }
  head_ = tail_ = nullptr;
  size_ = 0;
  for (auto& map : index_) map.clear();
}

template <class R>
const R* RecordStore<R>::first_of(std::size_t index, const std::string& key) const {
  auto it = index_[index].find(key);
  return it == index_[index].end() ? nullptr : it->second.first;
}

template <class R>
std::size_t RecordStore<R>::count_of(std::size_t index, const std::string& key) const {
  auto it = index_[index].find(key);
  return it == index_[index].end() ? 0 : it->second.count;
}

}  // namespace store
