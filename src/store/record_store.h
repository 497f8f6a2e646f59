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
//
// Records live in blocks of many records, linked by 32-bit positions; a removed record's
// place is taken by a later append. A record stays where it is while it is in the store.
// The blocks are cut from pieces of memory that double in size as the store grows, so that
// a large store costs a few allocations, and its pages are touched first by whoever makes
// its records.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "store/flat_map.h"
#include "store/order_ranks.h"
#include "store/shared_text.h"

namespace store {

template <class R>
class StoreWalk;

// Memory for the blocks of records, in large pieces: their pages are touched only when
// used. Throws bad_alloc.
void* take_record_memory(std::size_t bytes);
void give_record_memory(void* memory, std::size_t bytes);

// Integer keys are the two bytes of the value, high byte first.
struct IntegerKey {
  explicit IntegerKey(std::int16_t value) {
    auto u = static_cast<std::uint16_t>(value);
    bytes[0] = static_cast<char>(u >> 8);
    bytes[1] = static_cast<char>(u & 0xFF);
  }
  operator std::string_view() const { return {bytes, 2}; }
  char bytes[2];
};

// What an index files a record under: a text field as it stands in the record, a shared
// name, an integer field, or (slower: the key is built for every append and removal) any
// key computed from the record.
template <class R>
class IndexKey {
 public:
  IndexKey(std::string R::*field) : text_(field) {}  // NOLINT
  IndexKey(SharedText R::*field) : shared_(field) {}  // NOLINT
  IndexKey(std::int16_t R::*field) : integer_(field) {}  // NOLINT
  template <class F>
    requires std::is_convertible_v<F, std::string (*)(const R&)>
  IndexKey(F computed) : computed_(computed) {}  // NOLINT

  bool is_integer() const { return integer_ != nullptr; }
  bool is_shared() const { return shared_ != nullptr; }
  // The shared name of `r`, for a shared-name index.
  const SharedText& shared_of(const R& r) const { return r.*shared_; }
  // The integer key of `r`, for an integer index.
  std::uint16_t integer_of(const R& r) const { return static_cast<std::uint16_t>(r.*integer_); }
  // The key bytes of `r` and their hash_bytes(), for any other index; `scratch` holds the
  // bytes of a computed key.
  std::string_view text_of(const R& r, std::string& scratch, std::uint64_t& hash) const {
    if (shared_ != nullptr) {
      hash = (r.*shared_).hash();
      return r.*shared_;
    }
    std::string_view key;
    if (text_ != nullptr) {
      key = r.*text_;
    } else {
      scratch = computed_(r);
      key = scratch;
    }
    hash = hash_bytes(key);
    return key;
  }

 private:
  std::string R::*text_ = nullptr;
  SharedText R::*shared_ = nullptr;
  std::int16_t R::*integer_ = nullptr;
  std::string (*computed_)(const R&) = nullptr;
};

// How many indexes a store of R may keep: two unless the record type says fewer, so that a
// store of many small working records carries no links it never uses.
template <class R>
inline constexpr std::size_t kIndexesOf = 2;

template <class R>
class RecordStore {
  using Pos = std::uint32_t;
  struct Place;

 public:
  // `indexes` lists the key of each index; index i is addressed by its position.
  static constexpr std::size_t kMaxIndexes = kIndexesOf<R>;

  explicit RecordStore(std::vector<IndexKey<R>> indexes = {}) : key_of_(std::move(indexes)) {
    assert(key_of_.size() <= kMaxIndexes);
    index_.resize(key_of_.size());
  }
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;
  ~RecordStore() { remove_all(); }

  // The record becomes the last one. Constant time (one hash lookup per index).
  const R& append(R record);

