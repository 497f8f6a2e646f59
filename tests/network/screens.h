// Shared pieces of the view screen tests: data files written by hand and the ways into
// the three views from the main menu.
#pragma once

#include <string>
#include <vector>

#include "support/screen_run.h"

namespace view_test {

using screen_test::data_file;
using screen_test::with_files;

inline const std::string kSupplierTable = "3{Enter}1{Enter}";
inline const std::string kBuyerTable = "3{Enter}2{Enter}";
inline const std::string kNetworkView = "3{Enter}3{Enter}";

inline const std::string kPressKey = std::string(26, ' ') + "Нажмите на любую клавишу";

// The view submenu is current again: its title in the top frame line, its first item.
inline bool view_menu_shown(const screen_test::Run& r) {
  return r.row(0).find("Просмотp баз данных") != std::string::npos &&
         screen_test::interior(r, 7) == "                    1 - Просмотр базы данных по поставщикам";
}

}  // namespace view_test
