// The seven record types and their global stores, the walks the system uses, and the
// changed and found marks. Records are never changed in place: a change removes the old
// record and appends the new one.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "store/record_store.h"

namespace store {

// Goods and producers are names many records share: each is held once (SharedText).
//
// A record is made from its fields in the order of its line in the data file; they are
// kept largest first, so that no padding lies between them: a supplier takes 56 bytes
// instead of 64, a buyer 56 instead of 72, and a store of many holds a tenth less memory.
struct Supplier {
  Supplier() = default;
  Supplier(std::int16_t number, std::string firm, SharedText goods = {}, SharedText producer = {},
           std::int16_t min_lot = 0, std::int16_t quantity = 0, double price = 0, std::int16_t term = 0)
      : firm(std::move(firm)), price(price), goods(goods), producer(producer), number(number),
        min_lot(min_lot), quantity(quantity), term(term) {}

  std::string firm;
  double price = 0;
  SharedText goods, producer;
  std::int16_t number = 0;
  std::int16_t min_lot = 0;
  std::int16_t quantity = 0;
  std::int16_t term = 0;
  bool operator==(const Supplier&) const = default;  // prices compare numerically
};

struct Buyer {
  Buyer() = default;
  Buyer(std::int16_t number, std::string firm, SharedText goods = {}, SharedText producer = {},
        std::int16_t required_lot = 0, double price = 0, std::int16_t term = 0)
      : firm(std::move(firm)), price(price), goods(goods), producer(producer), number(number),
        required_lot(required_lot), term(term) {}