  // The record is put before `before` (a record of this store; nullptr: at the end), its
  // index chains kept in store order: a record put back where it stood. O(log n) and the
  // records of its keys between it and the nearer end of their chains; now and then the
  // store's positions are numbered afresh (linear). A pending walk that has not passed
  // the new record's place yields it.
  //
  // Where the record stood in each index's chain may be told by `hints`, as chain_before()
  // gave it when the record was removed from the same order of records: it is checked, and
  // then costs O(log n) however long the chain.
  using ChainHints = std::array<std::size_t, kMaxIndexes>;
  static constexpr std::size_t kNoHint = SIZE_MAX, kFirstOfChain = SIZE_MAX - 1;
  const R& insert_before(R record, const R* before, const ChainHints* hints = nullptr);
  // The record is put at `position` (at most size()): the records from there on follow it.
  const R& insert_at(std::size_t position, R record, const ChainHints* hints = nullptr);
  // For each index, the position of the record before `r` in its chain, or kFirstOfChain.
  ChainHints chain_before(const R& r) {
    if (!ranks_.on()) start_ranks();
    ChainHints hints;
    hints.fill(kNoHint);
    for (std::size_t i = 0; i < key_of_.size(); ++i) {
      const Pos prev = node_of(r).links[i].first;
      hints[i] = prev == kNone ? kFirstOfChain : ranks_.rank(prev);
    }
    return hints;
  }

  // Appending records made elsewhere (loading, on other threads): places for `n`
  // records after every place handed out so far; make() builds a record in one of them,
  // on any thread, while the store's own thread may reserve more; append_made() then
  // appends records made, in order, as append() would, and give_back() releases places
  // that got no record (or whose records are not to be appended). Every place reserved
  // is appended or given back before anything else changes the store.
  class Reserved {
   public:
    // The record of place `i` (from 0), made by `make(R&)`, which fills a default record
    // and gives true, or gives false, leaving the place without a record.
    template <class Make>
    bool make(std::size_t i, Make&& make) const {
      const Pos p = first_ + static_cast<Pos>(i);
      Place* place = &blocks_[(p >> kBlockBits) - (first_ >> kBlockBits)][p & (kBlockSize - 1)];
      Node* n = ::new (place) Node(R{});
      bool made = false;
      try {
        made = make(static_cast<R&>(*n));
      } catch (...) {
        n->~Node();
        throw;
      }
      if (!made) {
        n->~Node();
        return false;
      }
      n->self = p;
      return true;
    }
    std::size_t size() const { return count_; }

   private:
    friend class RecordStore;
    Pos first_ = 0;
    std::size_t count_ = 0;
    std::vector<Place*> blocks_;  // the blocks of the places, from the block of the first
  };
  Reserved reserve(std::size_t n);
  // The record made by `make(R&)` in the store's next place (a default record that it
  // fills) becomes the last one, as append() would make it, when `make` gives true; when
  // it gives false, nothing is appended.
  template <class Make>
  bool append_made_by(Make&& make) {
    const Pos p = take_place();
    Node* n = nullptr;
    try {
      n = ::new (&blocks_[p >> kBlockBits][p & (kBlockSize - 1)]) Node(R{});
      if (make(static_cast<R&>(*n))) {
        n->self = p;
        link_last(*n);
        return true;
      }
    } catch (...) {
      release_place(p, n);
      throw;
    }
    release_place(p, n);
    return false;
  }
  // Appends the records made in places [from, from + n) of `r`, in that order.
  void append_made(const Reserved& r, std::size_t from, std::size_t n);
  // Releases places [from, from + n) of `r`, the first `made` of them holding records.
  void give_back(const Reserved& r, std::size_t from, std::size_t n, std::size_t made);
  // Unlinks and releases a record of this store, as yielded by a walk or by first().
  void remove(const R& record);
  // Releases every record; every pending walk ends.
  void remove_all();

  bool empty() const { return head_ == kNone; }
  std::size_t size() const { return size_; }
  // Counts every append and removal: what was learnt of the store holds while it stays.
  std::uint64_t changes() const { return changes_; }
  const R* first() const { return record_at(head_); }
  const R* last() const { return record_at(tail_); }
  // The place of a record of this store, which stays its own while it is in the store
  // (a number of 32 bits, for lists that name many records), and the record in a place.
  std::uint32_t place_of(const R& r) const { return node_of(r).self; }
  const R& at_place(std::uint32_t place) const { return node(place); }
  // The position of a record of this store in store order (from 0), and the record at a
  // position below size(): O(log n) once the store keeps positions, which it starts to do
  // (in linear time) at the first of these calls, and goes on doing until remove_all().
  std::size_t position_of(const R& r) {
    if (!ranks_.on()) start_ranks();
    return ranks_.rank(node_of(r).self);
  }
  const R& at_position(std::size_t position) {
    if (!ranks_.on()) start_ranks();
    return node(ranks_.at(position));
  }
  // Whether `p` points into this store's records (the stores of one record type told
  // apart).
  bool holds(const void* p) const {
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    return std::any_of(mappings_.begin(), mappings_.end(), [a](const Mapping& m) {
      const auto from = reinterpret_cast<std::uintptr_t>(m.memory);
      return a >= from && a < from + m.bytes;
    });
  }
  // The record after `r` (a record of this store) in store order, or nullptr.
  const R* next_of(const R& r) const { return record_at(node_of(r).next); }
  // The first record of `key` in index `index`, or nullptr.
  const R* first_of(std::size_t index, std::string_view key) const;
  const R* first_of(std::size_t index, std::int16_t key) const {
    return first_of(index, IntegerKey(key));
  }
  // Number of records of `key` in index `index`.
  std::size_t count_of(std::size_t index, std::string_view key) const;
  std::size_t count_of(std::size_t index, std::int16_t key) const {
    return count_of(index, IntegerKey(key));
  }

