// A price read from a data file line is exactly the value the number scanner gives for
// its text, in the forms the writer uses and in every other form a hand-edited file may
// hold; the line's faults stay those of the scanner. A price written to a line is the
// text the number formatter gives.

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

// The price field of the line written for a buyer of price `price`.
std::string written_price(double price) {
  std::string line;
  store::append_line(line, store::Buyer{1, "F", "G", "P", 2, price, 3});
  const std::size_t end = line.rfind(',');
  const std::size_t start = line.rfind(',', end - 1) + 1;
  return line.substr(start, end - start);
}

TEST(PriceField, WrittenAsTheFormatterWritesIt) {
  for (double price : {0.0, -0.0, 1.0, 12.5, -12.5, 0.1, 0.3, 0.001, 0.0009999, 99999999.0,
                       99999999.5, 100000000.0, 1e-10, 123456.789012, 0.000123456, 1234567.891,
                       99999.999999, 2.675, 1e300, -3.25e-7, 5e-324}) {
    EXPECT_EQ(written_price(price), text::format_real(price)) << price;
  }
  std::mt19937_64 rng(7);
  const double powers[] = {1, 10, 100, 1000, 1e4, 1e5, 1e6, 1e7};
  for (int i = 0; i < 50000; ++i) {
    const double decimal = static_cast<double>(rng() % 100000000000ull) / powers[rng() % 8];
    const double near = decimal * (1 + static_cast<double>(static_cast<std::int64_t>(rng() % 9) - 4) * 1e-16);
    const double any = std::bit_cast<double>(0x3F00000000000000ull + rng() % 0x0900000000000000ull);
    for (double v : {decimal, -decimal, near, any}) {
      ASSERT_EQ(written_price(v), text::format_real(v)) << std::hexfloat << v;
    }
  }
}

// Every integer field value goes out as the formatter writes it.
TEST(IntegerField, EveryValueWrittenAsTheFormatterWritesIt) {
  for (int v = -32768; v <= 32767; ++v) {
    const auto n = static_cast<std::int16_t>(v);
    std::string line;
    store::append_line(line, store::Buyer{n, "F", "G", "P", 2, 1.5, 3});
    const std::size_t start = line.find('(') + 1;
    ASSERT_EQ(line.substr(start, line.find(',') - start), text::format_integer(n)) << v;
  }
}

}  // namespace
