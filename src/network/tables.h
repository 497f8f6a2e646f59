// The read-only views of the view submenu: the supplier table, the buyer table and
// (network.h) the network listing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "console/offscreen.h"
#include "store/store.h"

namespace network {

// 1: supplier table, 2: buyer table, 3: network view; anything else does nothing.
void show_view(std::int16_t choice);
void show_supplier_table();
void show_buyer_table();

// One supplier's row from the cursor's row, as the supplier table and the contract pages
// lay it out: each value whole after its column's bar, the outer bars last, then a newline.
void write_supplier_row(console::OffscreenWindow& w, const store::Supplier& s);
// The lines that row makes from the start of a blank bottom row of a window 78 columns
// wide, when its values tell it at once (nothing for a text with a tab or a line break).
std::optional<std::size_t> count_supplier_row(const store::Supplier& s);
// Whether one of the supplier's values, in its text form, holds `needle` (folded) whatever
// the case of the letters.
bool supplier_holds(const store::Supplier& s, std::string_view needle);

}  // namespace network
