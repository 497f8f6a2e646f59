// Shared pieces of the maintenance screen tests: data files written by hand, key
// sequences that type whole records, and the way out through saving.
#pragma once

#include <string>
#include <vector>

#include "support/screen_run.h"

namespace maintenance_test {

using screen_test::data_file;
using screen_test::with_files;

// A network in which "Plant 3" is already placed, so storing it asks nothing.
inline const std::vector<std::string>& placed_plant() {
  static const std::vector<std::string> links = {R"(sup("производитель","North"))",
                                                 R"(sup("North","Plant 3"))"};
  return links;
}

struct SupplierFields {
  std::string firm, goods, producer, min_lot, quantity, price, term;
};

// The answers to the seven field prompts, each ended by Enter.
inline std::string type_fields(const SupplierFields& f) {
  return f.firm + "{Enter}" + f.goods + "{Enter}" + f.producer + "{Enter}" + f.min_lot +
         "{Enter}" + f.quantity + "{Enter}" + f.price + "{Enter}" + f.term + "{Enter}";
}

// Main menu to the edit submenu and one of its choices.
inline const std::string kEditSupplier = "1{Enter}1{Enter}";
inline const std::string kEditBuyer = "1{Enter}2{Enter}";
inline const std::string kAddSuppliers = "1{Enter}3{Enter}";
inline const std::string kAddBuyers = "1{Enter}4{Enter}";
// Back from the edit submenu, leave the program and agree to save.
inline const std::string kSaveFromEditMenu = "5{Enter}6{Enter}Д";
// Back from the edit submenu and leave; ends normally only when nothing asks to save.
inline const std::string kLeaveFromEditMenu = "5{Enter}6{Enter}";

inline const std::string kDeleteSupplier = "2{Enter}1{Enter}";
inline const std::string kDeleteBuyer = "2{Enter}2{Enter}";
inline const std::string kDeleteNetwork = "2{Enter}3{Enter}";
inline const std::string kSaveFromDeleteMenu = "4{Enter}6{Enter}Д";
inline const std::string kLeaveFromDeleteMenu = "4{Enter}6{Enter}";

// The region prompt of the classifying network for `object`, as it stands on screen.
inline std::string region_prompt(const std::string& object) {
  return "Введите региональную принадлежность объекта _ " + object + "_  :";
}

}  // namespace maintenance_test
