#include "views/views.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

#include "text/collate.h"
#include "text/cp866.h"

using namespace text::literals;

namespace views {

std::optional<std::size_t> View::item_of(std::size_t place) const {
  if (!ordered_) return place < columns_.records ? std::optional<std::size_t>(place) : std::nullopt;
  for (std::size_t i = 0; i < order_.size(); ++i) {
    if (order_[i] == place) return i;
  }
  return std::nullopt;
}

void View::start_order() {
  order_.resize(columns_.records);
  std::iota(order_.begin(), order_.end(), 0u);
  ordered_ = true;
}

// Neither a sort nor a filter: the view is store order again and keeps nothing.
void View::settle() {
  if (!sorts_.empty() || !filters_.empty()) return;
  ordered_ = false;
  order_.clear();
  order_.shrink_to_fit();
}

bool View::sort(std::size_t c) {
  if (c > columns_.names.size()) return false;
  if (c == 0) {
    sorts_.clear();
    settle();
    // What the filters left, in store order.
    if (ordered_) std::sort(order_.begin(), order_.end());
    return true;
  }
  const std::size_t column = c - 1;
  if (!sorts_.empty() && sorts_.back().column == column) {
    sorts_.back().descending = !sorts_.back().descending;
  } else {
    std::erase_if(sorts_, [&](const SortStep& s) { return s.column == column; });
    sorts_.push_back(SortStep{column, false});
  }
  apply(sorts_.back());
  return true;
}

namespace {

// Sorts `places` stably by the keys beside them, a byte at a time from the lowest, passing
// over the bytes that all keys share (the common beginnings of texts, the high bytes of
// small numbers): a register's records sort in a few passes over them, without a
// comparison each.
void sort_keyed(std::vector<std::uint64_t>& keys, std::vector<std::uint32_t>& places) {
  const std::size_t n = keys.size();
  if (n < 2) return;
  if (n <= 64) {
    for (std::size_t i = 1; i < n; ++i) {
      const std::uint64_t k = keys[i];
      const std::uint32_t p = places[i];
      std::size_t j = i;
      for (; j > 0 && keys[j - 1] > k; --j) {
        keys[j] = keys[j - 1];
        places[j] = places[j - 1];
      }
      keys[j] = k;
      places[j] = p;
    }
    return;
  }
  constexpr std::size_t kDigits = 8, kBuckets = 256;
  std::array<std::uint32_t, kDigits * kBuckets> counts{};
  for (const std::uint64_t k : keys) {
    for (std::size_t d = 0; d < kDigits; ++d) ++counts[d * kBuckets + ((k >> (8 * d)) & 0xFF)];
  }
  std::vector<std::uint64_t> other_keys(n);
  std::vector<std::uint32_t> other_places(n);
  for (std::size_t d = 0; d < kDigits; ++d) {
    std::uint32_t* count = counts.data() + d * kBuckets;
    if (count[(keys[0] >> (8 * d)) & 0xFF] == n) continue;  // one byte for all
    std::uint32_t at = 0;
    for (std::size_t b = 0; b < kBuckets; ++b) {
      const std::uint32_t c = count[b];
      count[b] = at;
      at += c;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t to = count[(keys[i] >> (8 * d)) & 0xFF]++;
      other_keys[to] = keys[i];
      other_places[to] = places[i];
    }
    keys.swap(other_keys);
    places.swap(other_places);
  }
}

// A number as a key that orders as the numbers do.
std::uint64_t number_key(double v) {
  if (v == 0) v = 0;  // -0 with 0
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return (bits >> 63) ? ~bits : bits | (std::uint64_t{1} << 63);
}

// Texts sorted by eight bytes at a time from `depth`: the records of equal keys whose texts
// go on are sorted again by the next eight, and so on.
// The keys of the first sixteen bytes are made as the store is walked, by place: the texts
// stand all over the memory, and are looked at again only past them.
struct TextKeys {
  std::vector<std::array<std::uint64_t, 2>> first;  // by place: bytes 0-7 and 8-15
  std::size_t longest = 0;
  std::vector<std::string_view> texts;  // by place, only for texts longer than sixteen bytes

