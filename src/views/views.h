// A view of a register's records: the table's records in an order of the operator's
// choosing, sorted by columns and narrowed by filters, without a copy of the records. The
// view keeps an order of the records' places in store order (4 bytes a record), and
// nothing while neither a sort nor a filter is in force; the table writes item i of the
// view from the record at place(i).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace views {

enum class Kind : std::uint8_t { number, text };

// What a table tells of its records, known by their places in store order (0 the first).
struct Columns {
  std::size_t records = 0;
  // The columns in the table's order: a short name for the position row (CP866) and kind.
  std::vector<std::string> names;
  std::vector<Kind> kinds;
  // Walks the records in store order with the value of column c (from 0): a number
  // column's as a number, any column's in its text form as the table shows it.
  std::function<void(std::size_t c, const std::function<void(std::size_t place, double value)>&)> each_number;
  std::function<void(std::size_t c, const std::function<void(std::size_t place, std::string_view text)>&)> each_text;
  // Walks the records in store order, naming those that hold `needle` (folded) in one of
  // their values by the find's rules.
  std::function<void(std::string_view needle, const std::function<void(std::size_t place)>&)> each_holding;
};

class View {
 public:
  explicit View(Columns columns) : columns_(std::move(columns)) {}

  bool in_use() const { return ordered_; }
  // The records the view holds, and the place in store order of its item i.
  std::size_t size() const { return ordered_ ? order_.size() : columns_.records; }
  std::size_t place(std::size_t item) const { return ordered_ ? order_[item] : item; }
  // The item of the record at `place`, when the view holds it.
  std::optional<std::size_t> item_of(std::size_t place) const;

  // Sorts by column c (1 the first): the same column as the last sort turns its order
  // round; 0 goes back to store order. Records of equal values keep the order they had.
  // False for a column the table has not.
  bool sort(std::size_t c);
  // Keeps only the records that hold the text (typed as the operator typed it), in any
  // column, or written "N:text" in column N alone; a second filter narrows the first. An
  // empty text removes every filter. False for a column the table has not.
  bool filter(std::string_view entry);

  // What is in force, for the position row: the last sort's column with its arrow, then
  // the filters' texts in quotes.
  std::string in_force() const;

 private:
  struct SortStep {
    std::size_t column;  // from 0
    bool descending;
  };
  struct FilterStep {
    std::optional<std::size_t> column;  // from 0; nothing: any column
    std::string needle;                 // folded
  };
  void apply(const SortStep& step);
  void apply(const FilterStep& step);
  void start_order();
  void settle();

  Columns columns_;
  bool ordered_ = false;
  std::vector<std::uint32_t> order_;
  // The sorts that shape the order, oldest first (each column once: a later sort by a
  // column makes an earlier one by it no matter), and the filters in force.
  std::vector<SortStep> sorts_;
  std::vector<FilterStep> filters_;
};

}  // namespace views
