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
constexpr std::uint8_t f3 = 61, f5 = 63, f7 = 65, f10 = 68, home = 71, up = 72, page_up = 73, end = 79,
                       down = 80, page_down = 81, shift_f7 = 90, alt_f7 = 110;
}

// The marked line of a find: the window's colours the other way round (no blink).
std::uint8_t inverse(std::uint8_t attr) {
  return static_cast<std::uint8_t>(((attr & 0x07) << 4) | ((attr >> 4) & 0x07));
}

// "строки 120-141 из 100000" at the right end of the prompt row, shorter where that would
// reach the prompt; a part of a whole says of how many too: "... из 3412 (600000)".
std::string position_text(std::size_t first, std::size_t last, std::size_t count,
                          std::optional<std::size_t> whole, int room) {
  const std::string range = std::to_string(first) + "-" + std::to_string(last);
  const std::string of_whole = whole ? " (" + std::to_string(*whole) + ")" : std::string();
  for (const std::string& text : {"строки "_cp + range + " из "_cp + std::to_string(count) + of_whole,
                                  range + "/" + std::to_string(count) + of_whole}) {
    if (static_cast<int>(text.size()) <= room) return text;
  }
  return range + "/" + std::to_string(count);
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
  const Extras& extras;
  std::size_t shown;  // rows of lines above the prompt row
  std::size_t top = 0;
  std::optional<std::size_t> mark;
  // The item the last find of this view found, where a repeated find goes on from; and
  // the item F5 brought last.
  std::optional<std::size_t> found, numbered;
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
        position_text(top + 1, std::min(top + shown, count), count, extras.whole, room);
    place(prompt_row, prompt_row.size() - std::min(prompt_row.size(), where.size()), where);
    static const std::string keys = "F7 поиск  F10 выход"_cp;
    std::string notice = not_found ? not_found_text() : extras.in_force.empty() ? keys : extras.in_force;
    // What is in force is cut where the prompt begins, and covers the keys whole.
    notice.resize(std::max(std::min<std::size_t>(notice.size(), kPromptStart - 2), keys.size()), ' ');
    place(prompt_row, 1, notice);
    console::put_row(static_cast<int>(shown), prompt_row, attr);
  }

  // Brings item i to the top, or as near as the end allows, its first line marked.
  void bring(std::size_t item) {
    const std::size_t at = layout.first_line_of(item);
    top = std::min(at, last_top());
    mark = at;
  }
};

// The last text of F7, folded: it stays from view to view.
std::string& last_find_text() {
  static std::string last;
  return last;
}

struct FindText {
  std::string needle;  // folded
  bool repeated;       // an empty entry: the last text again
};

std::optional<FindText> read_find_text(const Layout& layout) {
  std::string& last = last_find_text();
  std::optional<std::string> typed = ask(layout, "Найти: "_cp);
  if (!typed) return std::nullopt;
  if (!typed->empty()) last = text::fold_case(*typed);
  if (last.empty()) return std::nullopt;
  return FindText{last, typed->empty()};
}

// The next item that holds the text, going round to the first item past the last one:
// after `after`, or from the first item on when there is none to start after. Back: the
// item before `before`, going round to the last one past the first; from the last item
// when there is none to start before.
std::optional<std::size_t> find_within(const Layout& layout, const Find& find, std::string_view needle,
                                       std::optional<std::size_t> from, bool back = false) {
  const std::size_t n = layout.item_count();
  if (!find.item_holds || n == 0) return std::nullopt;
  const std::size_t start = back ? (from ? *from + n - 1 : n - 1) : (from ? *from + 1 : 0);
  for (std::size_t step = 0; step < n; ++step) {
    const std::size_t k = back ? (start + n - step % n) % n : (start + step) % n;
    if (find.item_holds(k, needle)) return k;
  }
  return std::nullopt;
}

// The item to show whole: the one a find marked, or the first one in view.
std::optional<std::size_t> item_to_show(const View& view) {
  if (view.mark) return view.layout.item_at(*view.mark);
  return first_item_in_view(view.layout, view.top);
}

// The last number of F5, which an empty entry goes on with.
std::optional<std::int16_t>& last_number() {
  static std::optional<std::int16_t> last;
  return last;
}

}  // namespace

