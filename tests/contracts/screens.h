// Shared pieces of the contract screen tests: data files written by hand, the keys that
// reach the batch run and the two searches, and the fixed lines of a contract page.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/screen_run.h"

namespace contracts_test {

using screen_test::data_file;
using screen_test::with_files;

// Plant 3 lies in North, North in the root.
inline const std::vector<std::string>& north_network() {
  static const std::vector<std::string> links = {R"(sup("производитель","North"))",
                                                 R"(sup("North","Plant 3"))"};
  return links;
}

inline const std::string kBatch = "4{Enter}";
inline const std::string kSearchSupplier = "5{Enter}1{Enter}";
inline const std::string kSearchBuyer = "5{Enter}2{Enter}";
// From the interactive submenu: back to the main menu and leave the program. Ends with
// status 0 only when nothing asks to save.
inline const std::string kLeaveFromSearchMenu = "3{Enter}6{Enter}";
inline const std::string kSaveFromSearchMenu = "3{Enter}6{Enter}Д";

// The replies of the demand form (firm, goods, producer, lot, price, term).
inline std::string type_demand(const std::vector<std::string>& replies) {
  std::string keys;
  for (const auto& r : replies) keys += r + "{Enter}";
  return keys;
}

// Table rows of the suppliers most tests use.
inline const std::string kAlphaRow =
    "║1 ║Alpha       ║Sugar              ║Plant 3      ║10      ║500     ║12.5║7 ║";
inline const std::string kGammaRow =
    "║2 ║Gamma       ║Sugar              ║Plant 3      ║10      ║500     ║11  ║3 ║";

inline const std::vector<std::string>& table_header() {
  static const std::vector<std::string> lines = {
      "╔══╦════════════╦═══════════════════╦═════════════╦════════╦════════╦════╦══╗",
      "║  ║            ║                   ║             ║  Мин . ║        ║    ║  ║",
      "║No║   Фирма    ║       Товар       ║Производитель║ партия ║ Кол-во ║Цена║Д ║",
      "╠══╬════════════╬═══════════════════╬═════════════╬════════╬════════╬════╬══╣",
  };
  return lines;
}

inline const std::string kTableBottom =
    "╚══╩════════════╩═══════════════════╩═════════════╩════════╩════════╩════╩══╝";
inline const std::string kKeyPrompt = "                          Нажмите на любую клавишу";

// Whether any screen row shows `text`.
inline bool screen_shows(const screen_test::Run& r, const std::string& text) {
  for (int row = 0; row < 25; ++row) {
    if (r.row(row).find(text) != std::string::npos) return true;
  }
  return false;
}

// A page of the contract display as interior rows from row 1: the heading, the table with
// its rows, and the lines of the most preferable contract ("" for an early-ended page).
inline std::vector<std::string> page(const std::string& firm, const std::vector<std::string>& rows,
                                     const std::string& preferred) {
  std::vector<std::string> lines = {" Для фирмы: " + firm};
  lines.insert(lines.end(), table_header().begin(), table_header().end());
  lines.insert(lines.end(), rows.begin(), rows.end());
  lines.push_back(kTableBottom);
  if (!preferred.empty()) {
    lines.push_back("");
    lines.push_back("Наиболее предпочтительный");
    lines.push_back("контракт с фирмой: " + preferred);
  }
  return lines;
}

// Checks interior rows from row 1 against a page; the rest up to row 21 must be empty
// unless `rest_free` is set.
inline void expect_page(const screen_test::Run& r, const std::vector<std::string>& lines,
                        bool rest_free = false) {
  EXPECT_EQ(screen_test::interior(r, 0), "") << r.dump();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    EXPECT_EQ(screen_test::interior(r, row), lines[i]) << "row " << row << "\n" << r.dump();
  }
  if (rest_free) return;
  for (int row = static_cast<int>(lines.size()) + 1; row < 22; ++row) {
    EXPECT_EQ(screen_test::interior(r, row), "") << "row " << row << "\n" << r.dump();
  }
}

}  // namespace contracts_test
