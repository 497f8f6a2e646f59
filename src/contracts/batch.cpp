// The batch conclusion (main-menu choice 4) and the contract display it shares with the
// interactive search: one page per buyer with contracts, the table of its suppliers and
// the most preferable of them.

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "console/console.h"
#include "contracts/contracts.h"
#include "network/tables.h"
#include "pager/pager.h"
#include "text/numbers.h"
#include "text/cp866.h"

using namespace text::literals;

namespace contracts {
namespace {

// For a page worked without its rows being shown.
void no_rows(const store::Supplier&, store::ContractValue) {}

}  // namespace

namespace {

const std::array<std::string, 4>& table_header() {
  static const std::array<std::string, 4> lines = {
      "╔══╦════════════╦═══════════════════╦═════════════╦════════╦════════╦════╦══╗"_cp,
      "║  ║            ║                   ║             ║  Мин . ║        ║    ║  ║"_cp,
      "║No║   Фирма    ║       Товар       ║Производитель║ партия ║ Кол-во ║Цена║Д ║"_cp,
      "╠══╬════════════╬═══════════════════╬═════════════╬════════╬════════╬════╬══╣"_cp,
  };
  return lines;
}

const std::string& table_bottom() {
  static const std::string s =
      "╚══╩════════════╩═══════════════════╩═════════════╩════════╩════════╩════╩══╝"_cp;
  return s;
}

void open_display() {
  console::open_window(16, 0x1F, 0x1A, "Все возможные контракты"_cp, 0, 0, 25, 80);
  console::write_newline();
  console::write_newline();
}

void close_display() {
  store::remove_all_records(store::contract_store);
  console::remove_window();
}

}  // namespace

const store::Buyer* named_buyer(std::int16_t number, const Request& request) {
  if (number == 0 && request.buyer != nullptr) return request.buyer;
  return store::first_buyer(number);
}

const store::Supplier* named_supplier(std::int16_t number, const Request& request) {
  if (number == 0 && request.supplier != nullptr) return request.supplier;
  return store::first_supplier(number);
}

namespace {

// While the search for the next page has gone on for more than a second, a line on the
// prompt's row says that work goes on. It is a window of its own, so that taking it away
// before the page is drawn leaves the display exactly as it was.
class WorkNotice {
 public:
  void restart() {
    since_ = std::chrono::steady_clock::now();
  }
  void note_progress() {
    if (shown_ || std::chrono::steady_clock::now() - since_ < std::chrono::seconds(1)) return;
    static const std::string text = "Идёт поиск контрактов..."_cp;
    // One column more than the text, so that writing it does not scroll the window.
    console::open_window(19, 0x1F, 0, "", 23, 27, 1, static_cast<int>(text.size()) + 1);
    console::write_text(text);
    console::show_screen();
    shown_ = true;
  }
  void take_away() {
    if (shown_) console::remove_window();
    shown_ = false;
  }

