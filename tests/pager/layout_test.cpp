// The pager against a model of the writing: random supplier tables with values that wrap,
// overwrite and hold tabs and line breaks, written by the rules of a window's interior
// into a terminal of 23 by 78 cells that keeps every row scrolling out of its top. The
// layout must give exactly those lines, the same last screen as writing the table into a
// window of the console, and the slices the browsing keys and the find ask for.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "console/backend.h"
#include "console/console.h"
#include "console/internal.h"
#include "network/tables.h"
#include "pager/pager.h"
#include "store/store.h"
#include "text/cp866.h"
#include "text/numbers.h"

namespace {

using store::Supplier;
using text::literals::operator""_cp;

constexpr int kRows = 23, kCols = 78;

// The write rules, written out again: a character at the cursor, the cursor past the last
// column to the start of the next row, the bottom row scrolling the rows up; a newline
// blanks to the edge; CR is dropped, a tab blanks to the next multiple of eight.
struct Terminal {
  std::vector<std::string> grid = std::vector<std::string>(kRows, std::string(kCols, ' '));
  std::vector<std::string> scrollback;
  int row = 0, col = 0;

  void next_row() {
    col = 0;
    if (row < kRows - 1) {
      ++row;
      return;
    }
    scrollback.push_back(grid.front());
    grid.erase(grid.begin());
    grid.emplace_back(kCols, ' ');
  }
  void advance() {
    if (++col == kCols) next_row();
  }
  void newline() {
    for (int c = col; c < kCols; ++c) grid[row][c] = ' ';
    next_row();
  }
  void put(char ch) {
    if (ch == '\r') return;
    if (ch == '\n') return newline();
    if (ch == '\t') {
      do {
        grid[row][col] = ' ';
        advance();
      } while (col % 8 != 0);
      return;
    }
    grid[row][col] = ch;
    advance();
  }
  void write(const std::string& s) {
    for (char ch : s) put(ch);
  }
  void at(int r, int c) {
    row = r;
    col = c;
  }
};

const std::vector<std::string>& header() {
  static const std::vector<std::string> lines = {
      "╔═══════════════════════════════════════════════════════════════════════════╗"_cp,
      "║                             ПОСТАВЩИКИ                                    ║"_cp,
      "╠══╦════════════╦═══════════════════╦═════════════╦════════╦════════╦════╦══╣"_cp,
      "║  ║            ║                   ║             ║  Мин . ║        ║    ║  ║"_cp,
      "║No║   Фирма    ║       Товар       ║Производитель║ партия ║ Кол-во ║Цена║Д ║"_cp,
      "╠══╬════════════╬═══════════════════╬═════════════╬════════╬════════╬════╬══╣"_cp,
  };
  return lines;
}
const std::string kClosing =
    "╚══╩════════════╩═══════════════════╩═════════════╩════════╩════════╩════╩══╝"_cp;
const std::string kPrompt = "Нажмите на любую клавишу"_cp;
const std::string kBar = "║"_cp;

// The supplier table written into the model terminal; the line each record starts on.
struct Written {
  std::vector<std::string> lines;  // the scroll-back, then rows 0 to 21
  std::string bottom;              // row 22
  int cursor_row, cursor_col;
  std::vector<std::size_t> starts;
};

Written write_table(const std::vector<Supplier>& records) {
  Terminal t;
  for (const std::string& line : header()) {
    t.write(line);
    t.newline();
  }
  Written w;
  for (const Supplier& s : records) {
    const int r = t.row;
    w.starts.push_back(t.scrollback.size() + static_cast<std::size_t>(r));
    t.at(r, 1);
    t.write(text::format_integer(s.number));
    const std::pair<int, std::string> columns[] = {
        {3, s.firm},
        {16, std::string(s.goods)},
        {36, std::string(s.producer)},
        {50, text::format_integer(s.min_lot)},
        {59, text::format_integer(s.quantity)},
        {68, text::format_real(s.price)},
        {73, text::format_integer(s.term)}};
    for (const auto& [bar, value] : columns) {
      t.at(r, bar);
      t.write(kBar);
      t.write(value);
    }
    t.at(r, 0);
    t.write(kBar);
    t.at(r, 76);
    t.write(kBar);
    t.newline();
  }
  t.write(kClosing);
  t.newline();
  t.at(kRows - 1, 26);
  t.write(kPrompt);
  w.lines = t.scrollback;
  w.lines.insert(w.lines.end(), t.grid.begin(), t.grid.end() - 1);
  w.bottom = t.grid.back();
  w.cursor_row = t.row;
  w.cursor_col = t.col;
  return w;
}

// Random values: mostly short, some long enough to wrap once or several times, a few with a
// tab, a line break or a CR, numbers and prices whose texts reach past their columns.
struct RandomTable {
  std::mt19937 rng;
  explicit RandomTable(unsigned seed) : rng(seed) {}

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

