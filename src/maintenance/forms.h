// The record forms shared by editing and adding: the prompts for every field of a
// supplier or a buyer but its number, and the full-screen window both dialogs use.
// Internal to record maintenance.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store/store.h"

namespace maintenance {

// Opens a full-screen maintenance window (edit and add: light green on blue, black on cyan).
void open_form_window(int number, const std::string& title);

// Writes the number prompt and reads the number; on an accepted read ends with a newline,
// so that one empty row follows. Nothing when the read is rejected.
std::optional<std::int16_t> ask_number(const std::string& prompt);

// Asks for firm, goods, producer, the lots and quantities, price and term in this order
// and ends with a newline. Nothing as soon as one read is rejected: the record is not
// complete and the remaining prompts are not shown.
std::optional<store::Supplier> ask_supplier_fields(std::int16_t number);
std::optional<store::Buyer> ask_buyer_fields(std::int16_t number);

}  // namespace maintenance