 private:
  friend class StoreWalk<R>;
  static constexpr Pos kNone = UINT32_MAX;
  static constexpr unsigned kBlockBits = 10;
  static constexpr Pos kBlockSize = Pos{1} << kBlockBits;

  struct Node : R {
    explicit Node(R&& r) : R(std::move(r)) {}
    Pos self = kNone;
    Pos prev = kNone;
    Pos next = kNone;  // also the next free place while the node is released
    // Per index: previous and next record of the same key, kept in the record itself so
    // that a walk over one key reads one place per step.
    std::array<std::pair<Pos, Pos>, kMaxIndexes> links{};
  };
  struct alignas(Node) Place {
    unsigned char bytes[sizeof(Node)];
  };
  struct Chain {
    Pos first = kNone;
    Pos last = kNone;
    std::uint32_t count = 0;
  };
  // An integer index holds a chain for every value of each page of values that a record
  // has had; a shared-name index a chain for every name up to the highest-numbered one its
  // records have, by the name's number; any other index the chains of the keys its
  // records have.
  struct Index {
    // In pages of 256 values, each made at the first append of one of its values: the
    // negative numbers most registers never use cost nothing.
    std::vector<std::unique_ptr<Chain[]>> by_integer;
    std::vector<Chain> by_name;
    FlatMap<Chain> by_text;
  };
  static constexpr std::size_t kIntegerPages = 256, kIntegerPage = 256;
  // The chain of an integer value; nullptr when its page was never made.
  static Chain* integer_chain(const Index& index, std::uint16_t value) {
    if (index.by_integer.empty()) return nullptr;
    Chain* page = index.by_integer[value / kIntegerPage].get();
    return page == nullptr ? nullptr : &page[value % kIntegerPage];
  }

  Node& node(Pos p) const {
    return *std::launder(reinterpret_cast<Node*>(&blocks_[p >> kBlockBits][p & (kBlockSize - 1)]));
  }
  const R* record_at(Pos p) const { return p == kNone ? nullptr : &node(p); }
  static Node& node_of(const R& r) { return static_cast<Node&>(const_cast<R&>(r)); }
  Pos next_in(Pos p, int index) const {
    const Node& n = node(p);
    return index < 0 ? n.next : n.links[static_cast<std::size_t>(index)].second;
  }
  Pos take_place();
  // The chain of index `i` that `n` belongs in, made when missing; `key` is set to the key
  // bytes of an integer or text index (`integer_bytes` holds an integer key).
  Chain* chain_to_link(std::size_t i, const Node& n, std::string_view& key, char (&integer_bytes)[2]);
  // Makes the node (its place `self` set) the last record.
  void link_last(Node& n);
  // Fetches into the cache the records that link_last(n) will link `n` after.
  void prefetch_links(const Node& n) const;
  // Gives back a place taken and not linked, destroying its node when there is one.
  void release_place(Pos p, Node* n) {
    if (n != nullptr) n->~Node();
    ::new (&blocks_[p >> kBlockBits][p & (kBlockSize - 1)]) Pos(free_);
    free_ = p;
  }
  // The chain of `key` in index `i`, or nullptr.
  const Chain* find_chain(std::size_t i, std::string_view key) const;

