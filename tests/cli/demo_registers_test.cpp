// The demo registers built into the program: data files in the system's own form, byte
// for byte, and a register set that shows every part of the system at work.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "demo/demo.h"
#include "store/datafile.h"
#include "store/datafile_load.h"
#include "store/store.h"
#include "text/cp866.h"

namespace {

using text::literals::operator""_cp;

std::string file_bytes(const std::string& name) {
  for (const demo::DataFile& f : demo::demo_files()) {
    if (f.name == name) return f.bytes;
  }
  ADD_FAILURE() << "no demo file " << name;
  return {};
}

// Every line of a file as a record, in file order; a malformed line fails the test.
template <class R>
std::vector<R> records_of(const std::string& name) {
  store::RecordStore<R> s;
  std::vector<R> records;
  auto fault = store::load_text(file_bytes(name), name, s);
  EXPECT_FALSE(fault.has_value()) << name << ": " << text::to_utf8(fault->detail);
  store::StoreWalk<R> walk(s);
  while (const R* r = walk.next()) records.push_back(*r);
  return records;
}

// The glyphs of a CP866 string: one per byte.
std::size_t width(const std::string& cp866) { return cp866.size(); }

template <class R>
void expect_saved_as_loaded(const std::string& name) {
  store::RecordStore<R> s;
  const std::string bytes = file_bytes(name);
  auto fault = store::load_text(bytes, name, s);
  ASSERT_FALSE(fault.has_value()) << name << ": " << text::to_utf8(fault->detail);
  EXPECT_EQ(store::store_text(s), bytes) << name;
}

TEST(DemoRegisters, TheThreeFilesAreSavedAsTheyAreLoaded) {
  std::vector<std::string> names;
  for (const demo::DataFile& f : demo::demo_files()) {
    names.push_back(f.name);
    ASSERT_FALSE(f.bytes.empty()) << f.name;
    EXPECT_EQ(f.bytes.substr(f.bytes.size() - 2), "\r\n") << f.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{store::kSupplierFile, store::kBuyerFile, store::kNetworkFile}));
  expect_saved_as_loaded<store::Supplier>(store::kSupplierFile);
  expect_saved_as_loaded<store::Buyer>(store::kBuyerFile);
  expect_saved_as_loaded<store::sup>(store::kNetworkFile);
}

TEST(DemoRegisters, SizesAndTextsLongerThanTheirTableColumns) {
  auto suppliers = records_of<store::Supplier>(store::kSupplierFile);
  auto buyers = records_of<store::Buyer>(store::kBuyerFile);
  // More rows than one screen of a table holds (15), within what a newcomer reads.
  EXPECT_GE(suppliers.size(), 20u);
  EXPECT_LE(suppliers.size(), 40u);
  EXPECT_GE(buyers.size(), 16u);
  EXPECT_LE(buyers.size(), 30u);

  std::set<std::string> goods;
  std::size_t longest_firm = 0, longest_goods = 0, longest_producer = 0;
  for (const auto& s : suppliers) {
    goods.insert(s.goods);
    longest_firm = std::max(longest_firm, width(s.firm));
    longest_goods = std::max(longest_goods, width(s.goods));
    longest_producer = std::max(longest_producer, width(s.producer));
    // Supplier numbers fit the table's two-digit column.
    EXPECT_GE(s.number, 1);
    EXPECT_LE(s.number, 99);
  }
  EXPECT_GE(goods.size(), 3u);
  EXPECT_LE(goods.size(), 8u);
  EXPECT_GT(longest_firm, 12u);
  EXPECT_GT(longest_goods, 19u);
  EXPECT_GT(longest_producer, 13u);
  std::size_t longest_buyer_firm = 0;
  for (const auto& b : buyers) {
    EXPECT_TRUE(goods.count(b.goods)) << text::to_utf8(b.goods);
    longest_buyer_firm = std::max(longest_buyer_firm, width(b.firm));
  }
  EXPECT_GT(longest_buyer_firm, 15u);
}

// Every producer and region the registers name reaches the root, so that no region is
// asked for when records are edited; regions stand two or three levels deep, and one
// producer stands in two regions.
TEST(DemoRegisters, TheNetworkPlacesEveryNameUnderTheRoot) {
  const std::string root = "производитель"_cp;
  std::multimap<std::string, std::string> regions_of;  // object -> region
  std::set<std::string> regions;
  for (const auto& link : records_of<store::sup>(store::kNetworkFile)) {
    regions_of.emplace(link.object, link.region);
    regions.insert(link.region);
  }
  // The number of links from a node up to the root along every path; a cycle or a
  // name without a region fails.
  std::function<int(const std::string&, int)> depth = [&](const std::string& node, int steps) -> int {
    if (node == root) return 0;
    if (steps > 10) {
      ADD_FAILURE() << "a cycle through " << text::to_utf8(node);
      return 0;
    }
    auto [first, last] = regions_of.equal_range(node);
    if (first == last) {
      ADD_FAILURE() << text::to_utf8(node) << " has no region";
      return 0;
    }
    int deepest = 0;
    for (auto it = first; it != last; ++it) deepest = std::max(deepest, 1 + depth(it->second, steps + 1));
    return deepest;
  };
  for (const auto& s : records_of<store::Supplier>(store::kSupplierFile)) depth(s.producer, 0);
  for (const auto& b : records_of<store::Buyer>(store::kBuyerFile)) depth(b.producer, 0);
  int deepest_region = 0;
  for (const auto& region : regions) deepest_region = std::max(deepest_region, depth(region, 0));
  EXPECT_GE(deepest_region, 2);
  EXPECT_LE(deepest_region, 3);

  int in_two_regions = 0;
  for (auto it = regions_of.begin(); it != regions_of.end(); it = regions_of.upper_bound(it->first)) {
    if (regions_of.count(it->first) == 2 && !regions.count(it->first)) ++in_two_regions;
  }
  EXPECT_EQ(in_two_regions, 1);
}

}  // namespace
