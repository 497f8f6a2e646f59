// The work behind the pages of the batch conclusion and of a search: the contracts of each
// buyer found, the rules applied page by page on the buyer's own records, and the batch
// without the screen worked on every core.

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "contracts/contracts.h"
#include "store/parallel.h"

namespace contracts {
namespace {

// Removes every record of buyer number `b` from a working store keyed by buyer.
template <class R>
void remove_buyer_records(store::RecordStore<R>& s, std::int16_t b) {
  store::StoreWalk<R> walk(s, store::best_by_buyer, b);
  while (const R* r = walk.next()) store::remove_record(s, *r);
}

// A page's final records take the place of whatever an earlier page of a buyer with the
// same number left in the working stores.
void leave_records(std::int16_t b, std::span<const store::best> leading,
                   std::span<const store::best2> preferred) {
  remove_buyer_records(store::best_store, b);
  remove_buyer_records(store::best2_store, b);
  for (const store::best& r : leading) store::append_record(store::best_store, r);
  for (const store::best2& r : preferred) store::append_record(store::best2_store, r);
}

// One page on the buyer's own records, which start afresh: one placeholder pair per
// contract, as matching gives. Each supplier in order is handed to `row` with its value.
template <class Row>
void work_page(const store::Buyer& demand, const std::vector<const store::Supplier*>& offers,
               BuyerRecords& r, Row&& row) {
  r.buyer = demand.number;
  r.contracts.clear();
  r.leading.clear();
  r.leading_offers.clear();
  r.preferred.clear();
  r.preferred_offer = nullptr;
  r.revised = 0;
  for (const store::Supplier* offer : offers) record_match(r, offer->number);
  for (const store::Supplier* offer : offers) {
    const store::ContractValue value = contract_value(demand.required_lot, offer->price);
    row(*offer, value);
    update_best(r, offer->number, value, offer->term, offer);
    revise_best2(r);
  }
  // Every contract has been taken.
  r.contracts.clear();
}

BuyerRecords& page_records() {
  static thread_local BuyerRecords records;
  return records;
}

}  // namespace

void find_all_contracts(const PageFound& page, const std::function<void()>& before) {
  Matcher matcher;
  std::vector<const store::Supplier*> offers;
  store::StoreWalk<store::Buyer> buyers(store::buyer_store);
  while (const store::Buyer* demand = buyers.next()) {
    if (before) before();
    offers.clear();
    matcher.find_offers(*demand, offers);
    if (!offers.empty()) page(*demand, offers);
  }
}

const store::Supplier* work_buyer_page(const store::Buyer& demand,
                                       const std::vector<const store::Supplier*>& offers,
                                       const Request& request, const PageRow& row) {
  BuyerRecords& r = page_records();
  work_page(demand, offers, r, row);
  // A search finds its contracts into contract_store before its pages: each page takes
  // one per row, the first of its buyer number.
  for (std::size_t i = 0; i < offers.size(); ++i) {
    const store::contract* c = store::contract_store.first_of(store::contract_by_buyer, r.buyer);
    if (c == nullptr) break;
    store::remove_record(store::contract_store, *c);
  }
  leave_records(r.buyer, r.leading, r.preferred);
  return preferred_supplier(r, request);
}

namespace {

// The buyers of a run of pages are worked on one thread; what the run gives waits until
// the runs before it are done.
struct Run {
  std::string text;
  std::vector<BatchPage> pages;  // kept when the pages are handed over in order
  // The final records of each page, in page order.
  struct Records {
    std::int16_t buyer;
    std::size_t leading_end, preferred_end;
  };
  std::vector<Records> records;
  std::vector<store::best> leading;
  std::vector<store::best2> preferred;
  bool ready = false;