std::optional<std::string> ask(const Layout& layout, std::string_view prompt) {
  const console::Position origin = console::interior_origin();
  console::open_window(20, console::text_attribute(), 0, "", origin.row + layout.rows() - 1,
                       origin.col, 1, layout.cols());
  console::write_text(prompt);
  std::optional<std::string> typed = console::read_line();
  console::remove_window();
  return typed;
}

std::optional<std::size_t> first_item_in_view(const Layout& layout, std::size_t top) {
  std::optional<std::size_t> item = layout.item_at(top);
  if (!item) return layout.item_count() > 0 ? std::optional<std::size_t>(0) : std::nullopt;
  if (layout.first_line_of(*item) < top) {
    if (*item + 1 >= layout.item_count()) return item;
    ++*item;
  }
  return item;
}

BrowseEnd browse(const Layout& layout, const Find& find) {
  Standing standing;
  return browse(layout, find, Extras{}, standing);
}

BrowseEnd browse(const Layout& layout, const Find& find, const Extras& extras, Standing& standing) {
  View view{layout, extras, static_cast<std::size_t>(layout.rows() - 1), 0, std::nullopt, std::nullopt,
            std::nullopt, false};
  view.top = standing.top ? std::min(*standing.top, view.last_top()) : view.last_top();
  if (standing.drawn) view.draw();
  for (;;) {
    const std::uint8_t code = console::read_key();
    const std::optional<std::size_t> marked = view.mark;
    view.mark.reset();
    view.not_found = false;
    if (code != 0) return BrowseEnd::key;
    const std::uint8_t key = console::read_key();
    if (key == scan::f10) return BrowseEnd::quit;
    if (std::find(extras.handed_back.begin(), extras.handed_back.end(), key) != extras.handed_back.end()) {
      standing.key = key;
      standing.first_in_view = first_item_in_view(layout, view.top);
      standing.top = view.top;
      return BrowseEnd::handed_back;
    }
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
      case scan::f3:
        if (!extras.show_item) {
          console::put_back_key(key);
          return BrowseEnd::key;
        }
        view.mark = marked;
        if (std::optional<std::size_t> item = item_to_show(view)) extras.show_item(*item);
        break;
      case scan::f5: {
        if (!extras.item_numbered) {
          console::put_back_key(key);
          return BrowseEnd::key;
        }
        std::optional<std::string> typed = ask(layout, "Номер: "_cp);
        if (!typed) break;
        std::optional<std::int16_t> number;
        std::optional<std::size_t> after;
        if (typed->empty()) {
          number = last_number();
          after = view.numbered;
        } else {
          number = console::integer_of_entry(*typed);
          last_number() = number;
          view.numbered.reset();
        }
        std::optional<std::size_t> item;
        const std::size_t n = layout.item_count();
        for (std::size_t step = 0; number && step < n && !item; ++step) {
          const std::size_t k = ((after ? *after + 1 : 0) + step) % n;
          if (extras.item_numbered(k, *number)) item = k;
        }
        if (!item) {
          view.not_found = true;
          view.draw();
          console::play_tone(70, 294);  // the error beep
          continue;
        }
        view.numbered = item;
        view.bring(*item);
        break;
      }
      case scan::f7:
      case scan::shift_f7:
      case scan::alt_f7: {
        std::optional<FindText> text;
        if (key != scan::f7 && !last_find_text().empty()) text = FindText{last_find_text(), true};
        else text = read_find_text(layout);
        if (!text) break;
        // A repeated find goes on after the record it found, wherever the view stands (on
        // the last screen that record need not be the first in view); a new one after the
        // first record in view, or from the first record while the lines above it are in
        // view. Back, it goes on before the record found, or before the first in view.
        if (!text->repeated) view.found.reset();
        const bool back = key == scan::alt_f7;
        std::optional<std::size_t> from = view.found;
        if (!from) from = back ? first_item_in_view(layout, view.top) : layout.item_at(view.top);
        if (std::optional<std::size_t> item = find_within(layout, find, text->needle, from, back)) {
          view.found = item;
          view.bring(*item);
        } else if (!back && find.beyond && find.beyond(text->needle)) {
          // Only forward: what lies past the view comes after it.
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