  std::string text() {
    static const std::string letters = "абвгдеёжАБВГДЕЁЖabcXYZ 0123456789"_cp;
    int length = pick(10) < 8 ? pick(14) : pick(200);
    std::string s;
    for (int i = 0; i < length; ++i) {
      int roll = pick(100);
      if (roll == 0) s += '\t';
      else if (roll == 1) s += '\n';
      else if (roll == 2) s += '\r';
      else s += letters[static_cast<std::size_t>(pick(static_cast<int>(letters.size())))];
    }
    return s;
  }
  std::int16_t integer() {
    static const std::int16_t usual[] = {0, 1, 7, 10, 99, 100, 123, 1000, -1, -100, 32767, -32768};
    if (pick(3) == 0) return static_cast<std::int16_t>(pick(65536) - 32768);
    return usual[pick(static_cast<int>(std::size(usual)))];
  }
  double price() {
    static const double usual[] = {0.0, 52.5, 3.25, 1e10, 123456.789, -0.5, 1e-11, 12345678.0};
    return usual[pick(static_cast<int>(std::size(usual)))];
  }
  std::vector<Supplier> table() {
    const int n = pick(10) == 0 ? 150 + pick(300) : pick(60);
    std::vector<Supplier> records;
    for (int i = 0; i < n; ++i) {
      records.push_back(Supplier{integer(), text(), store::SharedText(text()),
                                 store::SharedText(text()), integer(), integer(), price(),
                                 integer()});
    }
    return records;
  }
};

pager::Writing table_writing(const std::vector<Supplier>& records) {
  pager::Writing w;
  w.head = [](console::OffscreenWindow& o) {
    for (const std::string& line : header()) {
      o.write_text(line);
      o.write_newline();
    }
  };
  w.items = records.size();
  w.write_item = [&records](std::size_t i, console::OffscreenWindow& o) {
    network::write_supplier_row(o, records[i]);
  };
  w.count_item = [&records](std::size_t i) { return network::count_supplier_row(records[i]); };
  w.tail = [](console::OffscreenWindow& o) {
    o.write_text(kClosing);
    o.write_newline();
    o.set_cursor(o.rows() - 1, 26);
    o.write_text(kPrompt);
  };
  return w;
}

void open_table_window() {
  console::open_window(16, 0x1F, 0x1A, "Просмотp базы данных по поставщикам"_cp, 0, 0, 25, 80);
}

std::string interior_row(const console::ScreenImage& cells, int row) {
  std::string s;
  for (int c = 1; c <= kCols; ++c) s += static_cast<char>(cells[static_cast<std::size_t>((row + 1) * 80 + c)].ch);
  return s;
}

// Keeps the screen at every key wait and answers with the keys given.
class KeyFeeder : public console::Backend {
 public:
  std::deque<console::Key> keys;
  std::vector<console::ScreenImage> screens;
  std::vector<int> tones;
  console::Key wait_key(const console::ScreenView& view) override {
    screens.push_back(view.cells);
    if (keys.empty()) return {'x', false};
    const console::Key k = keys.front();
    keys.pop_front();
    return k;
  }
  std::optional<console::Key> poll_key() override { return std::nullopt; }
  void tone(const console::ScreenView&, int, int frequency, int) override { tones.push_back(frequency); }
  void finish(const console::ScreenView&, int) override {}
};

void expect_written(const pager::Layout& layout, const Written& expected, std::size_t records,
                    const std::string& trace) {
  ASSERT_EQ(layout.line_count(), expected.lines.size()) << trace;
  for (std::size_t i = 0; i < expected.lines.size(); ++i) {
    ASSERT_EQ(layout.line(i), expected.lines[i]) << trace << ", line " << i;
  }
  EXPECT_EQ(layout.bottom_row(), expected.bottom) << trace;
  EXPECT_EQ(layout.cursor().row, expected.cursor_row) << trace;
  EXPECT_EQ(layout.cursor().col, expected.cursor_col) << trace;
  for (std::size_t k = 0; k < records; ++k) {
    ASSERT_EQ(layout.first_line_of(k), expected.starts[k]) << trace << ", record " << k;
    ASSERT_EQ(layout.item_at(expected.starts[k]), k) << trace << ", record " << k;
  }
  // Every line belongs to the last record that starts on it or before it.
  std::optional<std::size_t> item;
  for (std::size_t i = 0; i < expected.lines.size(); ++i) {
    while (item.value_or(0) + (item ? 1 : 0) < records && expected.starts[item ? *item + 1 : 0] <= i) {
      item = item ? *item + 1 : 0;
    }
    ASSERT_EQ(layout.item_at(i), item) << trace << ", line " << i;
  }
}

TEST(Layout, GivesTheLinesOfTheWritingAndItsLastScreen) {
  // Laid out away from the screen on a blank window, as the one the table opens, each
  // table in place of the one before.
  std::optional<pager::Layout> again;
  for (unsigned seed = 1; seed <= 120; ++seed) {
    RandomTable random(seed);
    const std::vector<Supplier> records = random.table();
    const Written expected = write_table(records);

    console::reset_console();
    open_table_window();
    const pager::Layout layout(table_writing(records));
    expect_written(layout, expected, records.size(), "seed " + std::to_string(seed));
    if (!again) {
      again.emplace(table_writing(records), console::OffscreenWindow(kRows, kCols));
    } else {
      again->lay_out_again(table_writing(records), console::OffscreenWindow(kRows, kCols));
    }
    expect_written(*again, expected, records.size(), "seed " + std::to_string(seed) + ", laid out again");

    // The last screen is the one writing the table into a window of the console leaves.
    layout.show_last_screen();
    const console::ScreenImage laid_out = console::current_view().cells;
    const console::Position laid_cursor = console::get_cursor();
    again->show_last_screen();
    EXPECT_TRUE(console::current_view().cells == laid_out) << "seed " << seed << ", laid out again";
    console::remove_window();
    open_table_window();
    for (const std::string& line : header()) {
      console::write_text(line);
      console::write_newline();
    }
    for (const Supplier& s : records) {
      const int r = console::get_cursor().row;
      console::set_cursor(r, 1);
      console::write_integer(s.number);
      auto bar = [&](int col) {
        console::set_cursor(r, col);
        console::write_text(kBar);
      };
      bar(3), console::write_text(s.firm);
      bar(16), console::write_text(s.goods);
      bar(36), console::write_text(s.producer);
      bar(50), console::write_integer(s.min_lot);
      bar(59), console::write_integer(s.quantity);
      bar(68), console::write_real(s.price);
      bar(73), console::write_integer(s.term);
      bar(0), bar(76), console::write_newline();
    }
    console::write_text(kClosing);
    console::write_newline();
    console::set_cursor(22, 26);
    console::write_text(kPrompt);
    EXPECT_TRUE(console::current_view().cells == laid_out) << "seed " << seed;
    EXPECT_EQ(console::get_cursor().row, laid_cursor.row);
    EXPECT_EQ(console::get_cursor().col, laid_cursor.col);
  }
}

// Folding written out again for the model: Russian and Latin capitals to small letters,
// Ё and ё to е.
std::string fold(std::string s) {
  for (char& c : s) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
    else if (b >= 0x80 && b <= 0x8F) b = static_cast<unsigned char>(b + 0x20);
    else if (b >= 0x90 && b <= 0x9F) b = static_cast<unsigned char>(b + 0x50);
    if (b == 0xF0 || b == 0xF1) b = 0xA5;
    c = static_cast<char>(b);
  }
  return s;
}