  std::vector<IndexKey<R>> key_of_;
  std::vector<Index> index_;
  // A new block, cut from the last mapping or from a new one as large as all before.
  Place* new_block();
  struct Mapping {
    void* memory;
    std::size_t bytes;
  };
  std::vector<Place*> blocks_;
  std::vector<Mapping> mappings_;
  std::size_t blocks_left_ = 0;  // in the last mapping
  Pos used_ = 0;         // places handed out so far, released ones included
  Pos free_ = kNone;     // the released places, linked through `next`
  Pos head_ = kNone;
  Pos tail_ = kNone;
  std::size_t size_ = 0;
  std::uint64_t changes_ = 0;
  std::string scratch_;  // key bytes built for an append or removal
  std::vector<StoreWalk<R>*> walks_;  // pending walks, adjusted by every removal
  OrderRanks ranks_;
  void start_ranks() {
    std::vector<Pos> order;
    order.reserve(size_);
    for (Pos p = head_; p != kNone; p = node(p).next) order.push_back(p);
    ranks_.start(order, used_);
  }
};

// Yields records of a store one at a time in store order: every record, or the records
// of one key of an index. Walks are registered with their store while they live.
template <class R>
class StoreWalk {
 public:
  // Every record of the store.
  explicit StoreWalk(RecordStore<R>& store)
      : store_(store), index_(-1), pos_(store.head_), whole_(RecordStore<R>::kNone) {
    store_.walks_.push_back(this);
  }
  // The records whose key in index `index` is `key`.
  StoreWalk(RecordStore<R>& store, std::size_t index, std::string_view key)
      : store_(store), index_(static_cast<int>(index)), key_(key), whole_(store.head_) {
    const auto* chain = store.find_chain(index, key);
    pos_ = chain == nullptr ? RecordStore<R>::kNone : chain->first;
    store_.walks_.push_back(this);
  }
  StoreWalk(RecordStore<R>& store, std::size_t index, std::int16_t key)
      : StoreWalk(store, index, std::string_view(IntegerKey(key))) {}
  StoreWalk(const StoreWalk&) = delete;
  StoreWalk& operator=(const StoreWalk&) = delete;
  ~StoreWalk() {
    // Walks nest, so the one ending is almost always the newest.
    auto& w = store_.walks_;
    w.erase(std::find(w.rbegin(), w.rend(), this).base() - 1);
  }

  // The next record, or nullptr when the walk has ended.
  const R* next() {
    constexpr auto kNone = RecordStore<R>::kNone;
    if (pos_ == kNone) {
      if (index_ >= 0) whole_ = kNone;
      return nullptr;
    }
    auto& n = store_.node(pos_);
    pos_ = index_ < 0 ? n.next : n.links[static_cast<std::size_t>(index_)].second;
    if (index_ >= 0) whole_ = n.next;
    return &n;
  }

 private:
  friend class RecordStore<R>;
  using Pos = typename RecordStore<R>::Pos;
  RecordStore<R>& store_;
  int index_;  // -1 walks the whole store
  // A walk over one key only: its key, and the record a whole walk in its place would
  // yield next. While that record exists, a record of the key appended after the end of
  // the chain is still ahead of the walk (rule 3).
  std::string key_;
  Pos pos_;  // the record yielded next
  Pos whole_;
};

template <class R>
typename RecordStore<R>::Pos RecordStore<R>::take_place() {
  if (free_ != kNone) {
    Pos p = free_;
    free_ = *std::launder(reinterpret_cast<Pos*>(&blocks_[p >> kBlockBits][p & (kBlockSize - 1)]));
    return p;
  }
  if ((used_ & (kBlockSize - 1)) == 0) blocks_.push_back(new_block());
  return used_++;
}

template <class R>
typename RecordStore<R>::Place* RecordStore<R>::new_block() {
  constexpr std::size_t kBlockBytes = sizeof(Place) * kBlockSize;
  if (blocks_left_ == 0) {
    const std::size_t blocks = std::max<std::size_t>(1, blocks_.size());
    mappings_.reserve(mappings_.size() + 1);
    mappings_.push_back(Mapping{take_record_memory(blocks * kBlockBytes), blocks * kBlockBytes});
    blocks_left_ = blocks;
  }
  const Mapping& m = mappings_.back();
  Place* block = static_cast<Place*>(m.memory) + (m.bytes / kBlockBytes - blocks_left_) * kBlockSize;
  --blocks_left_;
  return block;
}

template <class R>
const R& RecordStore<R>::append(R record) {
  const Pos p = take_place();
  Node* n = ::new (&blocks_[p >> kBlockBits][p & (kBlockSize - 1)]) Node(std::move(record));
  n->self = p;
  link_last(*n);
  return *n;
}

template <class R>
typename RecordStore<R>::Reserved RecordStore<R>::reserve(std::size_t n) {
  Reserved r;
  r.first_ = used_;
  r.count_ = n;
  if (n == 0) return r;
  if (n > kNone - 1 - used_) throw std::bad_alloc();
  const Pos end = used_ + static_cast<Pos>(n);
  const std::size_t blocks = ((end - 1) >> kBlockBits) + 1;
  r.blocks_.reserve(blocks - (used_ >> kBlockBits));
  blocks_.reserve(blocks);
  while (blocks_.size() < blocks) blocks_.push_back(new_block());
  for (std::size_t b = used_ >> kBlockBits; b < blocks; ++b) r.blocks_.push_back(blocks_[b]);
  used_ = end;
  return r;
}

template <class R>
void RecordStore<R>::append_made(const Reserved& r, std::size_t from, std::size_t n) {
  // The records of the same key linked last lie anywhere in the store: each is fetched a
  // few records ahead of its turn.
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = from; i < from + n; ++i) {
    if (i + kAhead < from + n) prefetch_links(node(r.first_ + static_cast<Pos>(i + kAhead)));
    link_last(node(r.first_ + static_cast<Pos>(i)));
  }
}

