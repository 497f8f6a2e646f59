// A price read from a data file line is exactly the value the number scanner gives for
// its text, in the forms the writer uses and in every other form a hand-edited file may
// hold; the line's faults stay those of the scanner.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>

#include "store/datafile_parse.h"
#include "text/numbers.h"

namespace {

std::string buyer_line(const std::string& price) {
  return "\xaf\xae\xaa\xe3\xaf\xa0\xe2\xa5\xab\xec(1,\"F\",\"G\",\"P\",2," + price + ",3)";
}

void expect_as_scanned(const std::string& price) {
  store::Buyer b;
  auto fault = store::parse_line(buyer_line(price), b);
  auto scan = text::scan_real(price);
  if (scan.status != text::ScanStatus::ok || scan.length != price.size()) {
    EXPECT_TRUE(fault.has_value()) << price;
    return;
  }
  ASSERT_FALSE(fault.has_value()) << price << ": " << fault->number;
  EXPECT_EQ(std::bit_cast<std::uint64_t>(b.price), std::bit_cast<std::uint64_t>(scan.value))
      << price;
}

TEST(PriceField, EveryFormReadsAsTheScannerReadsIt) {
  for (const char* price :
       {"0", "-0", "0.0", "-0.000", "5", "5.", "12.5", "-12.5", "0.1", "0.3", "123456789012345",
        "1234567890123456", "12345678.9012345", "1234567.89012345678", "0.000000000000001",
        "9007199254740993", "1E5", "1e-3", "2.5E", ".5", "-.5", "1.2.3", "-", "", "00012.50",
        "99999999999999.9", "1.7976931348623157E308"}) {
    expect_as_scanned(price);
  }
}

TEST(PriceField, RandomPricesOfTheWritersFormReadAsScanned) {
  std::mt19937_64 rng(3);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t whole = rng() % 100000000000ull;
    const int places = static_cast<int>(rng() % 8);
    std::string text = std::to_string(whole);
    if (places > 0) text += "." + std::to_string(rng() % 10000000).substr(0, static_cast<std::size_t>(places));
    if (rng() % 4 == 0) text = "-" + text;
    expect_as_scanned(text);
    expect_as_scanned(text::format_real(static_cast<double>(rng() % 10000000) / 100.0));
  }
}

}  // namespace
