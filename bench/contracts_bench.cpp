// The batch contract conclusion over large registers: finding the contracts, and the
// revision work of the display that chooses each buyer's preferred contract.

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "console/backend.h"
#include "console/console.h"
#include "contracts/contracts.h"
#include "network/network.h"
#include "store/store.h"

namespace {

constexpr int kGoods = 2000;
constexpr int kPlants = 1000;
constexpr int kRegions = 50;

// Answers every key wait at once and draws nothing.
class NoWaits : public console::Backend {
 public:
  console::Key wait_key(const console::ScreenView&) override { return {' ', false}; }
  std::optional<console::Key> poll_key() override { return std::nullopt; }
  void tone(const console::ScreenView&, int, int, int) override {}
  void finish(const console::ScreenView&, int) override {}
};

std::string plant(int p) { return "Plant " + std::to_string(p); }
std::string region(int r) { return "Region " + std::to_string(r); }

// `rows` suppliers and `rows` buyers over kGoods goods names, so that every buyer meets
// rows / kGoods suppliers of its goods and makes a contract with a few of them. Plants lie
// in regions, regions in the root; half the buyers name a region, half a plant.
void fill_registers(int rows) {
  store::remove_all_records(store::supplier_store);
  store::remove_all_records(store::buyer_store);
  store::remove_all_records(store::network_store);
  const std::string& root = network::root_name();
  for (int r = 0; r < kRegions; ++r) store::append_record(store::network_store, store::sup{root, region(r)});
  for (int p = 0; p < kPlants; ++p) {
    store::append_record(store::network_store, store::sup{region(p % kRegions), plant(p)});
  }
  for (int i = 0; i < rows; ++i) {
    const int g = i % kGoods;
    const int k = i / kGoods;
    const int p = (g + 97 * k) % kPlants;
    store::append_record(store::supplier_store,
                         store::Supplier{static_cast<std::int16_t>(i + 1), "Firm " + std::to_string(i),
                                         "Goods " + std::to_string(g), plant(p),
                                         static_cast<std::int16_t>(1 + k % 5), 500,
                                         10.0 + (i * 7) % 10, static_cast<std::int16_t>(1 + (i * 3) % 9)});
  }
  for (int j = 0; j < rows; ++j) {
    const int g = j % kGoods;
    const int k = j / kGoods;
    const int p = (g + 97 * k) % kPlants;
    const std::string producer = j % 2 ? region(p % kRegions) : root;
    store::append_record(store::buyer_store,
                         store::Buyer{static_cast<std::int16_t>(j + 1), "Buyer " + std::to_string(j),
                                      "Goods " + std::to_string(g), producer, 20,
                                      14.0 + j % 5, static_cast<std::int16_t>(4 + j % 5)});
  }
}

void empty_working_stores() {
  store::remove_all_records(store::contract_store);
  store::remove_all_records(store::best_store);
  store::remove_all_records(store::best2_store);
}

void BM_FindAllContracts(benchmark::State& state) {
  fill_registers(static_cast<int>(state.range(0)));
  std::size_t contracts = 0;
  for (auto _ : state) {
    contracts = 0;
    contracts::find_all_contracts(
        [&](const store::Buyer&, const std::vector<const store::Supplier*>& offers) {
          contracts += offers.size();
        });
  }
  state.counters["contracts"] = static_cast<double>(contracts);
}
BENCHMARK(BM_FindAllContracts)->Arg(20000)->Unit(benchmark::kMillisecond);

// The batch apart from the screen: every page found, its records revised, its preferred
// supplier looked up, on every core.
void BM_ConcludeQuietly(benchmark::State& state) {
  fill_registers(static_cast<int>(state.range(0)));
  std::size_t preferred = 0;
  for (auto _ : state) {
    preferred = 0;
    contracts::conclude_contracts_quietly([&](const contracts::BatchPage& page) {
      if (page.preferred != nullptr) ++preferred;
    });
  }
  state.counters["preferred"] = static_cast<double>(preferred);
}
BENCHMARK(BM_ConcludeQuietly)->Arg(20000)->Unit(benchmark::kMillisecond);

// The whole of choice 4 with every key wait answered at once: matching, then every page
// written into the screen model.
void BM_ConcludeContracts(benchmark::State& state) {
  console::install_backend(std::make_unique<NoWaits>());
  fill_registers(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    empty_working_stores();
    state.ResumeTiming();
    contracts::conclude_contracts();
  }
}
BENCHMARK(BM_ConcludeContracts)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// One buyer's page of `rows` contracts of equal value: every contract joins the leading
// records, and the preferred record is revised against all of them. With terms of 1000
// or more the preferred record stays the placeholders, one per contract.
void BM_RevisePageOfTies(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const auto term = static_cast<std::int16_t>(state.range(1));
  store::remove_all_records(store::supplier_store);
  store::remove_all_records(store::buyer_store);
  store::append_record(store::buyer_store, store::Buyer{1, "Buyer", "Tea", "P", 10, 50, 30000});
  for (int i = 1; i <= rows; ++i) {
    store::append_record(store::supplier_store,
                         store::Supplier{static_cast<std::int16_t>(i), "Firm", "Tea", "P", 1, 50,
                                         1, term});
  }
  std::vector<const store::Supplier*> offers;
  store::StoreWalk<store::Supplier> walk(store::supplier_store);
  while (const store::Supplier* s = walk.next()) offers.push_back(s);
  const store::Buyer& demand = *store::buyer_store.first();
  for (auto _ : state) {
    benchmark::DoNotOptimize(contracts::work_buyer_page(
        demand, offers, {}, [](const store::Supplier&, store::ContractValue) {}));
  }
}
BENCHMARK(BM_RevisePageOfTies)
    ->Args({1000, 5})
    ->Args({5000, 1500})
    ->Args({10000, 1500})
    ->Args({1000, 1500})
    ->Args({20000, 5})
    ->Args({20000, 1500})
    ->Unit(benchmark::kMillisecond);

}  // namespace
