// The batch conclusion (main-menu choice 4) and the contract display it shares with the
// interactive search: one page per buyer with contracts, the table of its suppliers and
// the most preferable of them.

#include <algorithm>
#include <array>
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "console/console.h"
#include "contracts/contracts.h"
#include "contracts/page_records.h"
#include "network/tables.h"
#include "pager/pager.h"
#include "parallel/parallel.h"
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

// Each page in turn on this thread: its buyer matched, its page worked and laid out when
// it comes.
void conclude_in_turn() {
  console::WorkNotice notice = searching_notice();
  notice.restart();
  // After a find at a page's key wait, the pages before the one found are worked as they
  // come, without being shown.
  const store::Buyer* found = nullptr;
  bool quit = false;
  walk_batch_pages(
      [&](const store::Buyer& demand, const std::vector<const store::Supplier*>& offers) {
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
      },
      [&] { notice.note_progress(); }, [&] { return quit; });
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

// The buyers of a run of pages, taken in store order and worked on one thread. A run's
// records are left in the working stores in page order, by one thread at a time, once
// the runs before it have left theirs.
// On cache lines of its own: the runs are worked side by side.
struct alignas(64) AheadRun {
  std::vector<const store::Buyer*> buyers;
  // The first `page_count` pages are the run's; the others wait to be used again, so
  // that a run's pages take room once for the whole batch.
  std::deque<AheadPage> pages;
  std::size_t page_count = 0;
  bool worked = false;
};

// Runs grow from one buyer to this many, so that the pages after the first come soon.
constexpr std::size_t kMostRunBuyers = 64;

// The pages of the buyers a walk has yet to give, worked and laid out ahead on other
// threads while the screen's thread shows the pages before them. At most twice as many
// runs as there are threads are worked or wait to be shown at a time.
class PagesAhead {
 public:
  PagesAhead(store::StoreWalk<store::Buyer>& walk, std::size_t threads, int rows, int cols)
      : walk_(walk), blank_(rows, cols), ring_(2 * threads), helpers_(threads - 1) {
    running_ = this;
    console::set_run_end_hook(&PagesAhead::stop_running);
    // One helper is started here, and it starts the others, so that the page shown first
    // does not wait for them.
    if (helpers_.empty()) return;
    try {
      helpers_[0] = std::thread([this] {
        for (std::size_t t = 1; t < helpers_.size(); ++t) {
          try {
            helpers_[t] = std::thread([this] { help(); });
          } catch (const std::system_error&) {
            break;
          }
        }
        help();
      });
    } catch (const std::system_error&) {
      // No helper: this thread works every run itself.
    }
  }

  // The display ends once every page is shown, or at F10: no further run is taken, and
  // every run taken is worked by whoever took it, its records left before the helpers go.
  ~PagesAhead() {
    console::set_run_end_hook(nullptr);
    running_ = nullptr;
    std::unique_lock lock(mutex_);
    stop_ = true;
    room_.notify_all();
    for (;;) {
      leave_in_order(lock);
      if (left_ == taken_) break;
      ready_.wait(lock);
    }
    lock.unlock();
    stop_helpers();
  }

  PagesAhead(const PagesAhead&) = delete;
  PagesAhead& operator=(const PagesAhead&) = delete;

  // The next run of pages in buyer-store order, or nullptr after the last; valid until the
  // next call. `waiting` is called now and then while the run is not ready yet.
  const AheadRun* next(const std::function<void()>& waiting) {
    std::unique_lock lock(mutex_);
    if (showing_) {
      showing_ = false;
      ++shown_;
      room_.notify_all();
    }
    for (;;) {
      AheadRun& run = ring_[shown_ % ring_.size()];
      if (shown_ < taken_ && run.worked) {
        showing_ = true;
        return &run;
      }
      if (shown_ == taken_ && walked_) return nullptr;
      // With few helpers this thread works too while the run it shows next is not done.
      if (live_helpers_ < 2 && gathered(lock)) {
        if (AheadRun* mine = take_run()) {
          work(*mine, lock);
          continue;
        }
        if (shown_ == taken_ && walked_) return nullptr;
      }
      waiting_ = true;
      ready_.wait_for(lock, std::chrono::milliseconds(50));
      waiting_ = false;
      if (waiting) {
        lock.unlock();
        waiting();
        lock.lock();
      }
    }
  }

  // When the run ends during the display (a fatal fault, a signal, the end of a key
  // script): the helpers finish the run they work and go, before the process ends under
  // them.
  static void stop_running() {
    if (running_ != nullptr) running_->stop_helpers();
  }

  void stop_helpers() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    room_.notify_all();
    // The first helper starts the others before it helps: once it has ended, they stand.
    for (std::thread& t : helpers_) {
      if (t.joinable()) t.join();
    }
    helpers_.clear();
  }

  // Before this thread walks the supplier store itself: every walk of it the helpers make
  // is over.
  void wait_gathered() {
    std::unique_lock lock(mutex_);
    gathered(lock);
  }

 private:
  // Whether the suppliers of every goods are gathered for the matcher; gathers them on
  // this thread when no other does, waits while another does.
  bool gathered(std::unique_lock<std::mutex>& lock) {
    while (!gathered_) {
      if (gathering_) {
        room_.wait(lock);
        continue;
      }
      gathering_ = true;
      lock.unlock();
      matcher_.gather_all();
      lock.lock();
      gathered_ = true;
      room_.notify_all();
    }
    return true;
  }

  // Under the lock: the next run with its buyers, or nullptr when there is none yet.
  AheadRun* take_run() {
    if (walked_ || stop_) return nullptr;
    if (taken_ >= std::min(shown_, left_) + ring_.size()) return nullptr;
    AheadRun& run = ring_[taken_ % ring_.size()];
    run.buyers.clear();
    run.worked = false;
    while (run.buyers.size() < run_buyers_) {
      const store::Buyer* b = walk_.next();
      if (b == nullptr) {
        walked_ = true;
        ready_.notify_one();
        break;
      }
      run.buyers.push_back(b);
    }
    if (run.buyers.empty()) return nullptr;
    run_buyers_ = std::min(2 * run_buyers_, kMostRunBuyers);
    ++taken_;
    return &run;
  }

  // Works a run taken under the lock, without it, then hands it over.
  void work(AheadRun& run, std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    work_run(run);
    lock.lock();
    run.worked = true;
    if (waiting_ && &run == &ring_[shown_ % ring_.size()]) ready_.notify_one();
    leave_in_order(lock);
  }

  void work_run(AheadRun& run) {
    static thread_local BuyerRecords r;
    run.page_count = 0;
    matcher_.pages_of(run.buyers, [&](const store::Buyer& demand, const std::vector<const store::Supplier*>& offers) {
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
        p.layout->lay_out_again(page_writing(*p.buyer, p.offers, p.preferred), blank_);
      } else {
        p.layout.emplace(page_writing(*p.buyer, p.offers, p.preferred), blank_);
      }
    });
  }

  // Under the lock: leaves the records of every worked run whose runs before have left
  // theirs, unless another thread is doing so.
  void leave_in_order(std::unique_lock<std::mutex>& lock) {
    while (!leaving_ && left_ < taken_ && ring_[left_ % ring_.size()].worked) {
      leaving_ = true;
      AheadRun& run = ring_[left_ % ring_.size()];
      lock.unlock();
      for (std::size_t i = 0; i < run.page_count; ++i) {
        const AheadPage& p = run.pages[i];
        replace_buyer_records(store::best_store, p.buyer->number, p.leading);
        replace_buyer_records(store::best2_store, p.buyer->number, p.preferred_records);
      }
      lock.lock();
      leaving_ = false;
      ++left_;
      room_.notify_all();
      ready_.notify_one();  // the end of the display waits for the last
    }
  }

  void help() {
    std::unique_lock lock(mutex_);
    ++live_helpers_;
    gathered(lock);
    while (!stop_) {
      if (AheadRun* run = take_run()) {
        work(*run, lock);
      } else if (walked_) {
        return;
      } else {
        room_.wait(lock);
      }
    }
  }

  static inline PagesAhead* running_ = nullptr;  // the display's, for the end of the run
  store::StoreWalk<store::Buyer>& walk_;  // advanced under the lock
  const console::OffscreenWindow blank_;  // the display's window as a page begins on it
  Matcher matcher_;
  std::mutex mutex_;
  std::condition_variable ready_;  // for this thread: the run it shows next is worked
  std::condition_variable room_;   // for the helpers: a run may be taken, or the matcher is gathered
  std::vector<AheadRun> ring_;
  std::vector<std::thread> helpers_;  // made by the first of them
  std::size_t live_helpers_ = 0;      // the helpers that have started helping
  std::size_t run_buyers_ = 1;
  std::size_t taken_ = 0;  // runs taken so far
  std::size_t shown_ = 0;  // runs whose pages this thread is done with
  std::size_t left_ = 0;   // runs whose records are left in the working stores
  bool walked_ = false;
  bool stop_ = false;
  bool gathering_ = false, gathered_ = false;
  bool leaving_ = false;
  bool showing_ = false;  // this thread shows the pages of run `shown_`
  bool waiting_ = false;  // this thread waits for run `shown_`
};

