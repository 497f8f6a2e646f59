// The batch conclusion (main-menu choice 4) and the contract display it shares with the
// interactive search: one page per buyer with contracts, the table of its suppliers and
// the most preferable of them.

#include <algorithm>
#include <array>
#include <cstdint>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "contracts/contracts.h"
#include "contracts/page_records.h"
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

// The page's fixed texts. Never destroyed: pages may still be laid out on other threads
// while the process ends.
struct PageTexts {
  std::array<std::string, 4> header = {
      "╔══╦════════════╦═══════════════════╦═════════════╦════════╦════════╦════╦══╗"_cp,
      "║  ║            ║                   ║             ║  Мин . ║        ║    ║  ║"_cp,
      "║No║   Фирма    ║       Товар       ║Производитель║ партия ║ Кол-во ║Цена║Д ║"_cp,
      "╠══╬════════════╬═══════════════════╬═════════════╬════════╬════════╬════╬══╣"_cp,
  };
  std::string bottom =
      "╚══╩════════════╩═══════════════════╩═════════════╩════════╩════════╩════╩══╝"_cp;
  std::string heading = "Для фирмы: "_cp;
  std::string most_preferable = "Наиболее предпочтительный"_cp;
  std::string contract_with = "контракт с фирмой: "_cp;
  std::string press_key = "Нажмите на любую клавишу"_cp;
};

