#include "views/views.h"

#include <algorithm>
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

void View::apply(const SortStep& step) {
  if (!ordered_) start_order();
  const bool down = step.descending;
  if (columns_.kinds[step.column] == Kind::number) {
    std::vector<double> value(columns_.records);
    columns_.each_number(step.column, [&](std::size_t place, double v) { value[place] = v; });
    std::vector<std::pair<double, std::uint32_t>> keyed(order_.size());
    for (std::size_t i = 0; i < order_.size(); ++i) keyed[i] = {value[order_[i]], order_[i]};
    value = {};
    std::stable_sort(keyed.begin(), keyed.end(), [down](const auto& a, const auto& b) {
      return down ? b.first < a.first : a.first < b.first;
    });
    for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = keyed[i].second;
    return;
  }
  // Texts compare by the key of their first eight bytes, and only those of equal keys
  // by the rest.
  std::vector<std::string_view> texts(columns_.records);
  columns_.each_text(step.column, [&](std::size_t place, std::string_view t) { texts[place] = t; });
  struct Keyed {
    std::uint64_t key;
    std::uint32_t place;
  };
  std::vector<Keyed> keyed(order_.size());
  for (std::size_t i = 0; i < order_.size(); ++i) keyed[i] = {text::collation_key(texts[order_[i]]), order_[i]};
  auto less = [&](const Keyed& a, const Keyed& b) {
    if (a.key != b.key) return a.key < b.key;
    const std::string_view ta = texts[a.place], tb = texts[b.place];
    if (ta.size() <= 8 && tb.size() <= 8) return false;
    return text::compare_collated(ta.substr(std::min<std::size_t>(8, ta.size())),
                                  tb.substr(std::min<std::size_t>(8, tb.size()))) < 0;
  };
  std::stable_sort(keyed.begin(), keyed.end(),
                   [&](const Keyed& a, const Keyed& b) { return down ? less(b, a) : less(a, b); });
  for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = keyed[i].place;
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