template <class R>
void RecordStore<R>::give_back(const Reserved& r, std::size_t from, std::size_t n, std::size_t made) {
  for (std::size_t i = from; i < from + n; ++i) {
    const Pos p = r.first_ + static_cast<Pos>(i);
    if (i < from + made) node(p).~Node();
    ::new (&blocks_[p >> kBlockBits][p & (kBlockSize - 1)]) Pos(free_);
    free_ = p;
  }
}

template <class R>
void RecordStore<R>::link_last(Node& node_to_link) {
  Node* n = &node_to_link;
  const Pos p = n->self;
  n->prev = tail_;
  (tail_ != kNone ? node(tail_).next : head_) = p;
  tail_ = p;
  ++size_;
  ++changes_;
  if (ranks_.on()) {
    if (ranks_.worn()) {
      start_ranks();
    } else {
      ranks_.appended(p);
    }
  }
  for (std::size_t i = 0; i < key_of_.size(); ++i) {
    const IndexKey<R>& k = key_of_[i];
    char integer_bytes[2];
    std::string_view key;
    Chain* c = chain_to_link(i, *n, key, integer_bytes);
    n->links[i] = {c->last, kNone};
    (c->last != kNone ? node(c->last).links[i].second : c->first) = p;
    c->last = p;
    ++c->count;
    if (walks_.empty()) continue;
    if (k.is_shared()) key = k.shared_of(*n);
    for (auto* w : walks_) {
      if (w->index_ == static_cast<int>(i) && w->pos_ == kNone && w->whole_ != kNone &&
          w->key_ == key)
        w->pos_ = p;
    }
  }
}

template <class R>
typename RecordStore<R>::Chain* RecordStore<R>::chain_to_link(std::size_t i, const Node& n,
                                                              std::string_view& key,
                                                              char (&integer_bytes)[2]) {
  const IndexKey<R>& k = key_of_[i];
  Index& index = index_[i];
  if (k.is_integer()) {
    if (index.by_integer.empty()) index.by_integer.resize(kIntegerPages);
    const std::uint16_t value = k.integer_of(n);
    auto& page = index.by_integer[value / kIntegerPage];
    if (page == nullptr) page = std::make_unique<Chain[]>(kIntegerPage);
    integer_bytes[0] = static_cast<char>(value >> 8);
    integer_bytes[1] = static_cast<char>(value & 0xFF);
    key = std::string_view(integer_bytes, 2);
    return &page[value % kIntegerPage];
  }
  if (k.is_shared()) {
    const SharedText& name = k.shared_of(n);
    if (name.id() >= index.by_name.size()) {
      index.by_name.resize(std::max<std::size_t>(name.id() + 1, index.by_name.size() * 2));
    }
    return &index.by_name[name.id()];
  }
  std::uint64_t hash;
  key = k.text_of(n, scratch_, hash);
  return &index.by_text.get(key, hash);
}

