/*
 * Derives every value from row indices with no random source, so equal shapes give equal registers
 * and runs stay comparable. The goods, plant and region names are built once as lists; suppliers,
 * buyers and network links then index into those lists, so the same name matches across stores.
 */
#include "registers.h"

#include <vector>

#include "network/network.h"
#include "text/cp866.h"

using namespace text::literals;

namespace bench {
namespace {

std::string numbered(const std::string& stem, int n) { return stem + std::to_string(n); }

// The remainder is taken before the narrowing, so the result stays within 1 to 32767: i = 32766
// gives 32767 and i = 32767 gives 1.
std::int16_t number_of(int i) { return static_cast<std::int16_t>(1 + i % 32767); }

}  // namespace

// Goods, plants and regions must be at least 1 when rows are generated, since each serves as a
// divisor.
void fill_registers(const RegisterShape& shape) {
  store::remove_all_records(store::supplier_store);
  store::remove_all_records(store::buyer_store);
  store::remove_all_records(store::network_store);
  const std::string firm = "Фирма "_cp, goods = "Товар "_cp, plant = "Завод "_cp,
                    region = "Регион "_cp;
  std::vector<std::string> goods_names, plant_names, region_names;
  for (int g = 0; g < shape.goods; ++g) goods_names.push_back(numbered(goods, g));
  for (int p = 0; p < shape.plants; ++p) plant_names.push_back(numbered(plant, p));
  for (int r = 0; r < shape.regions; ++r) region_names.push_back(numbered(region, r));

  for (const auto& r : region_names) {
    store::append_record(store::network_store, store::sup{network::root_name(), r});
  }
  for (int p = 0; p < shape.plants; ++p) {
    store::append_record(store::network_store,
                         store::sup{region_names[p % shape.regions], plant_names[p]});
  }
  for (int i = 0; i < shape.suppliers; ++i) {
    const int g = i % shape.goods;
    // k counts full passes over the goods, varying plant and quantities within one goods: with
    // 5000 goods and 2000 plants, i = 5003 gives g = 3, k = 1, plant 34.
    const int k = i / shape.goods;
    store::append_record(
        store::supplier_store,
        store::Supplier{number_of(i), numbered(firm, i), goods_names[g],
                        plant_names[(g * 7 + k * 13) % shape.plants],
                        static_cast<std::int16_t>(1 + k % 20), static_cast<std::int16_t>(100 + k % 400),
                        10.0 + (i * 37 % 1000) / 100.0, static_cast<std::int16_t>(1 + (i * 3) % 30)});
  }
  for (int j = 0; j < shape.buyers; ++j) {
    const int g = (j * 3) % shape.goods;
    const int k = j / shape.goods;
    std::string producer;
    switch (j % 3) {
      // Must stay the suppliers' plant formula, so that buyer 5001 (g = 3, k = 1) names plant 34
      // too.
      case 0: producer = plant_names[(g * 7 + k * 13) % shape.plants]; break;
      case 1: producer = region_names[((g * 7 + k * 13) % shape.plants) % shape.regions]; break;
      default: producer = network::root_name(); break;
    }
    store::append_record(
        store::buyer_store,
        store::Buyer{number_of(j), numbered(firm, 1000000 + j), goods_names[g], producer,
                     static_cast<std::int16_t>(5 + j % 100), 12.0 + (j * 11 % 800) / 100.0,
                     static_cast<std::int16_t>(10 + j % 25)});
  }
}

}  // namespace bench
