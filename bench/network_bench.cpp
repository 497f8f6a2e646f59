// Writing the supplier and buyer tables of a large register, and the inclusion tests of a
// large classifying network.

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "console/backend.h"
#include "console/console.h"
#include "network/network.h"
#include "network/tables.h"
#include "store/store.h"

namespace {

// Answers every key wait at once and draws nothing: what is measured is the table
// writing into the screen model.
class InstantKeys : public console::Backend {
 public:
  console::Key wait_key(const console::ScreenView&) override { return {' ', false}; }
  std::optional<console::Key> poll_key() override { return std::nullopt; }
  void tone(const console::ScreenView&, int, int, int) override {}
  void finish(const console::ScreenView&, int) override {}
};

void install_instant_keys() {
  static bool installed = false;
  if (!installed) console::install_backend(std::make_unique<InstantKeys>());
  installed = true;
}

void fill_registers(int rows) {
  store::remove_all_records(store::supplier_store);
  store::remove_all_records(store::buyer_store);
  for (int i = 0; i < rows; ++i) {
    const auto n = static_cast<std::int16_t>(i % 30000);
    store::append_record(store::supplier_store,
                         store::Supplier{n, "Firm " + std::to_string(i), "Sugar", "Plant " + std::to_string(i % 97),
                                         10, 500, 12.5 + i % 7, 7});
    store::append_record(store::buyer_store, store::Buyer{n, "Firm " + std::to_string(i), "Sugar",
                                                          "Region " + std::to_string(i % 13), 20, 14.25, 10});
  }
}

void BM_SupplierTable(benchmark::State& state) {
  install_instant_keys();
  fill_registers(static_cast<int>(state.range(0)));
  for (auto _ : state) network::show_supplier_table();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SupplierTable)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_BuyerTable(benchmark::State& state) {
  install_instant_keys();
  fill_registers(static_cast<int>(state.range(0)));
  for (auto _ : state) network::show_buyer_table();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuyerTable)->Arg(100000)->Unit(benchmark::kMillisecond);

// 50 countries of 20 regions of 50 producers under the root: 51 050 links.
constexpr int kCountries = 50, kRegions = 20, kProducers = 50;

std::string country(int c) { return "Country " + std::to_string(c); }
std::string region(int c, int r) { return country(c) + "/" + std::to_string(r); }
std::string producer(int c, int r, int p) { return region(c, r) + "/Plant " + std::to_string(p); }

void build_network() {
  static bool built = false;
  if (built) return;
  built = true;
  store::remove_all_records(store::network_store);
  for (int c = 0; c < kCountries; ++c) {
    store::append_record(store::network_store, store::sup{network::root_name(), country(c)});
    for (int r = 0; r < kRegions; ++r) {
      store::append_record(store::network_store, store::sup{country(c), region(c, r)});
      for (int p = 0; p < kProducers; ++p) {
        store::append_record(store::network_store, store::sup{region(c, r), producer(c, r, p)});
      }
    }
  }
}

// A buyer asking for a whole country, a supplier from its last region.
void BM_SameOrBelowCountry(benchmark::State& state) {
  build_network();
  const std::string required = country(7), offered = producer(7, kRegions - 1, kProducers - 1);
  for (auto _ : state) benchmark::DoNotOptimize(network::same_or_below(required, offered));
}
BENCHMARK(BM_SameOrBelowCountry)->Unit(benchmark::kMicrosecond);

// The root holds the whole network: the counting walk visits every link.
void BM_LiesBelowRoot(benchmark::State& state) {
  build_network();
  const std::string offered = producer(kCountries - 1, kRegions - 1, kProducers - 1);
  for (auto _ : state) benchmark::DoNotOptimize(network::lies_below(offered, network::root_name()));
  state.counters["links"] = static_cast<double>(store::network_store.size());
}
BENCHMARK(BM_LiesBelowRoot)->Unit(benchmark::kMillisecond);

// Once the branch below the root is counted, a test against it is a look-up.
void BM_SameOrBelowRoot(benchmark::State& state) {
  build_network();
  const std::string offered = producer(kCountries - 1, kRegions - 1, kProducers - 1);
  for (auto _ : state) benchmark::DoNotOptimize(network::same_or_below(network::root_name(), offered));
}
BENCHMARK(BM_SameOrBelowRoot)->Unit(benchmark::kMicrosecond);

// A supplier from another country: the answer is no.
void BM_SameOrBelowOtherCountry(benchmark::State& state) {
  build_network();
  const std::string required = country(3), offered = producer(8, 5, 5);
  for (auto _ : state) benchmark::DoNotOptimize(network::same_or_below(required, offered));
}
BENCHMARK(BM_SameOrBelowOtherCountry)->Unit(benchmark::kMicrosecond);

// A placed producer: place_object asks nothing.
void BM_PlacePlacedObject(benchmark::State& state) {
  build_network();
  const std::string placed = producer(20, 10, 25);
  for (auto _ : state) benchmark::DoNotOptimize(network::place_object(placed));
}
BENCHMARK(BM_PlacePlacedObject)->Unit(benchmark::kMicrosecond);

}  // namespace
