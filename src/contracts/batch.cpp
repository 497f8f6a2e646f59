// The batch conclusion (main-menu choice 4) and the contract display it shares with the
// interactive search: one page per buyer with contracts, the table of its suppliers and
// the most preferable of them.

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "contracts/contracts.h"
#include "contracts/page_records.h"
#include "network/tables.h"
#include "parallel/parallel.h"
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
// `counts`, where given, holds the lines of each row as counted before (0: the row must be
// written to tell).
pager::Writing page_writing(const store::Buyer& demand,
                            const std::vector<const store::Supplier*>& offers,
                            const store::Supplier* preferred,
                            const std::vector<std::uint16_t>* counts = nullptr) {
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
  if (counts != nullptr) {
    writing.count_item = [counts](std::size_t i) -> std::optional<std::size_t> {
      if ((*counts)[i] == 0) return std::nullopt;
      return (*counts)[i];
    };
  } else {
    writing.count_item = [rows](std::size_t i) { return network::count_supplier_row(*(*rows)[i]); };
  }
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

// The first buyer with offers among the next `most` of the walk, matched one by one so
// that its page comes at once, its offers in `offers`; nullptr when none of them has any,
// and then `walked` tells whether the walk has ended.
const store::Buyer* first_with_offers(store::StoreWalk<store::Buyer>& walk, std::size_t most,
                                      console::WorkNotice& notice,
                                      std::vector<const store::Supplier*>& offers, bool& walked) {
  Matcher matcher;
  walked = false;
  for (std::size_t i = 0; i < most; ++i) {
    const store::Buyer* b = walk.next();
    if (b == nullptr) {
      walked = true;
      break;
    }
    notice.note_progress();
    matcher.find_offers(*b, offers);
    if (!offers.empty()) return b;
  }
  return nullptr;
}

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
  bool walked = false;
  {
    std::vector<const store::Supplier*> offers;
    if (const store::Buyer* first = first_with_offers(walk, kRunBuyers, notice, offers, walked)) page(*first, offers);
  }
  // The buyers after the first page, or after as many without one.
  if (!walked && !quit) {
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

// The page's records take the place of whatever an earlier page of a buyer with the
// same number left in the working stores.
template <class R>
void replace_buyer_records(store::RecordStore<R>& s, std::int16_t b, const std::vector<R>& records) {
  {
    store::StoreWalk<R> walk(s, store::best_by_buyer, b);
    while (const R* r = walk.next()) store::remove_record(s, *r);
  }
  for (const R& r : records) store::append_record(s, r);
}

// A page worked away from the screen's thread: its suppliers, its final records, and its
// layout on a blank window, which is how the window stands when a page begins after one
// that waited for its key.
struct AheadPage {
  const store::Buyer* buyer = nullptr;
  std::vector<const store::Supplier*> offers;
  const store::Supplier* preferred = nullptr;
  std::vector<store::best> leading;
  std::vector<store::best2> preferred_records;
  // False for a page of so many rows that laying it out looks at the keyboard: the
  // screen's thread lays it out when it comes, with the lines of its rows counted here.
  bool laid_out = false;
  std::vector<std::uint16_t> counts;
  std::optional<pager::Layout> layout;
};

// The buyers of a run of pages, taken in store order and worked on one thread. The first
// `page_count` pages are the run's; the others wait to be used again, so that a run's
// pages take room once for the whole batch. On cache lines of its own: the runs are
// worked side by side.
struct alignas(64) AheadRun {
  std::vector<const store::Buyer*> buyers;
  std::deque<AheadPage> pages;
  std::size_t page_count = 0;
};

// Works a run's pages: matched against the suppliers gathered, worked, and laid out on
// `blank`.
void work_ahead(AheadRun& run, Matcher& matcher, const console::OffscreenWindow& blank) {
  static thread_local BuyerRecords r;
  run.page_count = 0;
  matcher.pages_of(run.buyers, [&](const store::Buyer& demand, const std::vector<const store::Supplier*>& offers) {
    if (run.page_count == run.pages.size()) run.pages.emplace_back();
    AheadPage& p = run.pages[run.page_count++];
    p.buyer = &demand;
    p.offers.assign(offers.begin(), offers.end());
    work_page(demand, p.offers, r, Placeholders::per_contract, no_rows);
    p.preferred = preferred_supplier(r, Request{});
    p.leading.assign(r.leading.begin(), r.leading.end());
    p.preferred_records.assign(r.preferred.begin(), r.preferred.end());
    p.laid_out = p.offers.size() < pager::Layout::kQuietItems;
    if (!p.laid_out) {
      p.counts.clear();
      for (const store::Supplier* offer : p.offers) {
        const std::optional<std::size_t> lines = network::count_supplier_row(*offer);
        p.counts.push_back(lines && *lines <= UINT16_MAX ? static_cast<std::uint16_t>(*lines) : 0);
      }
      return;
    }
    if (p.layout) {
      p.layout->lay_out_again(page_writing(*p.buyer, p.offers, p.preferred), blank);
    } else {
      p.layout.emplace(page_writing(*p.buyer, p.offers, p.preferred), blank);
    }
  });
}

// Runs grow from one buyer to this many, so that the pages after the first come soon.
constexpr std::size_t kMostRunBuyers = 64;

// The pipeline of the display's pages while it shows them, for the end of the run.
parallel::InOrder<AheadRun>* running = nullptr;

// When the run ends during the display (a fatal fault, a signal, the end of a key script):
// the runs being worked are finished and the threads go, before the process ends under
// them.
void stop_running() {
  if (running != nullptr) running->abandon();
}

// The pages worked ahead on `threads` threads: runs of buyers in store order, matched,
// worked and laid out on any of them, shown on this thread in order (their records left
// in the working stores first, as the pages worked one by one leave them), at most twice
// as many runs as there are threads at a time. The first page is found on this thread,
// as in turn, so that it comes as soon; the runs after it are worked while it is shown.
void conclude_ahead(std::size_t threads) {
  console::WorkNotice notice = searching_notice();
  notice.restart();
  store::StoreWalk<store::Buyer> walk(store::buyer_store);
  std::vector<const store::Supplier*> first_offers;
  bool walked = false;
  const store::Buyer* first = first_with_offers(walk, kMostRunBuyers, notice, first_offers, walked);
  const store::Supplier* first_preferred =
      first != nullptr ? work_buyer_page(*first, first_offers, Request{}, no_rows) : nullptr;
  const console::OffscreenWindow blank = console::OffscreenWindow::copy_of_current_window();

  // The suppliers of every goods are gathered once, by the first thread that needs them;
  // a find at a key wait walks the supplier store only once they are.
  Matcher matcher;
  std::once_flag gathered;
  auto gather = [&] { std::call_once(gathered, [&] { matcher.gather_all(); }); };

  bool blank_window = true;             // as the pages worked ahead are laid out for
  const store::Buyer* found = nullptr;  // after a find: the page to show next
  bool quit = false;                    // F10 ended the display
  auto show = [&](const store::Buyer& demand, const std::vector<const store::Supplier*>& offers,
                  const store::Supplier* preferred, const pager::Layout* laid_out,
                  const std::vector<std::uint16_t>* counts) {
    notice.take_away();
    std::optional<pager::Layout> own;
    if (laid_out == nullptr || !blank_window) {
      laid_out = &own.emplace(page_writing(demand, offers, preferred, counts));
    }
    const store::Buyer* later = nullptr;
    const PageEnd end = show_laid_out_page(*laid_out, preferred != nullptr, [&](std::string_view needle) {
      gather();
      later = find_later_page(demand, needle);
      return later != nullptr;
    });
    blank_window = preferred != nullptr;
    if (end == PageEnd::found_later) found = later;
    quit = end == PageEnd::quit;
    notice.restart();
  };
  auto show_run = [&](AheadRun& run) {
    for (std::size_t i = 0; i < run.page_count; ++i) {
      const AheadPage& p = run.pages[i];
      replace_buyer_records(store::best_store, p.buyer->number, p.leading);
      replace_buyer_records(store::best2_store, p.buyer->number, p.preferred_records);
    }
    for (std::size_t i = 0; i < run.page_count && !quit; ++i) {
      const AheadPage& p = run.pages[i];
      // The pages before the one found are worked without being shown.
      if (found != nullptr && found != p.buyer) continue;
      found = nullptr;
      show(*p.buyer, p.offers, p.preferred, p.laid_out ? &*p.layout : nullptr, p.laid_out ? nullptr : &p.counts);
    }
    return !quit;
  };

  parallel::InOrder<AheadRun> pages(
      threads, 2 * threads,
      [&](AheadRun& run) {
        gather();
        work_ahead(run, matcher, blank);
      },
      show_run);
  pages.set_waiting([&] { notice.note_progress(); }, std::chrono::milliseconds(50));
  running = &pages;
  console::set_run_end_hook(stop_running);
  std::size_t run_buyers = 1;
  auto make = [&](AheadRun& run) {
    run.buyers.clear();
    while (run.buyers.size() < run_buyers) {
      const store::Buyer* b = walk.next();
      if (b == nullptr) break;
      run.buyers.push_back(b);
    }
    run_buyers = std::min(2 * run_buyers, kMostRunBuyers);
    return !run.buyers.empty();
  };
  // The runs are under way before the first page is shown.
  bool more = true;
  for (std::size_t i = 0; more && i < 2 * threads; ++i) {
    AheadRun* run = pages.next();
    more = run != nullptr && make(*run);
    if (more) pages.start();
  }
  if (first != nullptr) show(*first, first_offers, first_preferred, nullptr, nullptr);
  while (more && !quit) {
    AheadRun* run = pages.next();
    more = run != nullptr && make(*run);
    if (more) pages.start();
  }
  if (!quit) pages.finish();
  console::set_run_end_hook(nullptr);
  running = nullptr;
  pages.abandon();
  notice.take_away();
}

}  // namespace

void conclude_contracts() { conclude_contracts(parallel::usable_cores()); }

void conclude_contracts(std::size_t threads) {
  open_display();
  if (threads <= 1) {
    conclude_in_turn();
  } else {
    conclude_ahead(threads);
  }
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