  void clear() {
    text.clear();
    pages.clear();
    records.clear();
    leading.clear();
    preferred.clear();
    ready = false;
  }
  // The working stores as the pages of this run leave them, page by page.
  void leave_records() const {
    std::size_t l = 0, p = 0;
    for (const Records& r : records) {
      contracts::leave_records(r.buyer,
                               std::span<const store::best>(leading).subspan(l, r.leading_end - l),
                               std::span<const store::best2>(preferred).subspan(p, r.preferred_end - p));
      l = r.leading_end;
      p = r.preferred_end;
    }
  }
};

constexpr std::size_t kRunBuyers = 256;

// Works the pages of every buyer in runs, on every core, and hands each run to `deliver`
// on this thread in buyer-store order. `work` is called on the thread that works the page.
template <class Work, class Deliver>
void work_runs(Work&& work, Deliver&& deliver) {
  store::remove_all_records(store::best_store);
  store::remove_all_records(store::best2_store);
  std::vector<const store::Buyer*> buyers;
  buyers.reserve(store::buyer_store.size());
  {
    store::StoreWalk<store::Buyer> walk(store::buyer_store);
    while (const store::Buyer* b = walk.next()) buyers.push_back(b);
  }
  const std::size_t threads = store::usable_cores();
  Matcher matcher;
  if (threads > 1) matcher.gather_all();
  const std::size_t runs = (buyers.size() + kRunBuyers - 1) / kRunBuyers;
  // At most this many runs are worked ahead of the one handed over next.
  const std::size_t window = 4 * threads;
  std::vector<Run> ring(std::min(window, std::max<std::size_t>(runs, 1)));

  auto work_run = [&](std::size_t i) {
    Run& run = ring[i % ring.size()];
    std::vector<const store::Supplier*> offers;
    BatchPage page{nullptr, {}, nullptr};
    BuyerRecords& r = page_records();
    const std::size_t end = std::min(buyers.size(), (i + 1) * kRunBuyers);
    for (std::size_t k = i * kRunBuyers; k < end; ++k) {
      const store::Buyer& demand = *buyers[k];
      offers.clear();
      matcher.find_offers(demand, offers);
      if (offers.empty()) continue;
      page.buyer = &demand;
      page.contracts.clear();
      work_page(demand, offers, r, [&](const store::Supplier& offer, store::ContractValue v) {
        page.contracts.push_back(PageContract{&offer, v, offer.term});
      });
      page.preferred = preferred_supplier(r, Request{});
      work(page, run);
      run.leading.insert(run.leading.end(), r.leading.begin(), r.leading.end());
      run.preferred.insert(run.preferred.end(), r.preferred.begin(), r.preferred.end());
      run.records.push_back(Run::Records{r.buyer, run.leading.size(), run.preferred.size()});
    }
  };

  if (threads <= 1 || runs <= 1) {
    for (std::size_t i = 0; i < runs; ++i) {
      ring[0].clear();
      work_run(i);
      deliver(ring[0]);
      ring[0].leave_records();
    }
    return;
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;       // the next run to be taken
  std::size_t delivered = 0;  // runs handed over so far
  bool stop = false;
  auto helper = [&] {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return stop || next >= runs || next < delivered + ring.size(); });
      if (stop || next >= runs) return;
      const std::size_t i = next++;
      lock.unlock();
      work_run(i);
      lock.lock();
      ring[i % ring.size()].ready = true;
      changed.notify_all();
    }
  };
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(helper);
    } catch (const std::system_error&) {
      break;
    }
  }
  {
    std::unique_lock lock(mutex);
    while (delivered < runs) {
      Run& run = ring[delivered % ring.size()];
      if (run.ready) {
        lock.unlock();
        deliver(run);
        run.leave_records();
        run.clear();
        lock.lock();
        ++delivered;
        changed.notify_all();
      } else if (next < runs && next < delivered + ring.size()) {
        // This thread works too while the run it waits for is not done.
        const std::size_t i = next++;
        lock.unlock();
        work_run(i);
        lock.lock();
        ring[i % ring.size()].ready = true;
      } else {
        changed.wait(lock);
      }
    }
    stop = true;
    changed.notify_all();
  }
  for (std::thread& t : helpers) t.join();
}

}  // namespace

void conclude_contracts_quietly(const std::function<void(const BatchPage&)>& page) {
  work_runs([](const BatchPage& p, Run& run) { run.pages.push_back(p); },
            [&](Run& run) {
              for (const BatchPage& p : run.pages) page(p);
            });
  store::remove_all_records(store::contract_store);
}

void conclude_contracts_quietly(const PageText& page, const std::function<void(std::string&)>& done) {
  work_runs([&](const BatchPage& p, Run& run) { page(p, run.text); },
            [&](Run& run) { done(run.text); });
  store::remove_all_records(store::contract_store);
}

}  // namespace contracts
