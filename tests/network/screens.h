// Shared pieces of the view screen tests: data files written by hand and the ways into
// the three views from the main menu.
#pragma once

#include <string>
#include <vector>

#include "support/screen_run.h"

namespace view_test {

// One data file: every line in CP866 followed by CR LF.
inline std::string data_file(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const auto& l : lines) bytes += screen_test::cp(l) + "\r\n";
  return bytes;
}

inline screen_test::Setup with_files(const std::vector<std::string>& suppliers,
                                     const std::vector<std::string>& buyers,
                                     const std::vector<std::string>& links) {
  screen_test::Setup s;
  s.files = {{"kurs1.dat", data_file(suppliers)},
             {"kurs2.dat", data_file(buyers)},
             {"web.dat", data_file(links)}};
  return s;
}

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