template <class R>
const R& RecordStore<R>::insert_before(R record, const R* before, const ChainHints* hints) {
  if (before == nullptr) return append(std::move(record));
  if (!ranks_.on()) start_ranks();
  // The places the hints name, taken before the new record changes any position.
  std::array<Pos, kMaxIndexes> hinted;
  hinted.fill(kNone);
  std::array<bool, kMaxIndexes> first_of_chain{};
  if (hints != nullptr) {
    for (std::size_t i = 0; i < key_of_.size(); ++i) {
      const std::size_t h = (*hints)[i];
      if (h == kFirstOfChain) first_of_chain[i] = true;
      if (h < size_) hinted[i] = ranks_.at(h);
    }
  }
  const Pos b = node_of(*before).self;
  const Pos a = node(b).prev;
  auto free_number = [&] { return ranks_.free_between(a == kNone ? kNone : ranks_.number(a), ranks_.number(b)); };
  Pos number = free_number();
  if (number == kNone) {
    // Neighbours without a number between them: numbered afresh, each has one before it.
    start_ranks();
    number = free_number();
  }
  const Pos p = take_place();
  Node* n = ::new (&blocks_[p >> kBlockBits][p & (kBlockSize - 1)]) Node(std::move(record));
  n->self = p;
  n->prev = a;
  n->next = b;
  (a != kNone ? node(a).next : head_) = p;
  node(b).prev = p;
  ++size_;
  ++changes_;
  ranks_.inserted(p, number);
  // A whole walk about to yield `before` has not passed the new record's place.
  for (auto* w : walks_) {
    if (w->index_ < 0 && w->pos_ == b) w->pos_ = p;
    if (w->index_ >= 0 && w->whole_ == b) w->whole_ = p;
  }
  for (std::size_t i = 0; i < key_of_.size(); ++i) {
    char integer_bytes[2];
    std::string_view key;
    Chain* c = chain_to_link(i, *n, key, integer_bytes);
    // The record of the chain before the new one in store order: the hinted one when it
    // is of this chain and stands just before the new one's place in it; else looked for
    // from both ends of the chain at once, so that a record put back near either end of a
    // long chain costs only the records between it and that end.
    auto just_after = [&](Pos prev) {
      const Pos next = prev == kNone ? c->first : node(prev).links[i].second;
      return next == kNone || ranks_.number(next) > number;
    };
    Pos prev = kNone;
    bool placed = false;
    if (hinted[i] != kNone && hinted[i] != p && ranks_.number(hinted[i]) < number) {
      char other_bytes[2];
      std::string_view other_key;
      placed = chain_to_link(i, node(hinted[i]), other_key, other_bytes) == c && just_after(hinted[i]);
      if (placed) prev = hinted[i];
      c = chain_to_link(i, *n, key, integer_bytes);  // `key` again: a computed one was overwritten
    } else if (first_of_chain[i]) {
      placed = just_after(kNone);
    }
    for (Pos back = c->last, ahead = c->first; !placed && back != kNone;) {
      if (ranks_.number(back) < number) {
        prev = back;
        break;
      }
      if (ranks_.number(ahead) > number) {
        prev = node(ahead).links[i].first;
        break;
      }
      back = node(back).links[i].first;
      ahead = node(ahead).links[i].second;
    }
    const Pos next = prev == kNone ? c->first : node(prev).links[i].second;
    n->links[i] = {prev, next};
    (prev != kNone ? node(prev).links[i].second : c->first) = p;
    (next != kNone ? node(next).links[i].first : c->last) = p;
    ++c->count;
    if (walks_.empty()) continue;
    if (key_of_[i].is_shared()) key = key_of_[i].shared_of(*n);
    // A walk over the key that has not yet yielded the record after the new one in the
    // chain, or that has yielded the whole chain but not passed the new one's place
    // (its whole walk would yield a record not after `before`), yields the new one next.
    for (auto* w : walks_) {
      if (w->index_ != static_cast<int>(i) || w->key_ != key) continue;
      if (next != kNone ? w->pos_ == next : (w->pos_ == kNone && w->whole_ != kNone)) w->pos_ = p;
    }
  }
  return *n;
}

template <class R>
const R& RecordStore<R>::insert_at(std::size_t position, R record, const ChainHints* hints) {
  return insert_before(std::move(record), position < size_ ? &at_position(position) : nullptr, hints);
}