bool model_holds(const Supplier& s, const std::string& folded_needle) {
  for (const std::string& v :
       {text::format_integer(s.number), s.firm, std::string(s.goods), std::string(s.producer),
        text::format_integer(s.min_lot), text::format_integer(s.quantity),
        text::format_real(s.price), text::format_integer(s.term)}) {
    if (fold(v).find(folded_needle) != std::string::npos) return true;
  }
  return false;
}

// Writes е for ё and ё for е, in either case: a text as it may be typed.
std::string swap_yo(std::string s) {
  for (char& c : s) {
    switch (static_cast<unsigned char>(c)) {
      case 0xA5: c = static_cast<char>(0xF1); break;
      case 0xF1: c = static_cast<char>(0xA5); break;
      case 0x85: c = static_cast<char>(0xF0); break;
      case 0xF0: c = static_cast<char>(0x85); break;
      default: break;
    }
  }
  return s;
}

// Random browsing keys and finds on random tables: after every key the window shows the
// model's slice of lines, the prompt row the position, and a find marks its record's line.
// The model of a find is a plain scan of the records: a new text from the record after the
// first one in view (from the first record while the lines above it are in view), a
// repeated one (an empty entry) from the record after the one it found last in this view,
// round past the last record.
TEST(Layout, BrowsingKeysShowTheModelSlice) {
  enum { up = 72, down = 80, page_up = 73, page_down = 81, home = 71, end = 79, f7 = 65, shift_f7 = 90, alt_f7 = 110 };
  const int moves[] = {up, down, page_up, page_down, home, end, f7, f7, shift_f7, alt_f7};
  const std::size_t shown = kRows - 1;
  int finds = 0, wrapped = 0, repeats = 0, repeats_off_top = 0, from_first = 0;
  // The text of the last find, folded: it stays from view to view, as the program's does.
  std::string last_text;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    RandomTable random(1000 + seed);
    const std::vector<Supplier> records = random.table();
    const Written expected = write_table(records);
    const std::size_t count = expected.lines.size();
    const std::size_t last_top = count > shown ? count - shown : 0;

    console::reset_console();
    auto feeder = std::make_unique<KeyFeeder>();
    KeyFeeder* keys = feeder.get();
    console::install_backend(std::move(feeder));
    open_table_window();
    const pager::Layout layout(table_writing(records));
    layout.show_last_screen();

    struct Step {
      std::size_t top;
      std::optional<std::size_t> mark;
      bool not_found;
    };
    std::vector<Step> model;
    std::size_t top = last_top;
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t found_record = kNone;  // what the last find of this view found
    for (int i = 0; i < 40; ++i) {
      int key = moves[random.pick(static_cast<int>(std::size(moves)))];
      // (Shift-F7 and Alt-F7 without a text yet would ask for one, as F7 does.)
      if ((key == shift_f7 || key == alt_f7) && last_text.empty()) key = down;
      keys->keys.push_back({static_cast<std::uint8_t>(key), true});
      Step step{top, std::nullopt, false};
      switch (key) {
        case up: top = top > 0 ? top - 1 : 0; break;
        case down: top = std::min(top + 1, last_top); break;
        case page_up: top = top > shown ? top - shown : 0; break;
        case page_down: top = std::min(top + shown, last_top); break;
        case home: top = 0; break;
        case end: top = last_top; break;
        case shift_f7:
        case alt_f7: {
          // The last text again without asking: on after the record found last, or back
          // before it; with none found in this view, forward as a new find starts, back
          // from the first record whose first line is in view.
          const bool back = key == alt_f7;
          const std::size_t n = records.size();
          std::optional<std::size_t> from;
          if (found_record != kNone) {
            from = found_record;
          } else if (n > 0 && expected.starts[0] <= top) {
            std::size_t first = 0;
            while (first + 1 < n && expected.starts[first + 1] <= top) ++first;
            if (back && expected.starts[first] < top && first + 1 < n) ++first;
            from = first;
          } else if (back && n > 0) {
            from = 0;
          }
          std::optional<std::size_t> found;
          for (std::size_t s = 0; s < n && !found; ++s) {
            const std::size_t k = back ? (from ? *from + n - 1 - s : n - 1 - s) % n : (from ? *from + 1 + s : s) % n;
            if (model_holds(records[k], last_text)) found = k;
          }
          if (found) {
            ++finds;
            found_record = *found;
            top = std::min(expected.starts[*found], last_top);
            step.mark = expected.starts[*found];
          } else {
            step.not_found = true;
          }
          break;
        }
        case f7: {
          // The last text again (an empty entry), a piece of some record's firm with its
          // case changed and е and ё written the other way now and then, or a text no
          // record has.
          const bool repeated = !last_text.empty() && random.pick(3) == 0;
          if (!repeated) {
            std::string needle = "нет такого"_cp;
            if (!records.empty() && random.pick(4) != 0) {
              const std::string& firm = records[static_cast<std::size_t>(random.pick(static_cast<int>(records.size())))].firm;
              const std::size_t from = firm.empty() ? 0 : static_cast<std::size_t>(random.pick(static_cast<int>(firm.size())));
              needle = firm.substr(from, 3);
              if (needle.find_first_of("\t\n\r") != std::string::npos || needle.empty() || needle[0] == ' ') needle = "нет такого"_cp;
              if (random.pick(3) == 0) needle = swap_yo(needle);
            }
            for (char c : needle) {
              keys->keys.push_back({static_cast<std::uint8_t>(c), false});
            }
            last_text = fold(needle);
            found_record = kNone;
          }
          keys->keys.push_back({13, false});
          // Where the scan starts, inclusive.
          std::size_t start = 0;
          if (found_record != kNone) {
            start = found_record + 1;
            ++repeats;
            if (expected.starts[found_record] != top) ++repeats_off_top;
          } else if (!records.empty() && expected.starts[0] <= top) {
            std::size_t first = 0;
            while (first + 1 < records.size() && expected.starts[first + 1] <= top) ++first;
            start = first + 1;
          } else {
            ++from_first;
          }
          std::optional<std::size_t> found;
          for (std::size_t s = 0; s < records.size() && !found; ++s) {
            const std::size_t k = (start + s) % records.size();
            if (model_holds(records[k], last_text)) found = k;
          }
          if (found) {
            ++finds;
            const std::size_t line = expected.starts[*found];
            if (line <= top) ++wrapped;
            found_record = *found;
            top = std::min(line, last_top);
            step.mark = line;
          } else {
            step.not_found = true;
          }
          break;
        }
      }
      step.top = top;
      model.push_back(step);
    }
    keys->keys.push_back({'q', false});
    network::RecordFind record_find;
    ASSERT_EQ(pager::browse(layout, pager::Find{[&](std::size_t k, std::string_view n) {
                                                  return record_find.holds(records[k], n);
                                                }, {}}),
              pager::BrowseEnd::key);

    // The screens of the key waits: the first before any key; then, for each key, the one
    // after it (a find's prompt has key waits of its own, which are skipped).
    std::size_t screen = 1;
    for (std::size_t i = 0; i < model.size(); ++i) {
      const Step& step = model[i];
      while (screen < keys->screens.size() &&
             interior_row(keys->screens[screen], kRows - 1).rfind("Найти: "_cp, 0) == 0) {
        ++screen;
      }
      ASSERT_LT(screen, keys->screens.size()) << "seed " << seed << ", key " << i;
      const console::ScreenImage& cells = keys->screens[screen++];
      for (std::size_t r = 0; r < shown; ++r) {
        const std::size_t line = step.top + r;
        ASSERT_EQ(interior_row(cells, static_cast<int>(r)), line < count ? expected.lines[line] : std::string(kCols, ' '))
            << "seed " << seed << ", key " << i << ", row " << r;
        const std::uint8_t attr = cells[static_cast<std::size_t>((r + 1) * 80 + 1)].attr;
        EXPECT_EQ(attr, step.mark == line ? 0x71 : 0x1F) << "seed " << seed << ", key " << i << ", row " << r;
      }
      const std::string prompt_row = interior_row(cells, kRows - 1);
      const std::string where = std::to_string(step.top + 1) + "-" +
                                std::to_string(std::min(step.top + shown, count));
      EXPECT_NE(prompt_row.find(where), std::string::npos) << "seed " << seed << ", key " << i;
      EXPECT_EQ(prompt_row.substr(26, kPrompt.size()), kPrompt);
      EXPECT_EQ(prompt_row.find("Не найдено"_cp) == 1, step.not_found) << "seed " << seed << ", key " << i;
    }
    const auto misses = static_cast<std::size_t>(std::count_if(model.begin(), model.end(), [](const Step& s) { return s.not_found; }));
    EXPECT_EQ(std::count(keys->tones.begin(), keys->tones.end(), 294), static_cast<long>(misses));
    console::remove_window();
  }
  console::reset_console();
  // The random runs find records after the view and round past the end, repeat finds from
  // records that are not at the top, and find from the first record.
  EXPECT_GT(finds, 0);
  EXPECT_GT(wrapped, 0);
  EXPECT_GT(repeats, 0);
  EXPECT_GT(repeats_off_top, 0);
  EXPECT_GT(from_first, 0);
}

