// The supplier and buyer tables as the operator sees them: the box-drawn header, one
// row per record in store order, values running over into the next column, scrolling
// of long tables, and the way back to the view submenu.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "network/screens.h"
#include "support/screen_run.h"

using screen_test::interior;
using screen_test::run;
using namespace view_test;

namespace {

// Appends `s` as a whole string, because "═" takes several bytes in UTF-8 and the fill constructor
// of std::string repeats only a single char. A count of zero or less gives an empty string.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A rule line of the grid: `left`, runs of "═" of the given widths joined by `cross`, `right`.
std::string rule(const std::vector<int>& widths, const std::string& left, const std::string& cross,
                 const std::string& right) {
  // The last width is followed by `right` in place of `cross`, so n widths take n - 1 crosses. The
  // supplier widths add up to 68 and their 7 crosses bring the line to 75 columns between the
  // corners, the same as the unbroken top line; the buyer widths give 69 + 6 = 75.
  std::string line = left;
  for (std::size_t i = 0; i < widths.size(); ++i) line += repeat("═", widths[i]) + (i + 1 < widths.size() ? cross : right);
  return line;
}

// A record line of the grid with every value inside its column: "║", each value padded to
// its width, "║" between and after.
std::string grid(const std::vector<int>& widths, const std::vector<std::string>& values) {
  // `values` is indexed by the positions of `widths` without a check, so it must hold at least as
  // many entries.
  std::string line = "║";
  for (std::size_t i = 0; i < widths.size(); ++i) {
    std::string v = values[i];
    int glyphs = 0;
    // Counts characters and not bytes: UTF-8 continuation bytes have the form 10xxxxxx and are
    // skipped. Padding by size() would leave Cyrillic values too short on the screen.
    for (unsigned char c : v) glyphs += (c & 0xC0) != 0x80 ? 1 : 0;
    // ADD_FAILURE marks the test failed but lets it go on, so the padding below still needs its
    // max(0, ...): a negative difference cast to size_t would ask for an enormous string. A case
    // whose value runs over must therefore pass the text already cut to what stays visible.
    if (glyphs > widths[i]) ADD_FAILURE() << "wider than its column: " << v;
    line += v + std::string(static_cast<std::size_t>(std::max(0, widths[i] - glyphs)), ' ') + "║";
  }
  return line;
}

// What one table test needs to run against either register: the keys that open the view, the data
// file to fill and the lines expected on the screen.
struct Table {
  const char* name;
  std::string keys;
  std::string file;
  std::string title;
  std::vector<int> widths;
  std::vector<std::string> header;  // the six lines
  std::string closing;
};

const Table& supplier_table() {
  // `w` has to come before `t`, whose initializer builds the rule lines from it. Both are static,
  // so the returned reference, and the pointers the tests take from it, stay valid until the
  // program ends.
  static const std::vector<int> w = {2, 12, 19, 13, 8, 8, 4, 2};
  static const Table t{
      "suppliers",
      kSupplierTable,
      "kurs1.dat",
      "Просмотp базы данных по поставщикам",
      w,
      {"╔" + repeat("═", 75) + "╗",
       "║" + std::string(29, ' ') + "ПОСТАВЩИКИ" + std::string(36, ' ') + "║",
       rule(w, "╠", "╦", "╣"),
       "║  ║            ║                   ║             ║  Мин . ║        ║    ║  ║",
       "║No║   Фирма    ║       Товар       ║Производитель║ партия ║ Кол-во ║Цена║Д ║",
       rule(w, "╠", "╬", "╣")},
      rule(w, "╚", "╩", "╝"),
  };
  return t;
}

const Table& buyer_table() {
  static const std::vector<int> w = {3, 15, 21, 14, 9, 4, 3};
  static const Table t{
      "buyers",
      kBuyerTable,
      "kurs2.dat",
      "Просмотp базы данных по покупателям",
      w,
      {"╔" + repeat("═", 75) + "╗",
       "║" + std::string(31, ' ') + "ПОКУПАТЕЛИ" + std::string(34, ' ') + "║",
       rule(w, "╠", "╦", "╣"),
       "║   ║               ║                     ║              ║Требуемая║    ║   ║",
       "║ No║     Фирма     ║        Товар        ║Производитель ║  партия ║Цена║ Д ║",
       rule(w, "╠", "╬", "╣")},
      rule(w, "╚", "╩", "╝"),
  };
  return t;
}

// Writes a record in the form of the data file. The fixed values are repeated in supplier_row, so
// the two must change together; the firm goes between the quotes as it is, without escaping.
std::string supplier_line(int number, const std::string& firm) {
  return "поставщик(" + std::to_string(number) + ",\"" + firm + "\",\"Sugar\",\"Plant 3\",10,500,12.5,7)";
}
// The number is text here, unlike in supplier_line, because the screen may show less than was
// stored: 123 is expected as "12".
std::string supplier_row(const std::string& number, const std::string& firm) {
  return grid(supplier_table().widths, {number, firm, "Sugar", "Plant 3", "10", "500", "12.5", "7"});
}
// The buyer counterpart of supplier_line, paired with buyer_row in the same way; it has seven
// values, one fewer than a supplier.
std::string buyer_line(int number, const std::string& firm) {
  return "покупатель(" + std::to_string(number) + ",\"" + firm + "\",\"Salt\",\"North\",20,14.5,10)";
}
std::string buyer_row(const std::string& number, const std::string& firm) {
  return grid(buyer_table().widths, {number, firm, "Salt", "North", "20", "14.5", "10"});
}

// Only the file of the table under test gets the lines. The setup is built anew on each call, so
// records do not carry over from one run to the next.
screen_test::Setup with_records(const Table& t, const std::vector<std::string>& lines) {
  auto setup = with_files({}, {}, {});
  setup.files[t.file] = data_file(lines);
  return setup;
}

TEST(Tables, AnEmptyRegisterShowsTheHeaderTheClosingLineAndThePrompt) {
  for (const Table* t : {&supplier_table(), &buyer_table()}) {
    SCOPED_TRACE(t->name);
    auto r = run(t->keys, with_records(*t, {}));
    ASSERT_EQ(r.status, 3) << r.dump();
    EXPECT_NE(r.row(0).find("─" + t->title + "─"), std::string::npos) << r.dump();
    // The header is compared by interior row, which does not count the frame: interior row 0 is
    // screen row 1.
    for (int row = 0; row < 6; ++row) EXPECT_EQ(interior(r, row), t->header[row]) << row << "\n" << r.dump();
    EXPECT_EQ(interior(r, 6), t->closing) << r.dump();
    for (int row = 7; row < 22; ++row) EXPECT_EQ(interior(r, row), "") << row << "\n" << r.dump();
    EXPECT_EQ(interior(r, 22), kPressKey) << r.dump();
    EXPECT_EQ(r.cursor_row, 23);
    // Screen columns count the frame: 1 for the left border, 26 blanks before the prompt and its
    // 24 characters put the cursor at column 51, just after the text.
    EXPECT_EQ(r.cursor_col, 1 + 26 + 24);
    // The frame and its title carry 0x1A and the interior 0x1F. The points are taken from the
    // corner, the top line, the right border and two places inside.
    EXPECT_EQ(r.attr(0, 0), 0x1A);
    EXPECT_EQ(r.attr(0, 30), 0x1A);
    EXPECT_EQ(r.attr(12, 79), 0x1A);
    EXPECT_EQ(r.attr(1, 1), 0x1F);
    EXPECT_EQ(r.attr(15, 40), 0x1F);

    // Any key closes the table; the submenu is current again.
    auto back = run(t->keys + "x", with_records(*t, {}));
    EXPECT_EQ(back.status, 3) << back.dump();
    EXPECT_TRUE(view_menu_shown(back)) << back.dump();
  }
}

// A table takes 6 header lines, its records and a closing line. With 15 records that is 22 lines,
// which just fill rows 0-21; the sixteenth pushes the first header line out. The counts lie on
// both sides of this limit, with 1 and 40 far from it.
TEST(Tables, FromSixteenRecordsOnTheTableScrollsAndTheClosingLineStaysOnRow21) {
  struct Source {
    const Table* table;
    // Function pointers let one loop body build the stored lines and the expected rows for both
    // tables.
    std::string (*line)(int, const std::string&);
    std::string (*row)(const std::string&, const std::string&);
  };
  for (const Source& s : {Source{&supplier_table(), supplier_line, supplier_row},
                          Source{&buyer_table(), buyer_line, buyer_row}}) {
    for (int count : {1, 15, 16, 17, 40}) {
      SCOPED_TRACE(std::string(s.table->name) + ", " + std::to_string(count) + " records");
      std::vector<std::string> lines, expected = s.table->header;
      for (int i = 1; i <= count; ++i) {
        lines.push_back(s.line(i, "Firm " + std::to_string(i)));
        expected.push_back(s.row(std::to_string(i), "Firm " + std::to_string(i)));
      }
      expected.push_back(s.table->closing);
      auto r = run(s.table->keys, with_records(*s.table, lines));
      ASSERT_EQ(r.status, 3) << r.dump();
      // The last 22 lines written stay on rows 0-21, or all of them when fewer.
      const int first = count <= 15 ? 0 : count - 15;
      for (int row = 0; row < 22; ++row) {
        const int line = first + row;
        // A short table leaves rows below its closing line, and these must be blank.
        const std::string want = line < static_cast<int>(expected.size()) ? expected[line] : "";
        EXPECT_EQ(interior(r, row), want) << "row " << row << "\n" << r.dump();
      }
      EXPECT_EQ(interior(r, 22), kPressKey) << r.dump();
    }
  }
}

// Values are not cut to their columns: a long one is written on to its end, and the separators and
// values that follow cover parts of it. What they do not cover stays visible.
TEST(Tables, ValuesRunOverIntoTheNextColumnAndBordersAreWrittenLast) {
  const auto& w = supplier_table().widths;
  struct Case {
    const char* name;
    std::string line;
    std::string row;  // interior row 6
  };
  // In the case of the 20-letter firm, A to L fill columns 4-15, the separator at 16 covers M,
  // "Sugar" covers N to R, and S and T remain behind it. For the price 123.456, "123." fits, the
  // separator covers the 4, the term 7 covers the 5, and the 6 is left after it as "76".
  const std::vector<Case> cases = {
      {"a plain row", supplier_line(7, "Alpha"), supplier_row("7", "Alpha")},
      {"a number of three characters loses its third to the separator", supplier_line(123, "Alpha"),
       supplier_row("12", "Alpha")},
      {"a negative number", supplier_line(-5, "Alpha"), supplier_row("-5", "Alpha")},
      {"a firm of 20 characters shows its last two after the goods",
       R"(поставщик(7,"ABCDEFGHIJKLMNOPQRST","Sugar","Plant 3",10,500,12.5,7))",
       grid(w, {"7", "ABCDEFGHIJKL", "SugarST", "Plant 3", "10", "500", "12.5", "7"})},
      {"a term of 100 loses its last digit to the right border",
       R"(поставщик(7,"Alpha","Sugar","Plant 3",10,500,12.5,100))",
       grid(w, {"7", "Alpha", "Sugar", "Plant 3", "10", "500", "12.5", "10"})},
      {"a long price runs on under the next separator and value",
       R"(поставщик(7,"Alpha","Sugar","Plant 3",10,500,123.456,7))",
       grid(w, {"7", "Alpha", "Sugar", "Plant 3", "10", "500", "123.", "76"})},
      {"a long producer shows through the lot column",
       R"(поставщик(7,"Alpha","Sugar","Nizhny Novgorod Plant",1,500,12.5,7))",
       grid(w, {"7", "Alpha", "Sugar", "Nizhny Novgor", "1 Plant", "500", "12.5", "7"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run(kSupplierTable, with_records(supplier_table(), {c.line}));
    ASSERT_EQ(r.status, 3) << r.dump();
    EXPECT_EQ(interior(r, 6), c.row) << r.dump();
    // The closing line directly below shows that the overrun did not cost the record a second row.
    EXPECT_EQ(interior(r, 7), supplier_table().closing) << r.dump();
  }
}

// The four digits of the term take columns 74-77, and 77 is the last of the interior, so the
// cursor moves to the next row. The borders are still placed on the record's own row, and the
// newline is written from there.
TEST(Tables, ATermReachingTheLastColumnWrapsButItsRowKeepsItsBorders) {
  const auto& w = supplier_table().widths;
  auto r = run(kSupplierTable, with_records(supplier_table(),
                                            {R"(поставщик(7,"Alpha","Sugar","Plant 3",10,500,12.5,1000))",
                                             supplier_line(8, "Beta")}));
  ASSERT_EQ(r.status, 3) << r.dump();
  // The closing newline of the record blanks column 77, where the last digit went.
  EXPECT_EQ(interior(r, 6), grid(w, {"7", "Alpha", "Sugar", "Plant 3", "10", "500", "12.5", "10"})) << r.dump();
  // Screen row 7, column 78 is interior row 6, column 77. It is read on its own because interior()
  // gives rows without their trailing blanks, so the comparison above could not tell a blank there
  // from a missing column.
  EXPECT_EQ(r.text(7, 78, 1), " ") << r.dump();
  // The next record follows without an empty row between, although the term had wrapped.
  EXPECT_EQ(interior(r, 7), supplier_row("8", "Beta")) << r.dump();
  EXPECT_EQ(interior(r, 8), supplier_table().closing) << r.dump();
}

TEST(Tables, ATermReachingTheLastColumnOnTheBottomRowLeavesItsBordersOnTheLineBelow) {
  // Sixteen records fill rows 6-21; the seventeenth stands on row 22, where its wrap scrolls.
  std::vector<std::string> lines;
  for (int i = 1; i <= 16; ++i) lines.push_back(supplier_line(i, "Firm " + std::to_string(i)));
  lines.push_back(R"(поставщик(17,"Alpha","Sugar","Plant 3",10,500,12.5,1000))");
  auto r = run(kSupplierTable, with_records(supplier_table(), lines));
  ASSERT_EQ(r.status, 3) << r.dump();
  const auto& header = supplier_table().header;
  // The table comes to 25 lines: 6 of header, 16 records, two for the seventeenth and the closing
  // one. Three have scrolled away, so the fourth header line is on top and record 1 is on row 3.
  EXPECT_EQ(interior(r, 0), header[3]) << r.dump();
  EXPECT_EQ(interior(r, 2), header[5]) << r.dump();
  EXPECT_EQ(interior(r, 3), supplier_row("1", "Firm 1")) << r.dump();
  EXPECT_EQ(interior(r, 18), supplier_row("16", "Firm 16")) << r.dump();
  // The separators before the term were written ahead of the scroll and moved up with the row. The
  // left and right borders come after it, so column 0 stays blank, and the last zero is kept
  // because the newline blanks the row below instead.
  EXPECT_EQ(interior(r, 19), " 17║Alpha       ║Sugar              ║Plant 3      ║10      ║500     ║12.5║1000")
      << r.dump();
  EXPECT_EQ(interior(r, 20), "║" + std::string(75, ' ') + "║") << r.dump();
  EXPECT_EQ(interior(r, 21), supplier_table().closing) << r.dump();
  EXPECT_EQ(interior(r, 22), kPressKey) << r.dump();
}

TEST(Tables, BuyerRowsShowThreeDigitNumbersAndKeepStoreOrder) {
  // Numbers are shown as stored: repeated, unsorted, and in the buyer table all three digits.
  auto r = run(kBuyerTable, with_records(buyer_table(), {buyer_line(123, "Beta"), buyer_line(5, "Gamma"),
                                                         buyer_line(5, "Alpha"), buyer_line(-32768, "Delta")}));
  ASSERT_EQ(r.status, 3) << r.dump();
  EXPECT_EQ(interior(r, 6), buyer_row("123", "Beta")) << r.dump();
  EXPECT_EQ(interior(r, 7), buyer_row("5", "Gamma")) << r.dump();
  EXPECT_EQ(interior(r, 8), buyer_row("5", "Alpha")) << r.dump();
  // Of "-32768" the first three characters fit; the separator covers the 7, and the firm covers
  // the 6 and the 8. A firm of one letter would leave the 8 visible.
  EXPECT_EQ(interior(r, 9), buyer_row("-32", "Delta")) << r.dump();
  EXPECT_EQ(interior(r, 10), buyer_table().closing) << r.dump();

  // A price of five characters loses its last one to the term's separator.
  auto p = run(kBuyerTable, with_records(buyer_table(), {R"(покупатель(2,"Beta","Salt","North",20,14.25,10))"}));
  EXPECT_EQ(interior(p, 6), grid(buyer_table().widths, {"2", "Beta", "Salt", "North", "20", "14.2", "10"})) << p.dump();

  // The supplier table is held to the same order: two records with number 5 both appear, Gamma
  // first as stored.
  auto s = run(kSupplierTable, with_records(supplier_table(), {supplier_line(5, "Gamma"), supplier_line(5, "Alpha")}));
  EXPECT_EQ(interior(s, 6), supplier_row("5", "Gamma")) << s.dump();
  EXPECT_EQ(interior(s, 7), supplier_row("5", "Alpha")) << s.dump();
}

}  // namespace
