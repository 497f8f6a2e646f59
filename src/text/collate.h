// The Russian order of texts, for sorting the registers' values: the letters of the
// Russian alphabet (А–Я, Ё right after Е), then the Latin ones, capitals and small letters
// as one; every other byte comes before the letters, in the order of its code page value.
#pragma once

#include <cstdint>
#include <string_view>

namespace text {

// The byte's place in that order: texts compare as the strings of their weights do.
std::uint8_t collation_weight(std::uint8_t byte);
// Less than, equal to or more than zero as `a` comes before, with or after `b`.
int compare_collated(std::string_view a, std::string_view b);
// The weights of the first eight bytes, the first in the highest byte and nothing after
// the end as zero: texts whose keys differ compare as their keys do. Weights start at 1,
// so a shorter text's key is below that of every text it begins.
std::uint64_t collation_key(std::string_view s);

}  // namespace text