const PageTexts& page_texts() {
  static const PageTexts* texts = new PageTexts;
  return *texts;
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

namespace {

// While the search for the next page has gone on for more than a second, a line on the
// prompt's row says that work goes on.
console::WorkNotice searching_notice() {
  return console::WorkNotice("Идёт поиск контрактов..."_cp, std::chrono::seconds(1));
}

}  // namespace

namespace {

// Whether a page's buyer is the one a find looks for: its firm or its number holds the
// text (folded) whatever the case of the letters.
bool buyer_holds(const store::Buyer& b, std::string_view needle) {
  return text::contains_folded(b.firm, needle) ||
         text::contains_folded(text::format_integer(b.number), needle);
}

}  // namespace

namespace {

// The writing of a buyer's page: the firm, the table of its suppliers, and the most
// preferable contract with the key prompt when there is one. It refers to the records
// it is given, which must outlive it.
pager::Writing page_writing(const store::Buyer& demand,
                            const std::vector<const store::Supplier*>& offers,
                            const store::Supplier* preferred) {
  const PageTexts& t = page_texts();
  const store::Buyer* buyer = &demand;
  const std::vector<const store::Supplier*>* rows = &offers;
  pager::Writing writing;
  writing.head = [&t, buyer](console::OffscreenWindow& w) {
    w.set_cursor(1, 1);
    w.write_text(t.heading);
    w.write_text(buyer->firm);
    w.write_newline();
    for (const auto& line : t.header) {
      w.write_text(line);
      w.write_newline();
    }
  };
  writing.items = offers.size();
  writing.write_item = [rows](std::size_t i, console::OffscreenWindow& w) {
    network::write_supplier_row(w, *(*rows)[i]);
  };
  writing.count_item = [rows](std::size_t i) { return network::count_supplier_row(*(*rows)[i]); };
  writing.tail = [&t, preferred](console::OffscreenWindow& w) {
    w.write_text(t.bottom);
    w.write_newline();
    if (preferred == nullptr) return;
    w.write_newline();
    w.write_text(t.most_preferable);
    w.write_newline();
    w.write_text(t.contract_with);
    w.write_text(preferred->firm);
    w.write_newline();
    w.set_cursor(w.rows() - 1, 26);
    w.write_text(t.press_key);
  };
  return writing;
}

// A laid-out page on the screen: its last screen, then, when it has a most preferable
// contract, the key wait, where the page is browsed, and the window cleared for the next.
PageEnd show_laid_out_page(const pager::Layout& layout, bool waits, const FindLater& find_later) {
  layout.show_last_screen();
  // A preferred record still naming the placeholder supplier 0, with no such supplier,
  // ends the page after its bottom line: no key wait, and the next page is drawn over
  // this one.
  if (!waits) return PageEnd::next;
  pager::Find find;
  find.beyond = find_later;
  const pager::BrowseEnd end = pager::browse(layout, find);
  // The display closes at once after F10: nothing is to be drawn over.
  if (end == pager::BrowseEnd::quit) return PageEnd::quit;
  console::clear_window();
  return end == pager::BrowseEnd::found_beyond ? PageEnd::found_later : PageEnd::next;
}

}  // namespace

PageEnd show_buyer_page(const store::Buyer& demand, const std::vector<const store::Supplier*>& offers,
                        const Request& request, const FindLater& find_later) {
  // The rows show the suppliers alone, so the page's work comes first and its most
  // preferable contract is known when the page is laid out.
  const store::Supplier* preferred = work_buyer_page(demand, offers, request, no_rows);
  const pager::Layout layout(page_writing(demand, offers, preferred));
  return show_laid_out_page(layout, preferred != nullptr, find_later);
}

namespace {

// The buyers matched together for the pages of the batch: the records of the next
// buyer's offers are on their way while a page is shown.
constexpr std::size_t kRunBuyers = 64;

// Each page in turn on this thread: its buyer matched, its page worked and laid out when
// it comes. The first page is found by matching buyer after buyer, so that it comes at
// once; then the suppliers of every goods are gathered once and the later buyers matched
// in runs against them.
void conclude_in_turn() {
  console::WorkNotice notice = searching_notice();
  notice.restart();
  // After a find at a page's key wait, the pages before the one found are worked as they
  // come, without being shown.
  const store::Buyer* found = nullptr;
  bool quit = false;
  auto page = [&](const store::Buyer& demand, const std::vector<const store::Supplier*>& offers) {
    if (quit) return;
    if (found != nullptr && found != &demand) {
      work_buyer_page(demand, offers, Request{}, no_rows);
      return;
    }
    found = nullptr;
    notice.take_away();
    const store::Buyer* later = nullptr;
    const PageEnd end = show_buyer_page(demand, offers, Request{}, [&](std::string_view needle) {
      later = find_later_page(demand, needle);
      return later != nullptr;
    });
    if (end == PageEnd::found_later) found = later;
    quit = end == PageEnd::quit;
    notice.restart();
  };
  store::StoreWalk<store::Buyer> walk(store::buyer_store);
  bool first_shown = false;
  {
    Matcher matcher;
    std::vector<const store::Supplier*> offers;
    for (std::size_t i = 0; i < kRunBuyers && !first_shown; ++i) {
      const store::Buyer* b = walk.next();
      if (b == nullptr) break;
      notice.note_progress();
      matcher.find_offers(*b, offers);
      if (offers.empty()) continue;
      page(*b, offers);
      first_shown = true;
    }
  }
  if (first_shown && !quit) {
    Matcher matcher;
    matcher.gather_all();
    std::vector<const store::Buyer*> run;
    while (!quit) {
      run.clear();
      while (run.size() < kRunBuyers) {
        const store::Buyer* b = walk.next();
        if (b == nullptr) break;
        run.push_back(b);
      }
      if (run.empty()) break;
      notice.note_progress();
      matcher.pages_of(run, page);
    }
  }
  notice.take_away();
}

}  // namespace

void conclude_contracts() {
  open_display();
  conclude_in_turn();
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
    const PageEnd end = show_buyer_page(*demand, offers, request, [&](std::string_view needle) {
      for (std::size_t j = next; j < matches.size(); ++j) {
        if (buyer_holds(*matches[j].buyer, needle)) {
          found = matches[j].buyer;
          return true;
        }
      }
      return false;
    });
    if (end == PageEnd::quit) break;
  }
  close_display();
}

const store::Buyer* find_later_page(const store::Buyer& shown, std::string_view needle) {
  console::WorkNotice notice = searching_notice();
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
