// The read-only views of the view submenu: the supplier table, the buyer table and
// (network.h) the network listing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/offscreen.h"
#include "store/store.h"

namespace network {

// 1: supplier table, 2: buyer table, 3: network view; anything else does nothing.
void show_view(std::int16_t choice);
// The tables, browsed at their key wait, where F2 sorts by a column, F4 filters, F3 shows
// a record whole and F5 goes to a number; nothing of it changes a store.
void show_supplier_table();
void show_buyer_table();

// One supplier's row from the cursor's row, as the supplier table and the contract pages
// lay it out: each value whole after its column's bar, the outer bars last, then a newline.
void write_supplier_row(console::OffscreenWindow& w, const store::Supplier& s);
// The lines that row makes from the start of a blank bottom row of a window 78 columns
// wide, when its values tell it at once (nothing for a text with a tab or a line break).
std::optional<std::size_t> count_supplier_row(const store::Supplier& s);
// The find of the tables: whether one of a supplier's values (a buyer's), in its text
// form, holds `needle` (folded) whatever the case of the letters. A find asks it of many
// records in turn, so what depends on the text alone is worked out once for it (whether it
// could stand in a number, which integers' texts hold it, and, as they are met, which
// names do): a record then costs a look at its firm and, for a text that could stand in a
// number, at its price.
class RecordFind {
 public:
  bool holds(const store::Supplier& s, std::string_view needle);
  bool holds(const store::Buyer& b, std::string_view needle);

 private:
  template <class R>
  bool holds(const R& r, std::string_view needle);
  void prepare(std::string_view needle);
  bool name_holds(const store::SharedText& name);
  bool integer_holds(std::int16_t v) const { return integers_[static_cast<std::size_t>(v + 32768)]; }

  static constexpr std::uint8_t kUnknown = 0, kNo = 1, kYes = 2;
  std::string needle_;
  bool ready_ = false;
  bool numbers_ = false;
  std::vector<std::uint8_t> names_;  // by the name's number
  std::vector<bool> integers_;       // by the value, from -32768
};

}  // namespace network
