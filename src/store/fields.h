// The fields of each record of the data files, in the order of its line: the one list
// that the line's parser, checker and writer and the columns of CSV all take them from,
// each field with the name its column has.
#pragma once

#include <array>
#include <cstddef>
#include <tuple>
#include <type_traits>

#include "store/store.h"

namespace store {

template <class R>
struct Fields;

template <>
struct Fields<Supplier> {
  static constexpr std::array names{"number", "firm",     "goods", "producer",
                                    "min_lot", "quantity", "price", "term"};
  template <class R>
  static auto of(R& r) {
    return std::tie(r.number, r.firm, r.goods, r.producer, r.min_lot, r.quantity, r.price, r.term);
  }
};

template <>
struct Fields<Buyer> {
  static constexpr std::array names{"number",       "firm",  "goods", "producer",
                                    "required_lot", "price", "term"};
  template <class R>
  static auto of(R& r) {
    return std::tie(r.number, r.firm, r.goods, r.producer, r.required_lot, r.price, r.term);
  }
};

template <>
struct Fields<sup> {
  static constexpr std::array names{"region", "object"};
  template <class R>
  static auto of(R& r) {
    return std::tie(r.region, r.object);
  }
};

// The record's fields, as references (const for a const record).
template <class R>
auto fields_of(R& r) {
  using Record = std::remove_const_t<R>;
  auto fields = Fields<Record>::of(r);
  static_assert(std::tuple_size_v<decltype(fields)> == Fields<Record>::names.size());
  return fields;
}

// The number of fields of a record.
template <class R>
inline constexpr std::size_t field_count = Fields<R>::names.size();

}  // namespace store