  std::uint64_t at(std::uint32_t place, std::size_t depth) const {
    if (depth < 16) return first[place][depth / 8];
    const std::string_view t = texts[place];
    return text::collation_key(t.substr(std::min(depth, t.size())));
  }
  // Whether the text at `place` goes on past the eight bytes from `depth`.
  bool goes_on(std::uint32_t place, std::size_t depth) const {
    return texts.empty() ? depth + 8 < longest : texts[place].size() > depth + 8;
  }
};

void sort_texts(std::vector<std::uint32_t>& places, const TextKeys& keys, std::size_t depth, bool down) {
  std::vector<std::uint64_t> k(places.size());
  for (std::size_t i = 0; i < places.size(); ++i) {
    const std::uint64_t key = keys.at(places[i], depth);
    k[i] = down ? ~key : key;
  }
  sort_keyed(k, places);
  std::vector<std::uint32_t> group;
  for (std::size_t b = 0; b < places.size();) {
    std::size_t e = b + 1;
    bool longer = keys.goes_on(places[b], depth);
    while (e < places.size() && k[e] == k[b]) {
      longer = longer || keys.goes_on(places[e], depth);
      ++e;
    }
    if (e - b > 1 && longer) {
      group.assign(places.begin() + static_cast<std::ptrdiff_t>(b), places.begin() + static_cast<std::ptrdiff_t>(e));
      sort_texts(group, keys, depth + 8, down);
      std::copy(group.begin(), group.end(), places.begin() + static_cast<std::ptrdiff_t>(b));
    }
    b = e;
  }
}

// The few distinct values of a number column (registers hold few distinct prices, and
// integers of a small range), numbered as they are met: a record then costs a look into a
// small table, and the sort one counting pass by their ranks.
class FewValues {
 public:
  static constexpr std::size_t kMost = 16384;
  // The value's number, or nothing once there are more than kMost.
  bool add(std::uint64_t key, std::uint16_t& id) {
    std::size_t slot = (key * 0x9E3779B97F4A7C15ull) >> (64 - kBits);
    for (;; slot = (slot + 1) & (kSlots - 1)) {
      if (!used_[slot]) break;
      if (keys_[slot] == key) {
        id = ids_[slot];
        return true;
      }
    }
    if (values_.size() == kMost) return false;
    used_[slot] = true;
    keys_[slot] = key;
    ids_[slot] = id = static_cast<std::uint16_t>(values_.size());
    values_.push_back(key);
    return true;
  }
  std::size_t count() const { return values_.size(); }
  // The rank of each value's number among the values.
  std::vector<std::uint16_t> ranks() const {
    std::vector<std::uint16_t> by_key(values_.size());
    std::iota(by_key.begin(), by_key.end(), std::uint16_t{0});
    std::sort(by_key.begin(), by_key.end(), [&](std::uint16_t a, std::uint16_t b) { return values_[a] < values_[b]; });
    std::vector<std::uint16_t> rank(values_.size());
    for (std::size_t r = 0; r < by_key.size(); ++r) rank[by_key[r]] = static_cast<std::uint16_t>(r);
    return rank;
  }