// F10 ends the browsing, whatever was browsed before, and is taken whole: the next read
// gets the key after it. Any other extended key that does not browse leaves its scan code.
TEST(Layout, F10EndsTheBrowsingAndIsTakenWhole) {
  enum { home = 71, page_down = 81, f1 = 59, f7 = 65, f10 = 68 };
  RandomTable random(77);
  std::vector<Supplier> records;
  while (records.size() < 40) records = random.table();
  struct Case {
    std::vector<console::Key> keys;
    pager::BrowseEnd end;
    std::uint8_t next;  // what the next read gets
  };
  const std::vector<Case> cases = {
      {{{f10, true}, {'z', false}}, pager::BrowseEnd::quit, 'z'},
      {{{home, true}, {page_down, true}, {f10, true}, {'z', false}}, pager::BrowseEnd::quit, 'z'},
      {{{f7, true}, {27, false}, {f10, true}, {'z', false}}, pager::BrowseEnd::quit, 'z'},
      {{{home, true}, {f1, true}, {'z', false}}, pager::BrowseEnd::key, f1},
      {{{'D', false}, {'z', false}}, pager::BrowseEnd::key, 'z'},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    console::reset_console();
    auto feeder = std::make_unique<KeyFeeder>();
    feeder->keys.assign(cases[i].keys.begin(), cases[i].keys.end());
    console::install_backend(std::move(feeder));
    open_table_window();
    const pager::Layout layout(table_writing(records));
    layout.show_last_screen();
    EXPECT_EQ(pager::browse(layout), cases[i].end) << "case " << i;
    EXPECT_EQ(console::read_key(), cases[i].next) << "case " << i;
    console::remove_window();
  }
  console::reset_console();
}

