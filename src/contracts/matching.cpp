// The matching rules: when a demand and an offer make a contract, what the contract is
// worth, and the running choice of each buyer's leading and preferred records.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>

#include "contracts/contracts.h"
#include "network/network.h"
#include "parallel/parallel.h"

namespace contracts {

using store::best;
using store::best2;

namespace {

// The conditions other than the producer: a few comparisons.
bool terms_match(const store::Buyer& demand, const store::Supplier& offer) {
  return demand.goods == offer.goods && demand.required_lot >= offer.min_lot &&
         demand.required_lot <= offer.quantity && demand.price >= offer.price &&
         demand.term >= offer.term;
}

}  // namespace

bool offer_matches(const store::Buyer& demand, const store::Supplier& offer) {
  return terms_match(demand, offer) && network::same_or_below(demand.producer, offer.producer) > 0;
}

// The nearest whole number, halves going up. Held wide: a lot of 1000 at 100.0 is worth
// 100000, and the choice of the preferred contract compares the true values.
store::ContractValue contract_value(std::int16_t required_lot, double price) {
  return std::floor(static_cast<double>(required_lot) * price + 0.5);
}

// ---- The matcher ----

// For one required producer: whether an offered producer satisfies it, by the offered
// producer's name number, 0 not yet asked, 1 satisfies, 2 does not. Threads may fill it
// side by side: an answer is the same whoever finds it, and the network answers on any
// thread. A producer with nothing below it needs no answers kept (only itself satisfies
// it); nor are more kept than the matcher has room for (a megabyte), whatever the number
// of names and of regions buyers name: each answer is then asked of the network, which
// keeps what it learns of the branch.
struct Matcher::Below {
  enum class Kind { nothing_below, answers, ask_each_time };
  Kind kind = Kind::ask_each_time;
  std::unique_ptr<std::atomic<std::uint8_t>[]> state;

  explicit Below(Kind k) : kind(k) {}
  explicit Below(std::uint32_t names) : kind(Kind::answers), state(new std::atomic<std::uint8_t>[names]()) {}
};

namespace {

// The name numbers of the nodes below `required`: every object of a link from it, and
// below those, each node once however many ways lead to it (a cycle adds nothing new):
// the nodes for which same_or_below() counts a way. Nodes no record has ever named have
// no number, and no supplier names them.
std::vector<std::uint32_t> numbers_below(const std::string& required) {
  std::vector<std::uint32_t> numbers;
  std::vector<std::string> nodes{required};
  std::unordered_set<std::string> seen{required};
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    for (std::string& object : network::objects_in(nodes[i])) {
      if (!seen.insert(object).second) continue;
      const std::int64_t n = store::SharedText::id_of(object);
      if (n >= 0) numbers.push_back(static_cast<std::uint32_t>(n));
      nodes.push_back(std::move(object));
    }
  }
  return numbers;
}

}  // namespace

Matcher::Matcher(std::size_t answer_room)
    : names_(store::SharedText::count()), below_(names_, nullptr), answer_room_(answer_room) {}
Matcher::~Matcher() = default;

Matcher::Offers Matcher::suppliers_of(const store::SharedText& goods) {
  const std::uint32_t id = goods.id();
  if (!first_.empty()) {
    if (id >= names_) return {};
    return Offers(all_.get() + first_[id], all_.get() + first_[id + 1]);
  }
  if (id >= by_goods_.size()) {
    by_goods_.resize(id + 1);
    gathered_.resize(id + 1);
  }
  std::vector<Offer>& offers = by_goods_[id];
  if (!gathered_[id]) {
    gathered_[id] = true;
    offers.reserve(store::supplier_store.count_of(store::supplier_by_goods, goods));
    auto walk = store::suppliers_by_goods(goods);
    while (const store::Supplier* s = walk.next()) offers.emplace_back(*s);
  }
  return offers;
}