// The pages worked ahead on `threads` threads. The first page is found on this thread,
// as in turn, so that it comes as soon; the helpers start on the buyers after it while it
// is shown.
void conclude_ahead(std::size_t threads) {
  console::WorkNotice notice = searching_notice();
  notice.restart();
  store::StoreWalk<store::Buyer> walk(store::buyer_store);
  const store::Buyer* first = nullptr;
  std::vector<const store::Supplier*> first_offers;
  {
    Matcher matcher;
    for (std::size_t i = 0; i < kMostRunBuyers; ++i) {
      const store::Buyer* b = walk.next();
      if (b == nullptr) break;
      notice.note_progress();
      matcher.find_offers(*b, first_offers);
      if (!first_offers.empty()) {
        first = b;
        break;
      }
    }
  }
  const store::Supplier* first_preferred =
      first != nullptr ? work_buyer_page(*first, first_offers, Request{}, no_rows) : nullptr;
  const console::OffscreenWindow window = console::OffscreenWindow::copy_of_current_window();
  PagesAhead ahead(walk, threads, window.rows(), window.cols());

  // Whether the window is blank, as the pages worked ahead are laid out for.
  bool blank = true;
  const store::Buyer* found = nullptr;  // after a find: the page to show next
  bool quit = false;                    // F10 ended the display
  auto show = [&](const store::Buyer& demand, const std::vector<const store::Supplier*>& offers,
                  const store::Supplier* preferred, const pager::Layout* laid_out,
                  const std::vector<std::uint16_t>* counts) {
    notice.take_away();
    std::optional<pager::Layout> own;
    if (laid_out == nullptr || !blank) {
      laid_out = &own.emplace(page_writing(demand, offers, preferred, counts));
    }
    // One reference kept by the find, so that making it for every page takes no memory.
    struct Later {
      PagesAhead& ahead;
      const store::Buyer& shown;
      const store::Buyer* found = nullptr;
    } later{ahead, demand};
    const PageEnd end =
        show_laid_out_page(*laid_out, preferred != nullptr, [&later](std::string_view needle) {
          later.ahead.wait_gathered();
          later.found = find_later_page(later.shown, needle);
          return later.found != nullptr;
        });
    blank = preferred != nullptr;
    if (end == PageEnd::found_later) found = later.found;
    quit = end == PageEnd::quit;
    notice.restart();
  };
  if (first != nullptr) show(*first, first_offers, first_preferred, nullptr, nullptr);
  while (!quit) {
    const AheadRun* run = ahead.next([&] { notice.note_progress(); });
    if (run == nullptr) break;
    for (std::size_t i = 0; i < run->page_count && !quit; ++i) {
      const AheadPage& p = run->pages[i];
      // The pages before the one found are worked without being shown.
      if (found != nullptr && found != p.buyer) continue;
      found = nullptr;
      if (p.laid_out) {
        show(*p.buyer, p.offers, p.preferred, &*p.layout, nullptr);
      } else {
        show(*p.buyer, p.offers, p.preferred, nullptr, &p.counts);
      }
    }
  }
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
