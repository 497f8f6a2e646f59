// The work behind the pages of the batch conclusion and of a search: the contracts of each
// buyer found, the rules applied page by page on the buyer's own records, and the batch
// without the screen worked on every core.

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "contracts/contracts.h"
#include "contracts/page_records.h"
#include "parallel/parallel.h"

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

BuyerRecords& page_records() {
  static thread_local BuyerRecords records;
  return records;
}

}  // namespace

void find_all_contracts(const PageFound& page, const std::function<void()>& before,
                        const std::function<bool()>& ended) {
  Matcher matcher;
  std::vector<const store::Supplier*> offers;
  store::StoreWalk<store::Buyer> buyers(store::buyer_store);
  while (const store::Buyer* demand = buyers.next()) {
    if (before) before();
    if (const store::Buyer* next = store::buyer_store.next_of(*demand)) matcher.look_ahead(*next);
    offers.clear();
    matcher.find_offers(*demand, offers);
    if (offers.empty()) continue;
    page(*demand, offers);
    if (ended && ended()) return;
  }
}

const store::Supplier* work_buyer_page(const store::Buyer& demand,
                                       const std::vector<const store::Supplier*>& offers,
                                       const Request& request, const PageRow& row) {
  BuyerRecords& r = page_records();
  work_page(demand, offers, r, Placeholders::per_contract, row);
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
// the runs before it are handed over. Runs lie on cache lines of their own, since their
// threads write them side by side.
struct alignas(64) Run {
  std::vector<const store::Buyer*> buyers;
  std::string text;
  std::vector<BatchPage> pages;  // kept when the pages are handed over in order

  void clear() {
    buyers.clear();
    text.clear();
    pages.clear();
  }
};

constexpr std::size_t kRunBuyers = 128;
// The batch's threads gain nothing beyond this many; each takes its share of the runs in
// flight, so that the text waiting to be handed over is bounded too.
constexpr std::size_t kMostThreads = 16;

// Works the pages of every buyer in runs, on every core, and hands each run to `deliver`
// on this thread in buyer-store order. `work` is called on the thread that works the page.
// The pages keep their records to themselves: the working stores stay empty, since
// nothing looks at them after a batch without the screen, and the leading records of
// every buyer of a large register can take as much room as the register itself.
template <class Work, class Deliver>
void work_runs(Work&& work, Deliver&& deliver) {
  store::remove_all_records(store::best_store);
  store::remove_all_records(store::best2_store);
  const std::size_t threads = std::min(parallel::usable_cores(), kMostThreads);
  Matcher matcher;
  // The suppliers of each goods gathered, and the network's answers learnt without asking
  // for each, side by side (the one walks the suppliers, the other the buyers and the
  // network), before the other threads start.
  parallel::run_jobs(2, threads, [&](std::size_t i) {
    if (i == 0) {
      matcher.gather_all();
    } else {
      matcher.learn_network();
    }
  });
  // Runs are taken in buyer-store order, each with the next buyers of one walk; at most
  // twice as many as there are threads are worked or wait to be handed over at a time.
  store::StoreWalk<store::Buyer> walk(store::buyer_store);
  parallel::run_in_order<Run>(
      threads, 2 * threads,
      [&](Run& run) {
        run.clear();
        while (run.buyers.size() < kRunBuyers) {
          const store::Buyer* b = walk.next();
          if (b == nullptr) break;
          run.buyers.push_back(b);
        }
        return !run.buyers.empty();
      },
      [&](Run& run) {
        BatchPage page{nullptr, {}, nullptr};
        BuyerRecords& r = page_records();
        matcher.pages_of(run.buyers, [&](const store::Buyer& demand, const std::vector<const store::Supplier*>& offers) {
          page.buyer = &demand;
          page.contracts.clear();
          work_page(demand, offers, r, Placeholders::one, [&](const store::Supplier& offer, store::ContractValue v) {
            page.contracts.push_back(PageContract{&offer, v, offer.term});
          });
          page.preferred = preferred_supplier(r, Request{});
          work(page, run);
        });
      },
      [&](Run& run) {
        deliver(run);
        return true;
      });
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
