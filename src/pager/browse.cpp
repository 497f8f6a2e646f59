// The key wait of a laid-out view: moving through its lines, the position on the prompt
// row, and the find.

#include <algorithm>
#include <string>

#include "console/console.h"
#include "pager/pager.h"
#include "text/cp866.h"

using namespace text::literals;

namespace pager {
namespace {

namespace scan {
constexpr std::uint8_t f7 = 65, f10 = 68, home = 71, up = 72, page_up = 73, end = 79, down = 80,
                       page_down = 81;
}

// The marked line of a find: the window's colours the other way round (no blink).
std::uint8_t inverse(std::uint8_t attr) {
  return static_cast<std::uint8_t>(((attr & 0x07) << 4) | ((attr >> 4) & 0x07));
}

// "строки 120-141 из 100000" at the right end of the prompt row, shorter where that would
// reach the prompt.
std::string position_text(std::size_t first, std::size_t last, std::size_t count, int room) {
  std::string range = std::to_string(first) + "-" + std::to_string(last);
  std::string text = "строки "_cp + range + " из "_cp + std::to_string(count);
  if (static_cast<int>(text.size()) > room) text = range + "/" + std::to_string(count);
  return text;
}

void place(std::string& row, std::size_t col, const std::string& text) {
  if (col >= row.size()) return;
  row.replace(col, std::min(text.size(), row.size() - col), text, 0,
              std::min(text.size(), row.size() - col));
}

// The prompt row keeps the prompt; the position and the notice go where it leaves room.
constexpr int kPromptEnd = 50;
// Left of the prompt, the keys that do something new here; a notice takes their place.
constexpr int kPromptStart = 26;

const std::string& not_found_text() {
  static const std::string text = "Не найдено"_cp + std::string(9, ' ');  // over the keys
  return text;
}

struct View {
  const Layout& layout;
  std::size_t shown;  // rows of lines above the prompt row
  std::size_t top = 0;
  std::optional<std::size_t> mark;
  // The item the last find of this view found, where a repeated find goes on from.
  std::optional<std::size_t> found;
  bool not_found = false;

  std::size_t last_top() const {
    const std::size_t count = layout.line_count();
    return count > shown ? count - shown : 0;
  }

  void draw() const {
    const std::uint8_t attr = console::text_attribute();
    const std::size_t count = layout.line_count();
    for (std::size_t r = 0; r < shown; ++r) {
      const std::size_t i = top + r;
      console::put_row(static_cast<int>(r), i < count ? layout.line(i) : std::string_view(),
                       mark == i ? inverse(attr) : attr);
    }
    std::string prompt_row = layout.bottom_row();
    const int room = layout.cols() - kPromptEnd - 1;
    const std::string where =
        position_text(top + 1, std::min(top + shown, count), count, room);
    place(prompt_row, prompt_row.size() - std::min(prompt_row.size(), where.size()), where);
    static const std::string keys = "F7 поиск  F10 выход"_cp;
    const std::string& notice = not_found ? not_found_text() : keys;
    if (static_cast<int>(notice.size()) < kPromptStart) place(prompt_row, 1, notice);
    console::put_row(static_cast<int>(shown), prompt_row, attr);
  }
};

struct FindText {
  std::string needle;  // folded
  bool repeated;       // an empty entry: the last text again
};

// The prompt of F7 in a window of one row over the prompt row, read with the line editor.
// The last text stays from view to view.
std::optional<FindText> read_find_text(const Layout& layout) {
  static std::string last;  // folded
  const console::Position origin = console::interior_origin();
  console::open_window(20, console::text_attribute(), 0, "", origin.row + layout.rows() - 1,
                       origin.col, 1, layout.cols());
  console::write_text("Найти: "_cp);
  std::optional<std::string> typed = console::read_line();
  console::remove_window();
  if (!typed) return std::nullopt;
  if (!typed->empty()) last = text::fold_case(*typed);
  if (last.empty()) return std::nullopt;
  return FindText{last, typed->empty()};
}

// The next item that holds the text, going round to the first item past the last one:
// after `after`, or from the first item on when there is none to start after.
std::optional<std::size_t> find_within(const Layout& layout, const Find& find,
                                       std::string_view needle, std::optional<std::size_t> after) {
  const std::size_t n = layout.item_count();
  if (!find.item_holds || n == 0) return std::nullopt;
  const std::size_t start = after ? *after + 1 : 0;
  for (std::size_t step = 0; step < n; ++step) {
    const std::size_t k = (start + step) % n;
    if (find.item_holds(k, needle)) return k;
  }
  return std::nullopt;
}

}  // namespace

BrowseEnd browse(const Layout& layout, const Find& find) {
  View view{layout, static_cast<std::size_t>(layout.rows() - 1), 0, std::nullopt, std::nullopt, false};
  view.top = view.last_top();
  for (;;) {
    const std::uint8_t code = console::read_key();
    view.mark.reset();
    view.not_found = false;
    if (code != 0) return BrowseEnd::key;
    const std::uint8_t key = console::read_key();
    if (key == scan::f10) return BrowseEnd::quit;
    const std::size_t last_top = view.last_top();
    switch (key) {
      case scan::up:
        if (view.top > 0) --view.top;
        break;
      case scan::down:
        view.top = std::min(view.top + 1, last_top);
        break;
      case scan::page_up:
        view.top = view.top > view.shown ? view.top - view.shown : 0;
        break;
      case scan::page_down:
        view.top = std::min(view.top + view.shown, last_top);
        break;
      case scan::home:
        view.top = 0;
        break;
      case scan::end:
        view.top = last_top;
        break;
      case scan::f7: {
        std::optional<FindText> text = read_find_text(layout);
        if (!text) break;
        // A repeated find goes on after the record it found, wherever the view stands (on
        // the last screen that record need not be the first in view); a new one after the
        // first record in view, or from the first record while the lines above it are in
        // view.
        if (!text->repeated) view.found.reset();
        const std::optional<std::size_t> after = view.found ? view.found : layout.item_at(view.top);
        if (std::optional<std::size_t> item = find_within(layout, find, text->needle, after)) {
          const std::size_t at = layout.first_line_of(*item);
          view.found = item;
          view.top = std::min(at, last_top);
          view.mark = at;
        } else if (find.beyond && find.beyond(text->needle)) {
          return BrowseEnd::found_beyond;
        } else {
          view.not_found = true;
          view.draw();
          console::play_tone(70, 294);  // the error beep
          continue;
        }
        break;
      }
      default:
        console::put_back_key(key);
        return BrowseEnd::key;
    }
    view.draw();
  }
}

}  // namespace pager
