// The text forms of reals (one per table row and per saved record), record lines, and
// whole data files of many records, both ways.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "store/datafile_load.h"
#include "store/store.h"
#include "text/numbers.h"

namespace {

std::vector<double> prices(std::size_t n) {
  std::mt19937_64 rng(5);
  std::uniform_int_distribution<int> cents(1, 10000000);
  std::vector<double> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(cents(rng) / 100.0);
  return out;
}

void BM_FormatRealPrices(benchmark::State& state) {
  auto values = prices(4096);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(text::format_real(values[i++ & 4095]));
  }
}
BENCHMARK(BM_FormatRealPrices);

// Values that take the full expansion: exact decimals whose digits after the twelfth
// are all zeros.
void BM_FormatRealExactDecimals(benchmark::State& state) {
  std::vector<double> values = {0.5, 12.5, 100000, 1e9, 123456789.125, 0.25, 3, 1e100};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(text::format_real(values[i++ % values.size()]));
  }
}
BENCHMARK(BM_FormatRealExactDecimals);

void BM_ScanReal(benchmark::State& state) {
  std::vector<std::string> texts;
  for (double v : prices(4096)) texts.push_back(text::format_real(v));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(text::scan_real(texts[i++ & 4095]));
  }
}
BENCHMARK(BM_ScanReal);

std::string supplier_file(std::size_t n) {
  store::RecordStore<store::Supplier> s;
  auto p = prices(n);
  for (std::size_t i = 0; i < n; ++i) {
    s.append(store::Supplier{static_cast<std::int16_t>(i), "Firm " + std::to_string(i % 977),
                             "Goods " + std::to_string(i % 101), "Plant " + std::to_string(i % 31),
                             10, 500, p[i], 7});
  }
  return store::store_text(s);
}

void BM_LoadSupplierFile(benchmark::State& state) {
  std::string bytes = supplier_file(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    store::RecordStore<store::Supplier> s{{&store::Supplier::number, &store::Supplier::goods}};
    auto fault = store::load_text(bytes, "kurs1.dat", s);
    benchmark::DoNotOptimize(fault);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_LoadSupplierFile)->Arg(100000)->Unit(benchmark::kMillisecond);

// One line's own cost, both ways: every line of the file parsed into the same record,
// and written into the same room, so that the store's memory takes no part.
std::vector<std::string_view> lines_of(const std::string& text) {
  std::vector<std::string_view> lines;
  store::LineSplitter splitter;
  // The lines lie inside the one block; none is copied.
  splitter.feed(text, [&](std::string_view line) { lines.push_back(line); });
  return lines;
}

void BM_ParseSupplierLines(benchmark::State& state) {
  const std::string bytes = supplier_file(static_cast<std::size_t>(state.range(0)));
  const std::vector<std::string_view> lines = lines_of(bytes);
  store::Supplier record;
  for (auto _ : state) {
    for (std::string_view line : lines) benchmark::DoNotOptimize(store::parse_line(line, record));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(BM_ParseSupplierLines)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_WriteSupplierLines(benchmark::State& state) {
  const std::string bytes = supplier_file(static_cast<std::size_t>(state.range(0)));
  std::vector<store::Supplier> all;
  for (std::string_view line : lines_of(bytes)) {
    store::Supplier record;
    store::parse_line(line, record);
    all.push_back(std::move(record));
  }
  std::vector<char> room(4096);
  for (auto _ : state) {
    for (const store::Supplier& r : all) {
      char* end = store::write_line(room.data(), r);
      benchmark::DoNotOptimize(end);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_WriteSupplierLines)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SaveSupplierText(benchmark::State& state) {
  std::string bytes = supplier_file(static_cast<std::size_t>(state.range(0)));
  store::RecordStore<store::Supplier> s;
  store::load_text(bytes, "kurs1.dat", s);
  for (auto _ : state) benchmark::DoNotOptimize(store::store_text(s));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_SaveSupplierText)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