void Matcher::gather_all() {
  // Counted first, so that each goods' suppliers find their place in one list. The list,
  // room for every supplier, is first touched on the other cores meanwhile: a list of
  // 200 000 suppliers is 4.8 MB of new memory, whose first touch took longer than the
  // counting.
  first_.assign(names_ + 1, 0);
  const std::size_t most = store::supplier_store.size();
  all_ = std::make_unique_for_overwrite<Offer[]>(most);
  const std::size_t cores = std::min<std::size_t>(parallel::usable_cores(), 8);
  const std::size_t parts = std::max<std::size_t>(cores - 1, 1);
  parallel::run_jobs(1 + parts, cores, [&](std::size_t i) {
    if (i > 0) {
      const std::size_t from = most * (i - 1) / parts, to = most * i / parts;
      std::memset(static_cast<void*>(all_.get() + from), 0, (to - from) * sizeof(Offer));
      return;
    }
    store::StoreWalk<store::Supplier> walk(store::supplier_store);
    while (const store::Supplier* s = walk.next()) {
      if (s->goods.id() < names_) ++first_[s->goods.id() + 1];
    }
  });
  for (std::uint32_t i = 0; i < names_; ++i) first_[i + 1] += first_[i];
  // Each goods' place moves on past its suppliers as they are placed, to where the next
  // goods' begin; one step back then gives where each begins.
  store::StoreWalk<store::Supplier> walk(store::supplier_store);
  while (const store::Supplier* s = walk.next()) {
    if (s->goods.id() < names_) all_[first_[s->goods.id()]++] = Offer(*s);
  }
  for (std::uint32_t i = names_; i > 0; --i) first_[i] = first_[i - 1];
  first_[0] = 0;
  by_goods_.clear();
  by_goods_.shrink_to_fit();
  gathered_.clear();
}

Matcher::Below* Matcher::below_of(const store::SharedText& required) {
  static Below nothing_below(Below::Kind::nothing_below);
  static Below ask_each_time(Below::Kind::ask_each_time);
  const std::uint32_t r = required.id();
  if (r >= names_) return &ask_each_time;
  std::atomic_ref<Below*> slot(below_[r]);
  Below* below = slot.load(std::memory_order_acquire);
  if (below == nullptr) {
    std::lock_guard lock(mutex_);
    below = slot.load(std::memory_order_relaxed);
    if (below == nullptr) {
      if (!network::has_nodes_below(required)) {
        below = &nothing_below;
      } else if (answer_bytes_ + names_ <= answer_room_) {
        answer_bytes_ += names_;
        owned_.push_back(std::make_unique<Below>(names_));
        below = owned_.back().get();
      } else {
        below = &ask_each_time;
      }
      slot.store(below, std::memory_order_release);
    }
  }
  return below;
}

void Matcher::learn_network() {
  std::lock_guard lock(mutex_);
  std::vector<bool> looked_at(names_);
  store::StoreWalk<store::Buyer> walk(store::buyer_store);
  while (const store::Buyer* b = walk.next()) {
    const std::uint32_t r = b->producer.id();
    if (r >= names_ || looked_at[r]) continue;
    looked_at[r] = true;
    if (below_[r] != nullptr || !network::has_nodes_below(b->producer)) continue;
    if (answer_bytes_ + names_ > answer_room_) return;  // the others as they come
    answer_bytes_ += names_;
    owned_.push_back(std::make_unique<Below>(names_));
    Below& below = *owned_.back();
    for (std::uint32_t o = 0; o < names_; ++o) below.state[o].store(2, std::memory_order_relaxed);
    for (std::uint32_t o : numbers_below(b->producer)) {
      if (o < names_) below.state[o].store(1, std::memory_order_relaxed);
    }
    below_[r] = &below;
  }
}

template <class Name>
inline bool Matcher::producer_matches(const store::SharedText& required, const Below* below,
                                      std::uint32_t o, const Name& offered_name) {
  if (required.id() == o) return true;
  if (below->kind == Below::Kind::nothing_below) return false;
  if (below->kind == Below::Kind::ask_each_time || o >= names_) {
    return network::same_or_below(required, offered_name()) > 0;
  }
  std::uint8_t known = below->state[o].load(std::memory_order_relaxed);
  if (known == 0) {
    known = network::same_or_below(required, offered_name()) > 0 ? 1 : 2;
    below->state[o].store(known, std::memory_order_relaxed);
  }
  return known == 1;
}

bool Matcher::matches(const store::Buyer& demand, const store::Supplier& offer) {
  return terms_match(demand, offer) &&
         producer_matches(demand.producer, below_of(demand.producer), offer.producer.id(),
                          [&]() -> const store::SharedText& { return offer.producer; });
}

void Matcher::look_ahead(const store::Buyer& demand) {
  // The lines of the goods' offers, as far as the first kAheadLines.
  constexpr std::size_t kLine = 64, kAheadLines = 24;
  const Offers offers = suppliers_of(demand.goods);
  const char* const first = reinterpret_cast<const char*>(offers.data());
  const std::size_t bytes = std::min(offers.size_bytes(), kAheadLines * kLine);
  for (std::size_t at = 0; at < bytes; at += kLine) __builtin_prefetch(first + at);
}