 private:
  static constexpr int kBits = 15;
  static constexpr std::size_t kSlots = std::size_t{1} << kBits;
  std::vector<bool> used_ = std::vector<bool>(kSlots);
  std::vector<std::uint64_t> keys_ = std::vector<std::uint64_t>(kSlots);
  std::vector<std::uint16_t> ids_ = std::vector<std::uint16_t>(kSlots);
  std::vector<std::uint64_t> values_;
};

// A stable counting sort of `order` by the ranks of the records' values.
void sort_by_rank(std::vector<std::uint32_t>& order, const std::vector<std::uint16_t>& id,
                  std::vector<std::uint16_t> rank, bool down) {
  std::uint16_t most = 0;
  for (const std::uint16_t r : rank) most = std::max(most, r);
  if (down) {
    for (std::uint16_t& r : rank) r = static_cast<std::uint16_t>(most - r);
  }
  std::vector<std::uint32_t> at(static_cast<std::size_t>(most) + 2, 0);
  for (const std::uint32_t place : order) ++at[rank[id[place]] + 1u];
  for (std::size_t r = 1; r < at.size(); ++r) at[r] += at[r - 1];
  std::vector<std::uint32_t> sorted(order.size());
  for (const std::uint32_t place : order) sorted[at[rank[id[place]]]++] = place;
  order.swap(sorted);
}

// Texts of few values, such as the names of goods that many records share, are known by
// where their bytes stand (a shared name's bytes stand in one place) and ranked by the
// Russian order, equal texts alike.
std::vector<std::uint16_t> ranks_of_texts(const std::vector<std::string_view>& text_of) {
  std::vector<std::uint16_t> by_text(text_of.size());
  std::iota(by_text.begin(), by_text.end(), std::uint16_t{0});
  std::sort(by_text.begin(), by_text.end(),
            [&](std::uint16_t a, std::uint16_t b) { return text::compare_collated(text_of[a], text_of[b]) < 0; });
  std::vector<std::uint16_t> rank(text_of.size());
  std::uint16_t r = 0;
  for (std::size_t k = 0; k < by_text.size(); ++k) {
    if (k > 0 && text::compare_collated(text_of[by_text[k - 1]], text_of[by_text[k]]) != 0) ++r;
    rank[by_text[k]] = r;
  }
  return rank;
}

// Sorts `order` by the ranks of few values: nothing when the column holds more.
bool sort_few(std::vector<std::uint32_t>& order, std::size_t records, bool down,
              const std::function<void(const std::function<void(std::size_t, std::uint64_t)>&)>& each_key) {
  FewValues few;
  std::vector<std::uint16_t> id(records);
  bool few_enough = true;
  each_key([&](std::size_t place, std::uint64_t key) {
    if (few_enough) few_enough = few.add(key, id[place]);
  });
  if (!few_enough) return false;
  sort_by_rank(order, id, few.ranks(), down);
  return true;
}

}  // namespace

void View::apply(const SortStep& step) {
  if (!ordered_) start_order();
  const bool down = step.descending;
  if (columns_.kinds[step.column] == Kind::number) {
    auto each_key = [&](const std::function<void(std::size_t, std::uint64_t)>& f) {
      columns_.each_number(step.column, [&](std::size_t place, double v) { f(place, number_key(v)); });
    };
    if (sort_few(order_, columns_.records, down, each_key)) return;
    // Keys by place first, walking the store in its order; then in the view's order.
    std::vector<std::uint64_t> key(columns_.records);
    columns_.each_number(step.column, [&](std::size_t place, double v) {
      key[place] = down ? ~number_key(v) : number_key(v);
    });
    std::vector<std::uint64_t> keys(order_.size());
    for (std::size_t i = 0; i < order_.size(); ++i) keys[i] = key[order_[i]];
    key = {};
    sort_keyed(keys, order_);
  } else {
    // One walk: the keys of the first sixteen bytes, and the texts' numbers while they are few.
    TextKeys keys;
    keys.first.resize(columns_.records);
    FewValues few;
    std::vector<std::uint16_t> id(columns_.records);
    std::vector<std::string_view> text_of;
    bool few_enough = true;
    columns_.each_text(step.column, [&](std::size_t place, std::string_view t) {
      keys.first[place] = {text::collation_key(t), text::collation_key(t.substr(std::min<std::size_t>(8, t.size())))};
      keys.longest = std::max(keys.longest, t.size());
      if (!few_enough) return;
      few_enough = few.add(reinterpret_cast<std::uintptr_t>(t.data()) ^ (std::uint64_t{t.size()} << 48), id[place]);
      if (few_enough && id[place] == text_of.size()) text_of.push_back(t);
    });
    if (few_enough) {
      keys.first = {};
      sort_by_rank(order_, id, ranks_of_texts(text_of), down);
      return;
    }
    id = {};
    if (keys.longest > 16) {
      keys.texts.resize(columns_.records);
      columns_.each_text(step.column, [&](std::size_t place, std::string_view t) { keys.texts[place] = t; });
    }
    sort_texts(order_, keys, 0, down);
  }
}

bool View::filter(std::string_view entry) {
  if (entry.empty()) {
    filters_.clear();
    settle();
    if (ordered_) {
      start_order();
      for (const SortStep& s : sorts_) apply(s);
    }
    return true;
  }
  FilterStep step;
  const std::size_t colon = entry.find(':');
  if (colon != std::string_view::npos && colon > 0 &&
      entry.substr(0, colon).find_first_not_of("0123456789") == std::string_view::npos) {
    const std::size_t n = colon <= 3 ? std::stoul(std::string(entry.substr(0, colon))) : 0;
    if (n == 0 || n > columns_.names.size()) return false;
    step.column = n - 1;
    entry.remove_prefix(colon + 1);
  }
  step.needle = text::fold_case(entry);
  if (step.needle.empty()) return true;
  filters_.push_back(step);
  apply(filters_.back());
  return true;
}

void View::apply(const FilterStep& step) {
  if (!ordered_) start_order();
  std::vector<bool> passes(columns_.records);
  if (step.column) {
    columns_.each_text(*step.column, [&](std::size_t place, std::string_view t) {
      if (text::contains_folded(t, step.needle)) passes[place] = true;
    });
  } else {
    columns_.each_holding(step.needle, [&](std::size_t place) { passes[place] = true; });
  }
  std::erase_if(order_, [&](std::uint32_t place) { return !passes[place]; });
}

std::string View::in_force() const {
  std::string text;
  if (!sorts_.empty()) {
    text = columns_.names[sorts_.back().column] + (sorts_.back().descending ? "↓"_cp : "↑"_cp);
  }
  for (const FilterStep& f : filters_) {
    if (!text.empty()) text += ' ';
    if (f.column) text += std::to_string(*f.column + 1) + ":";
    text += '"' + f.needle + '"';
  }
  return text;
}

}  // namespace views