  std::string firm;
  double price = 0;
  SharedText goods, producer;
  std::int16_t number = 0;
  std::int16_t required_lot = 0;
  std::int16_t term = 0;
  bool operator==(const Buyer&) const = default;
};

// One link of the classifying network: `object` lies in `region`.
struct sup {
  std::string region, object;
  bool operator==(const sup&) const = default;
};

struct contract {
  std::int16_t buyer_number = 0;
  std::int16_t supplier_number = 0;
  bool operator==(const contract&) const = default;
};

// Contract values are whole numbers held wide, so that no value is ever wrapped or cut.
using ContractValue = double;

struct best {
  std::int16_t buyer_number = 0;
  std::int16_t supplier_number = 0;
  ContractValue value = 0;
  std::int16_t term = 0;
  bool operator==(const best&) const = default;
};

struct best2 {
  std::int16_t buyer_number = 0;
  std::int16_t supplier_number = 0;
  ContractValue value = 0;
  std::int16_t term = 0;
  bool operator==(const best2&) const = default;
};

struct flag {
  std::int16_t value = 0;
  bool operator==(const flag&) const = default;
};

// The working stores keep one index each.
template <>
inline constexpr std::size_t kIndexesOf<contract> = 1;
template <>
inline constexpr std::size_t kIndexesOf<best> = 1;
template <>
inline constexpr std::size_t kIndexesOf<best2> = 1;
template <>
inline constexpr std::size_t kIndexesOf<flag> = 1;

inline constexpr std::int16_t kChangedMark = 1;
inline constexpr std::int16_t kFoundMark = 2;

// Index keys. Integer keys are the two bytes of the value (IntegerKey); walks and
// lookups also take the number itself.
std::string integer_key(std::int16_t value);

// Index positions of each store.
enum SupplierIndex : std::size_t { supplier_by_number, supplier_by_goods };
enum BuyerIndex : std::size_t { buyer_by_number, buyer_by_goods };
enum NetworkIndex : std::size_t { network_by_region, network_by_object };
enum ContractIndex : std::size_t { contract_by_buyer };
enum BestIndex : std::size_t { best_by_buyer };
enum FlagIndex : std::size_t { flag_by_value };

// Persistent stores (saved to kurs1.dat, kurs2.dat, web.dat) and working stores. They
// live to the end of the process and are never destroyed: releasing the records of
// large registers one by one at exit would only make the exit slow.
extern RecordStore<Supplier>& supplier_store;
extern RecordStore<Buyer>& buyer_store;
extern RecordStore<sup>& network_store;
extern RecordStore<contract>& contract_store;
extern RecordStore<best>& best_store;
extern RecordStore<best2>& best2_store;
extern RecordStore<flag>& flag_store;

// ---- Changes of the persistent stores ----
//
// Every append to and removal from supplier_store, buyer_store and network_store (but
// loading them) is told to the change hooks, with the record's line in the data-file
// form, and for a removal also the removed record's position in its store (from 0). A scratch record, which
// an operation appends and removes again itself (the request of an interactive search),
// is no change: it is not told, and positions do not count it.

enum class Register : std::uint8_t { suppliers, buyers, network };

// A record put back in its place (an undo) is told as `inserted`, with the position it
// takes and where it was told to stand in its index chains (RecordStore::ChainHints of the
// two indexes of a persistent store, kNoHint when not told).
using RegisterHints = std::array<std::size_t, 2>;
struct ChangeHooks {
  void (*appended)(Register, const std::string& line) = nullptr;
  void (*removed)(Register, std::size_t position, const std::string& line) = nullptr;
  void (*inserted)(Register, std::size_t position, const std::string& line, const RegisterHints& hints) = nullptr;
};
// The changes are told to two observers, each in a slot of its own, so that neither can
// put the other out: the history's count of the run's changes and the journal. Each sets
// its own; set_change_hooks(hooks) alone makes `hooks` the one observer (the journal's
// slot), the history's emptied.
enum class Observer : std::uint8_t { history, journal };
void set_change_hooks(Observer who, ChangeHooks hooks);
void set_change_hooks(ChangeHooks hooks);

// The same changes told by position and record, for the undo of the run: an append with
// the position the record takes, a removal with the record before it goes.
struct StepHooks {
  void (*appended)(Register, std::size_t position) = nullptr;
  void (*removed)(Register, std::size_t position, const void* record) = nullptr;
  void (*inserted)(Register, std::size_t position) = nullptr;
};
void set_step_hooks(StepHooks hooks);

namespace detail {
// The record types of the three persistent stores, whose changes are told.
template <class R>
inline constexpr bool kRegisterRecord =
    std::is_same_v<R, Supplier> || std::is_same_v<R, Buyer> || std::is_same_v<R, sup>;
extern std::array<ChangeHooks, 2> change_hooks;  // by Observer
inline const ChangeHooks& hooks_of(Observer who) { return change_hooks[static_cast<std::size_t>(who)]; }
inline bool any_removed_hook() {
  return change_hooks[0].removed != nullptr || change_hooks[1].removed != nullptr;
}
extern StepHooks step_hooks;
extern std::vector<const void*> scratch_records;
bool take_scratch(const void* record);
inline std::optional<Register> register_of(const RecordStore<Supplier>& s) {
  return &s == &supplier_store ? std::optional(Register::suppliers) : std::nullopt;
}
inline std::optional<Register> register_of(const RecordStore<Buyer>& s) {
  return &s == &buyer_store ? std::optional(Register::buyers) : std::nullopt;
}
inline std::optional<Register> register_of(const RecordStore<sup>& s) {
  return &s == &network_store ? std::optional(Register::network) : std::nullopt;
}
// The position of `record` among the store's records that are no scratch records.
template <class R>
std::size_t position_of(RecordStore<R>& s, const R& record) {
  const std::size_t at = s.position_of(record);
  std::size_t position = at;
  for (const void* scratch : scratch_records) {
    if (scratch != &record && s.holds(scratch) && s.position_of(*static_cast<const R*>(scratch)) < at) {
      --position;
    }
  }
  return position;
}
std::string line_of(const Supplier& r);
std::string line_of(const Buyer& r);
std::string line_of(const sup& r);
}  // namespace detail

template <class R>
const R& append_record(RecordStore<R>& s, R record) {
  const R& added = s.append(std::move(record));
  if constexpr (detail::kRegisterRecord<R>) {
    if (auto reg = detail::register_of(s)) {
      for (const ChangeHooks& hooks : detail::change_hooks) {
        if (hooks.appended != nullptr) hooks.appended(*reg, detail::line_of(added));
      }
      if (detail::step_hooks.appended != nullptr) {
        detail::step_hooks.appended(*reg, detail::position_of(s, added));
      }
    }
  }
  return added;
}

// Puts a record of a persistent store back at `position` (at most the records there are;
// no scratch record is in the store): the records from there on follow it. `hints` as
// RecordStore::insert_before takes them.
template <class R>
  requires detail::kRegisterRecord<R>
const R& insert_record_at(RecordStore<R>& s, std::size_t position, R record,
                          const typename RecordStore<R>::ChainHints* hints = nullptr) {
  const R& added = s.insert_at(position, std::move(record), hints);
  if (auto reg = detail::register_of(s)) {
    static_assert(std::is_same_v<typename RecordStore<R>::ChainHints, RegisterHints>);
    RegisterHints told;
    told.fill(RecordStore<R>::kNoHint);
    if (hints != nullptr) told = *hints;
    for (const ChangeHooks& observer : detail::change_hooks) {
      if (observer.inserted != nullptr) observer.inserted(*reg, position, detail::line_of(added), told);
    }
    if (detail::step_hooks.inserted != nullptr) detail::step_hooks.inserted(*reg, position);
  }
  return added;
}

// Appends a record that the caller removes again itself: no change of the register.
template <class R>
const R& append_scratch_record(RecordStore<R>& s, R record) {
  const R& added = s.append(std::move(record));
  detail::scratch_records.push_back(&added);
  return added;
}

template <class R>
void remove_record(RecordStore<R>& s, const R& record) {
  if constexpr (detail::kRegisterRecord<R>) {
    if (!detail::take_scratch(&record) &&
        (detail::any_removed_hook() || detail::step_hooks.removed != nullptr)) {
      if (auto reg = detail::register_of(s)) {
        const std::size_t position = detail::position_of(s, record);
        for (const ChangeHooks& hooks : detail::change_hooks) {
          if (hooks.removed != nullptr) hooks.removed(*reg, position, detail::line_of(record));
        }
        if (detail::step_hooks.removed != nullptr) detail::step_hooks.removed(*reg, position, &record);
      }
    }
  }
  s.remove(record);
}
template <class R>
void remove_all_records(RecordStore<R>& s) {
  s.remove_all();
}

// Removes the first record in store order equal in every field to `record`
// (found through index `index`, whose chain is in store order). False when none is equal.
template <class R>
bool remove_first_equal(RecordStore<R>& s, std::size_t index, std::string_view key,
                        const R& record) {
  StoreWalk<R> walk(s, index, key);
  while (const R* r = walk.next()) {
    if (*r == record) {
      remove_record(s, *r);
      return true;
    }
  }
  return false;
}

// The walks of the system. find_supplier and find_buyer yield every record with the
// number, the one appended earliest first: editing offers them in turn.
inline StoreWalk<Supplier> find_supplier(std::int16_t number) {
  return StoreWalk<Supplier>(supplier_store, supplier_by_number, number);
}
inline StoreWalk<Buyer> find_buyer(std::int16_t number) {
  return StoreWalk<Buyer>(buyer_store, buyer_by_number, number);
}
inline StoreWalk<Supplier> suppliers_by_goods(std::string_view goods) {
  return StoreWalk<Supplier>(supplier_store, supplier_by_goods, goods);
}
inline StoreWalk<Buyer> buyers_by_goods(std::string_view goods) {
  return StoreWalk<Buyer>(buyer_store, buyer_by_goods, goods);
}

// The first supplier or buyer with `number` (the first that find_supplier or find_buyer
// would yield), or nullptr.
const Supplier* first_supplier(std::int16_t number);
const Buyer* first_buyer(std::int16_t number);

// The registers opened for viewing only (the read-only program beside a working one):
// the operations that would change a persistent store refuse instead.
void open_for_viewing_only(bool only = true);
bool viewing_only();

// Marks in flag_store.
void set_changed_mark();
bool has_mark(std::int16_t value);
// Removes the first mark with `value`; false when there is none.
bool remove_mark(std::int16_t value);

}  // namespace store