void Matcher::find_offers(const store::Buyer& demand, std::vector<const store::Supplier*>& out) {
  const std::int16_t lot = demand.required_lot, term = demand.term;
  const double price = demand.price;
  const Offers offers = suppliers_of(demand.goods);
  if (offers.empty()) return;
  const Below* const below = below_of(demand.producer);
  for (const Offer& s : offers) {
    // Tested all at once: one branch to guess, not four.
    const bool terms = (lot >= s.min_lot) & (lot <= s.quantity) & (price >= s.price) & (term >= s.term);
    if (terms && producer_matches(demand.producer, below, s.producer,
                                  [&]() -> const store::SharedText& { return s.record().producer; })) {
      // Its record is read by whoever takes the match: both lines it may lie across.
      const store::Supplier& record = s.record();
      __builtin_prefetch(&record);
      __builtin_prefetch(&record.term);
      out.push_back(&record);
    }
  }
}

// ---- The working records of one buyer ----
//
// The rules keep two facts true of a buyer's records, which the functions below lean on:
// its leading records all share one value (the placeholders share 0, an equal value joins
// them, a higher one replaces them all), and its preferred records all share one term
// (the placeholders share 1000, and a revision leaves exactly one). So "some record has
// value v" is a look at the first one.

void record_match(BuyerRecords& r, std::int16_t supplier_number) {
  r.contracts.push_back(store::contract{r.buyer, supplier_number});
  r.leading.push_back(best{r.buyer, 0, 0, 0});
  r.leading_offers.push_back(nullptr);
  r.preferred.push_back(best2{r.buyer, 0, 0, 1000});
}

// An equal value joins the leading records, a higher one replaces them, a lower one is
// ignored. (Contract values are a finite price times a lot, never NaN.)
void update_best(BuyerRecords& r, std::int16_t s, store::ContractValue v, std::int16_t t,
                 const store::Supplier* offer) {
  if (r.leading.empty() || r.leading.front().value > v) return;
  if (r.leading.front().value < v) {
    r.leading.clear();
    r.leading_offers.clear();
    r.revised = 0;
  }
  r.leading.push_back(best{r.buyer, s, v, t});
  r.leading_offers.push_back(offer);
}

// The preferred record moves only to a strictly shorter term, so among equal terms the
// one that got there first stays; a buyer without a best2 record never gets one.
void update_best2(BuyerRecords& r, std::int16_t s, store::ContractValue v, std::int16_t t,
                  const store::Supplier* offer) {
  if (r.preferred.empty() || r.preferred.front().term <= t) return;
  r.preferred.assign(1, best2{r.buyer, s, v, t});
  r.preferred_offer = offer;
}

// Once update_best2 has run with a leading record, every preferred term is no longer than
// that record's, and terms only ever shorten: running it again with the same record
// changes nothing. So only the leading records appended since the last revision are run.
void revise_best2(BuyerRecords& r) {
  for (; r.revised < r.leading.size(); ++r.revised) {
    const best& l = r.leading[r.revised];
    update_best2(r, l.supplier_number, l.value, l.term, r.leading_offers[r.revised]);
  }
}

const store::best2* preferred_record(const BuyerRecords& r) {
  return r.preferred.empty() ? nullptr : &r.preferred.front();
}

const store::Buyer* named_buyer(std::int16_t number, const Request& request) {
  if (number == 0 && request.buyer != nullptr) return request.buyer;
  return store::first_buyer(number);
}

const store::Supplier* named_supplier(std::int16_t number, const Request& request) {
  if (number == 0 && request.supplier != nullptr) return request.supplier;
  return store::first_supplier(number);
}

const store::Supplier* preferred_supplier(const BuyerRecords& r, const Request& request) {
  const best2* p = preferred_record(r);
  if (p == nullptr) return nullptr;
  if (r.preferred_offer != nullptr) return r.preferred_offer;
  return named_supplier(p->supplier_number, request);
}

void record_match(std::int16_t buyer_number, std::int16_t supplier_number) {
  store::append_record(store::contract_store, store::contract{buyer_number, supplier_number});
  store::append_record(store::best_store, best{buyer_number, 0, 0, 0});
  store::append_record(store::best2_store, best2{buyer_number, 0, 0, 1000});
}

}  // namespace contracts