template <class R>
void RecordStore<R>::prefetch_links(const Node& n) const {
  for (std::size_t i = 0; i < key_of_.size(); ++i) {
    const IndexKey<R>& k = key_of_[i];
    const Index& index = index_[i];
    const Chain* c = nullptr;
    if (k.is_integer()) {
      c = integer_chain(index, k.integer_of(n));
    } else if (k.is_shared()) {
      const std::uint32_t id = k.shared_of(n).id();
      if (id < index.by_name.size()) c = &index.by_name[id];
    }
    if (c != nullptr && c->last != kNone) __builtin_prefetch(&node(c->last), 1);
  }
}

template <class R>
void RecordStore<R>::remove(const R& record) {
  Node& n = node_of(record);
  const Pos p = n.self;
  for (auto* w : walks_) {
    if (w->pos_ == p) w->pos_ = next_in(p, w->index_);
    if (w->whole_ == p) w->whole_ = n.next;
  }
  (n.prev != kNone ? node(n.prev).next : head_) = n.next;
  (n.next != kNone ? node(n.next).prev : tail_) = n.prev;
  for (std::size_t i = 0; i < key_of_.size(); ++i) {
    const IndexKey<R>& k = key_of_[i];
    Index& index = index_[i];
    Chain* c;
    std::string_view key;
    std::uint64_t hash = 0;
    if (k.is_integer()) {
      c = integer_chain(index, k.integer_of(n));
    } else if (k.is_shared()) {
      c = &index.by_name[k.shared_of(n).id()];
    } else {
      key = k.text_of(n, scratch_, hash);
      c = index.by_text.find(key, hash);
    }
    auto [prev, next] = n.links[i];
    (prev != kNone ? node(prev).links[i].second : c->first) = next;
    (next != kNone ? node(next).links[i].first : c->last) = prev;
    if (--c->count == 0 && !k.is_integer() && !k.is_shared()) index.by_text.erase(key, hash);
  }
  --size_;
  ++changes_;
  if (ranks_.on()) ranks_.removed(p);
  n.~Node();
  ::new (&blocks_[p >> kBlockBits][p & (kBlockSize - 1)]) Pos(free_);
  free_ = p;
}

template <class R>
void RecordStore<R>::remove_all() {
  for (auto* w : walks_) w->pos_ = w->whole_ = kNone;
  for (Pos p = head_; p != kNone;) {
    Node& n = node(p);
    p = n.next;
    n.~Node();
  }
  blocks_.clear();
  blocks_.shrink_to_fit();
  for (const Mapping& m : mappings_) give_record_memory(m.memory, m.bytes);
  mappings_.clear();
  mappings_.shrink_to_fit();
  blocks_left_ = 0;
  used_ = 0;
  free_ = kNone;
  head_ = tail_ = kNone;
  size_ = 0;
  ++changes_;
  ranks_.stop();
  for (auto& index : index_) {
    index.by_integer.clear();
    index.by_integer.shrink_to_fit();
    index.by_name.clear();
    index.by_name.shrink_to_fit();
    index.by_text.clear();
  }
}

template <class R>
const typename RecordStore<R>::Chain* RecordStore<R>::find_chain(std::size_t i,
                                                                 std::string_view key) const {
  const Index& index = index_[i];
  if (key_of_[i].is_shared()) {
    const std::int64_t id = SharedText::id_of(key);
    if (id < 0 || static_cast<std::size_t>(id) >= index.by_name.size()) return nullptr;
    const Chain& c = index.by_name[static_cast<std::size_t>(id)];
    return c.count == 0 ? nullptr : &c;
  }
  if (!key_of_[i].is_integer()) return index.by_text.find(key);
  // Integer keys are two bytes, high byte first.
  if (key.size() != 2) return nullptr;
  const auto value = static_cast<std::uint16_t>((static_cast<unsigned char>(key[0]) << 8) |
                                                static_cast<unsigned char>(key[1]));
  const Chain* c = integer_chain(index, value);
  return c == nullptr || c->count == 0 ? nullptr : c;
}

template <class R>
const R* RecordStore<R>::first_of(std::size_t index, std::string_view key) const {
  const Chain* c = find_chain(index, key);
  return c == nullptr ? nullptr : record_at(c->first);
}

template <class R>
std::size_t RecordStore<R>::count_of(std::size_t index, std::string_view key) const {
  const Chain* c = find_chain(index, key);
  return c == nullptr ? 0 : c->count;
}

}  // namespace store