// A layout told its tall items instead of counting each item is the layout that counts:
// the lines, where each item starts, and which item each line belongs to.
TEST(Layout, TallItemsToldLayOutAsCounting) {
  RandomTable random(31);
  for (int round = 0; round < 30; ++round) {
    const std::vector<Supplier> records = random.table();
    console::reset_console();
    console::install_backend(std::make_unique<KeyFeeder>());
    open_table_window();
    const pager::Layout counted(table_writing(records));
    pager::Writing told = table_writing(records);
    told.count_item = {};
    told.tall_items = [&counted] { return counted.tall_items(); };
    const pager::Layout layout(std::move(told));
    ASSERT_EQ(layout.line_count(), counted.line_count()) << round;
    for (std::size_t i = 0; i < counted.line_count(); ++i) {
      ASSERT_EQ(layout.line(i), counted.line(i)) << round << ", line " << i;
      ASSERT_EQ(layout.item_at(i), counted.item_at(i)) << round << ", line " << i;
    }
    for (std::size_t k = 0; k < records.size(); ++k) ASSERT_EQ(layout.first_line_of(k), counted.first_line_of(k)) << round;
    console::remove_window();
  }
  console::reset_console();
}

// Shift-F7 finds the last text again, past the view too where the view looks past it;
// Alt-F7 finds back within the view alone: what lies past it comes after it.
TEST(Layout, FindingBackNeverLooksPastTheView) {
  enum { f7 = 65, shift_f7 = 90, alt_f7 = 110 };
  RandomTable random(5);
  std::vector<Supplier> records;
  while (records.size() < 30) records = random.table();
  console::reset_console();
  auto feeder = std::make_unique<KeyFeeder>();
  KeyFeeder* keys = feeder.get();
  feeder->keys = {{f7, true}, {'#', false}, {'~', false}, {13, false}, {alt_f7, true}, {alt_f7, true},
                  {shift_f7, true}};
  console::install_backend(std::move(feeder));
  open_table_window();
  const pager::Layout layout(table_writing(records));
  layout.show_last_screen();
  int beyond = 0;
  pager::Find find{[](std::size_t, std::string_view) { return false; },
                   [&beyond](std::string_view needle) { return needle == "#~" && ++beyond == 2; }};
  EXPECT_EQ(pager::browse(layout, find), pager::BrowseEnd::found_beyond);
  EXPECT_EQ(beyond, 2);
  EXPECT_EQ(std::count(keys->tones.begin(), keys->tones.end(), 294), 3);  // F7 and the two Alt-F7
  console::remove_window();
  console::reset_console();
}

}  // namespace