 private:
  std::chrono::steady_clock::time_point since_;
  bool shown_ = false;
};

}  // namespace

namespace {

// Whether a page's buyer is the one a find looks for: its firm or its number holds the
// text (folded) whatever the case of the letters.
bool buyer_holds(const store::Buyer& b, std::string_view needle) {
  return text::contains_folded(b.firm, needle) ||
         text::contains_folded(text::format_integer(b.number), needle);
}

}  // namespace

void conclude_contracts() {
  open_display();
  WorkNotice notice;
  notice.restart();
  // After a find at a page's key wait, the pages before the one found are worked as they
  // come, without being shown.
  const store::Buyer* found = nullptr;
  walk_batch_pages(
      [&](const store::Buyer& demand, const std::vector<const store::Supplier*>& offers) {
        if (found != nullptr && found != &demand) {
          work_buyer_page(demand, offers, Request{}, no_rows);
          return;
        }
        found = nullptr;
        notice.take_away();
        const store::Buyer* later = nullptr;
        const bool moved = show_buyer_page(demand, offers, Request{}, [&](std::string_view needle) {
          later = find_later_page(demand, needle);
          return later != nullptr;
        });
        if (moved) found = later;
        notice.restart();
      },
      [&] { notice.note_progress(); });
  notice.take_away();
  close_display();
}

void show_contract_pages(const std::vector<Match>& matches, const Request& request) {
  open_display();
  std::vector<const store::Supplier*> offers;
  // A find at a page's key wait looks among the later buyers of the matches; the pages
  // before the one found are worked without being shown.
  const store::Buyer* found = nullptr;
  for (std::size_t i = 0; i < matches.size();) {
    const store::Buyer* demand = matches[i].buyer;
    offers.clear();
    for (; i < matches.size() && matches[i].buyer == demand; ++i) {
      offers.push_back(matches[i].supplier);
    }
    if (found != nullptr && found != demand) {
      work_buyer_page(*demand, offers, request, no_rows);
      continue;
    }
    found = nullptr;
    const std::size_t next = i;
    show_buyer_page(*demand, offers, request, [&](std::string_view needle) {
      for (std::size_t j = next; j < matches.size(); ++j) {
        if (buyer_holds(*matches[j].buyer, needle)) {
          found = matches[j].buyer;
          return true;
        }
      }
      return false;
    });
  }
  close_display();
}

bool show_buyer_page(const store::Buyer& demand, const std::vector<const store::Supplier*>& offers,
                     const Request& request, const FindLater& find_later) {
  static const std::string heading = "Для фирмы: "_cp;
  static const std::string most_preferable = "Наиболее предпочтительный"_cp;
  static const std::string contract_with = "контракт с фирмой: "_cp;
  static const std::string press_key = "Нажмите на любую клавишу"_cp;
  // The rows show the suppliers alone, so the page's work comes first and its most
  // preferable contract is known when the page is laid out.
  const store::Supplier* preferred =
      work_buyer_page(demand, offers, request, no_rows);
  pager::Writing writing;
  writing.head = [&](console::OffscreenWindow& w) {
    w.set_cursor(1, 1);
    w.write_text(heading);
    w.write_text(demand.firm);
    w.write_newline();
    for (const auto& line : table_header()) {
      w.write_text(line);
      w.write_newline();
    }
  };
  writing.items = offers.size();
  writing.write_item = [&](std::size_t i, console::OffscreenWindow& w) {
    network::write_supplier_row(w, *offers[i]);
  };
  writing.count_item = [&](std::size_t i) { return network::count_supplier_row(*offers[i]); };
  writing.tail = [&](console::OffscreenWindow& w) {
    w.write_text(table_bottom());
    w.write_newline();
    if (preferred == nullptr) return;
    w.write_newline();
    w.write_text(most_preferable);
    w.write_newline();
    w.write_text(contract_with);
    w.write_text(preferred->firm);
    w.write_newline();
    w.set_cursor(w.rows() - 1, 26);
    w.write_text(press_key);
  };
  const pager::Layout layout(std::move(writing));
  layout.show_last_screen();

  // A preferred record still naming the placeholder supplier 0, with no such supplier,
  // ends the page after its bottom line: no key wait, and the next page is drawn over
  // this one.
  if (preferred == nullptr) return false;
  pager::Find find;
  find.beyond = find_later;
  const bool found = pager::browse(layout, find) == pager::BrowseEnd::found_beyond;
  console::clear_window();
  return found;
}

const store::Buyer* find_later_page(const store::Buyer& shown, std::string_view needle) {
  WorkNotice notice;
  notice.restart();
  Matcher matcher;
  const store::Buyer* found = nullptr;
  for (const store::Buyer* b = store::buyer_store.next_of(shown); b != nullptr && found == nullptr;
       b = store::buyer_store.next_of(*b)) {
    notice.note_progress();
    if (!buyer_holds(*b, needle)) continue;
    auto offers = store::suppliers_by_goods(b->goods);
    while (const store::Supplier* offer = offers.next()) {
      if (matcher.matches(*b, *offer)) {
        found = b;
        break;
      }
    }
  }
  notice.take_away();
  return found;
}

}  // namespace contracts
