// Text forms of integers and reals, and the scanners that read them back.

#include "text/numbers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using text::format_integer;
using text::format_real;
using text::scan_integer;
using text::scan_real;
using text::ScanStatus;

namespace {

// ---- An independent reference: the exact decimal digits of a double ----

// Decimal digits of m x 2^e (m < 2^53) by plain big-number arithmetic, and the position
// of the decimal point counted from the first digit.
struct Exact {
  std::string digits;  // no leading zeros
  int point;           // value = 0.digits x 10^point
};

Exact exact_of(double a) {
  int e = 0;
  double frac = std::frexp(a, &e);  // a = frac x 2^e, 0.5 <= frac < 1
  auto m = static_cast<std::uint64_t>(std::ldexp(frac, 53));
  e -= 53;
  // Little-endian limbs of base 10^9.
  std::vector<std::uint64_t> limbs;
  for (std::uint64_t v = m; v != 0; v /= 1000000000) limbs.push_back(v % 1000000000);
  auto multiply = [&](std::uint64_t by) {
    std::uint64_t carry = 0;
    for (auto& l : limbs) {
      std::uint64_t v = l * by + carry;
      l = v % 1000000000;
      carry = v / 1000000000;
    }
    while (carry != 0) {
      limbs.push_back(carry % 1000000000);
      carry /= 1000000000;
    }
  };
  // m x 2^e with e < 0 is m x 5^-e / 10^-e.
  int decimal_shift = 0;
  if (e >= 0) {
    for (int i = 0; i < e; ++i) multiply(2);
  } else {
    for (int i = 0; i < -e; ++i) multiply(5);
    decimal_shift = e;
  }
  std::string s = std::to_string(limbs.back());
  for (std::size_t i = limbs.size() - 1; i-- > 0;) {
    std::string part = std::to_string(limbs[i]);
    s += std::string(9 - part.size(), '0') + part;
  }
  int point = static_cast<int>(s.size()) + decimal_shift;
  while (!s.empty() && s.back() == '0') s.pop_back();
  return {s, point};
}

// The text the rules give for a double, built from the reference digits.
std::string expected_text(double x) {
  if (x == 0) return "0";
  Exact ex = exact_of(std::fabs(x));
  std::string d = ex.digits;
  d.resize(12, '0');
  int point = ex.point;
  std::string kept = d.substr(0, 11);
  if (d[11] >= '5') {
    int i = 10;
    while (i >= 0 && kept[i] == '9') kept[i--] = '0';
    if (i < 0) {
      kept = "1" + kept.substr(0, 10);
      ++point;
    } else {
      ++kept[i];
    }
  }
  while (kept.back() == '0') kept.pop_back();
  int k = static_cast<int>(kept.size());
  std::string out = x < 0 ? "-" : "";
  if (point >= -9 && point <= 9) {
    if (point >= 1) {
      std::string whole = kept.substr(0, std::min(k, point));
      whole.resize(point, '0');
      out += whole;
      if (k > point) out += "." + kept.substr(point);
    } else {
      out += "0." + std::string(-point, '0') + kept;
    }
  } else {
    out += kept.substr(0, 1) + "." + kept.substr(1) + "E";
    int ev = point - 1;
    out += ev < 0 ? "-" : "+";
    std::string mag = std::to_string(std::abs(ev));
    if (mag.size() < 2) mag = "0" + mag;
    out += mag;
  }
  return out;
}

double parse(const char* s) {
  auto r = scan_real(s);
  EXPECT_EQ(r.status, ScanStatus::ok) << s;
  return r.value;
}

// ---- format_integer ----

TEST(FormatInteger, SignAndDigitsOnly) {
  struct Case {
    std::int16_t value;
    const char* text;
  } cases[] = {{0, "0"}, {7, "7"}, {-1, "-1"}, {32767, "32767"}, {-32768, "-32768"}, {100, "100"}};
  for (const auto& c : cases) EXPECT_EQ(format_integer(c.value), c.text) << c.value;
}

// ---- format_real ----

TEST(FormatReal, Examples) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {12.5, "12.5"},
      {-3.25, "-3.25"},
      {100000, "100000"},
      {1.0 / 3, "0.33333333333"},
      {2.0 / 3, "0.66666666667"},
      {999999999.99, "999999999.99"},
      {0.000123, "0.000123"},
      {1.5e-10, "0.00000000015"},
      {1e9, "1.E+09"},
      {1234567890, "1.23456789E+09"},
      {1e-11, "1.E-11"},
      {1e100, "1.E+100"},
      // Fixed form ends at the ninth place either way.
      {1e-10, "0.0000000001"},
      {123456789, "123456789"},
      {120000000, "120000000"},
      {1e10, "1.E+10"},
      {1.5e-11, "1.5E-11"},
      {-2.5e20, "-2.5E+20"},
      {123456789012.0, "1.2345678901E+11"},
      // Digits beyond the twelfth play no part; 0.3 is 0.29999999999999998889...
      {0.1, "0.1"},
      {0.3, "0.3"},
      // A carry out of the first digit raises the exponent.
      {9999999999.95, "1.E+10"},
      {999999999.995, "1.E+09"},
      {99999999999.5, "1.E+11"},
      // The ends of the range of a double.
      {DBL_MAX, "1.7976931349E+308"},
      {-DBL_MAX, "-1.7976931349E+308"},
      {DBL_MIN, "2.2250738585E-308"},
      {std::numeric_limits<double>::denorm_min(), "4.9406564584E-324"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_real(c.value), c.text) << c.text;
}

// Values whose exact expansion has a 5 as its twelfth and last digit: always rounded up,
// where a rounding of ties to even would keep some of them down.
TEST(FormatReal, ExactTiesRoundUp) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {123456789.125, "123456789.13"},  // ties to even would give .12
      {-123456789.125, "-123456789.13"},
      {100000000005.0, "1.0000000001E+11"},
      {100000000025.0, "1.0000000003E+11"},
      {12345678901.5, "1.2345678902E+10"},
      {0.5, "0.5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_real(c.value), c.text) << c.text;
    EXPECT_EQ(format_real(c.value), expected_text(c.value)) << c.text;
  }
}

// Half an ulp either side of a tie decides the twelfth digit by the digits after it.
TEST(FormatReal, NeighboursOfTies) {
  double tie = 123456789.125;
  EXPECT_EQ(format_real(std::nextafter(tie, 0.0)), "123456789.12");
  EXPECT_EQ(format_real(std::nextafter(tie, 1e300)), "123456789.13");

  // Twelve-digit decimals ending in 5 land next to a tie, above or below it.
  std::mt19937_64 rng(12345);
  std::uniform_int_distribution<long long> twelve(100000000000LL, 999999999999LL);
  std::uniform_int_distribution<int> exponent(-334, 296);
  for (int i = 0; i < 3000; ++i) {
    long long d = twelve(rng) / 10 * 10 + 5;
    std::string s = std::to_string(d) + "e" + std::to_string(exponent(rng));
    double x = parse(s.c_str());
    for (double v : {x, std::nextafter(x, 0.0), std::nextafter(x, HUGE_VAL)}) {
      if (v == 0 || !std::isfinite(v)) continue;
      ASSERT_EQ(format_real(v), expected_text(v)) << s;
    }
  }
}

// Decimals of up to eleven digits with every number of places, the doubles next to them,
// and any double of the range prices take: the short way for typed prices gives the exact
// digits' text, and the other values go the exact way.
TEST(FormatReal, DecimalsOfEveryPlaceAndTheirNeighboursMatchExactDigits) {
  std::mt19937_64 rng(11);
  const double powers[] = {1, 10, 100, 1000, 1e4, 1e5, 1e6, 1e7};
  for (int i = 0; i < 10000; ++i) {
    const double decimal = static_cast<double>(rng() % 100000000000ull) / powers[rng() % 8];
    const double any = std::bit_cast<double>(0x3F00000000000000ull + rng() % 0x0900000000000000ull);
    for (double v : {decimal, -decimal, std::nextafter(decimal, 0.0), std::nextafter(decimal, 1e300), any}) {
      if (v == 0) continue;
      char written[text::kRealRoom];
      const std::string expected = expected_text(v);
      ASSERT_EQ(format_real(v), expected) << std::hexfloat << v;
      ASSERT_EQ(std::string(written, text::write_real(written, v)), expected) << std::hexfloat << v;
    }
  }
}

// Every kind of double, against the exact digits.
TEST(FormatReal, RandomDoublesMatchExactDigits) {
  std::mt19937_64 rng(777);
  for (int i = 0; i < 5000; ++i) {
    std::uint64_t bits = rng();
    double x;
    std::memcpy(&x, &bits, sizeof x);
    if (!std::isfinite(x)) continue;
    ASSERT_EQ(format_real(x), expected_text(x)) << std::hexfloat << x;
  }
  // Short decimals, as prices are typed.
  std::uniform_int_distribution<int> cents(-10000000, 10000000);
  for (int i = 0; i < 20000; ++i) {
    double x = cents(rng) / 100.0;
    ASSERT_EQ(format_real(x), expected_text(x)) << x;
  }
}

// ---- scan_real ----

TEST(ScanReal, Accepted) {
  struct Case {
    const char* text;
    double value;
    std::size_t length;
  } cases[] = {
      {"12.5", 12.5, 4},
      {"-3.25", -3.25, 5},
      {"5E", 5, 2},
      {"5e+", 5, 3},
      {"5E-", 5, 3},
      {"1.E+09", 1e9, 6},
      {"1.5e-10", 1.5e-10, 7},
      {".5", 0.5, 2},
      {"5.", 5, 2},
      {"007", 7, 3},
      {"0", 0, 1},
      {"1.2.3", 1.2, 3},
      {"12.5,7)", 12.5, 4},
      {"2E3x", 2000, 3},
      {"1e0000000000000000000000000002", 100, 30},
      {"4.9406564584E-324", std::numeric_limits<double>::denorm_min(), 17},
      {"1.7976931348E+308", 1.7976931348e308, 17},
      {"1e-400", 0, 6},
      {"1e-99999999999999999999999999", 0, 29},
      {"0e99999999999999999999", 0, 22},
  };
  for (const auto& c : cases) {
    auto r = scan_real(c.text);
    EXPECT_EQ(r.status, ScanStatus::ok) << c.text;
    EXPECT_EQ(r.value, c.value) << c.text;
    EXPECT_EQ(r.length, c.length) << c.text;
  }
}

TEST(ScanReal, UnderflowKeepsTheSign) {
  auto r = scan_real("-1e-400");
  ASSERT_EQ(r.status, ScanStatus::ok);
  EXPECT_EQ(r.value, 0.0);
  EXPECT_TRUE(std::signbit(r.value));
  EXPECT_TRUE(std::signbit(scan_real("-0").value));
}

TEST(ScanReal, Refused) {
  struct Case {
    const char* text;
    ScanStatus status;
  } cases[] = {
      {"", ScanStatus::no_digit},
      {"-", ScanStatus::no_digit},
      {".", ScanStatus::no_digit},
      {"-.", ScanStatus::no_digit},
      {"+7", ScanStatus::no_digit},
      {" 7", ScanStatus::no_digit},
      {"E5", ScanStatus::no_digit},
      {"abc", ScanStatus::no_digit},
      {"inf", ScanStatus::no_digit},
      {"nan", ScanStatus::no_digit},
      {"1e400", ScanStatus::out_of_range},
      {"-1e400", ScanStatus::out_of_range},
      {"1e99999999999999999999999", ScanStatus::out_of_range},
      {"1.7976931349e308", ScanStatus::out_of_range},
      // Below the largest double, but shown as 1.7976931349E+308, which would not read.
      {"1.7976931348623157e308", ScanStatus::out_of_range},
      {"1.79769313486e308", ScanStatus::out_of_range},
      {"-1.79769313486e308", ScanStatus::out_of_range},
  };
  for (const auto& c : cases) EXPECT_EQ(scan_real(c.text).status, c.status) << c.text;
}

TEST(ScanReal, LongDigitStrings) {
  // Ten thousand zeros after the point, brought back by the exponent.
  std::string s = "0." + std::string(10000, '0') + "1e10005";
  auto r = scan_real(s);
  ASSERT_EQ(r.status, ScanStatus::ok);
  EXPECT_EQ(r.value, 10000);
  EXPECT_EQ(r.length, s.size());

  // Leading zeros by the thousand.
  s = std::string(5000, '0') + "12.5";
  EXPECT_EQ(scan_real(s).value, 12.5);

  // Five thousand significant digits: correctly rounded, and a non-zero digit far beyond
  // the first ones still tips a value that would otherwise be a tie.
  s = std::string(5000, '1') + "e-4990";
  r = scan_real(s);
  ASSERT_EQ(r.status, ScanStatus::ok);
  EXPECT_EQ(r.value, parse((std::string("1.") + std::string(40, '1') + "e9").c_str()));
  std::string tie = "9007199254740993";  // 2^53 + 1: exactly between two doubles
  EXPECT_EQ(scan_real(tie).value, 9007199254740992.0);
  EXPECT_EQ(scan_real(tie + "." + std::string(3000, '0') + "1").value, 9007199254740994.0);
}

// Whatever is written reads back as a value with the same text.
TEST(ScanReal, ReadsBackEveryWrittenReal) {
  std::mt19937_64 rng(99);
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t bits = rng();
    double x;
    std::memcpy(&x, &bits, sizeof x);
    if (!std::isfinite(x)) continue;
    std::string t = format_real(x);
    auto r = scan_real(t);
    if (std::fabs(x) >= 1.79769313485e308) {
      EXPECT_EQ(r.status, ScanStatus::out_of_range) << t;
      continue;
    }
    ASSERT_EQ(r.status, ScanStatus::ok) << t;
    ASSERT_EQ(r.length, t.size()) << t;
    ASSERT_EQ(format_real(r.value), t) << t;
  }
}

// ---- scan_integer ----

TEST(ScanInteger, Cases) {
  struct Case {
    const char* text;
    ScanStatus status;
    std::int16_t value;
    std::size_t length;
  } cases[] = {
      {"0", ScanStatus::ok, 0, 1},
      {"7,", ScanStatus::ok, 7, 1},
      {"007", ScanStatus::ok, 7, 3},
      {"-32768", ScanStatus::ok, -32768, 6},
      {"32767)", ScanStatus::ok, 32767, 5},
      {"000000000000000000000000001", ScanStatus::ok, 1, 27},
      {"12a", ScanStatus::ok, 12, 2},
      {"32768", ScanStatus::out_of_range, 0, 5},
      {"-32769", ScanStatus::out_of_range, 0, 6},
      {"99999999999999999999", ScanStatus::out_of_range, 0, 20},
      {"", ScanStatus::no_digit, 0, 0},
      {"-", ScanStatus::no_digit, 0, 1},
      {"+7", ScanStatus::no_digit, 0, 0},
      {" 7", ScanStatus::no_digit, 0, 0},
      {"--7", ScanStatus::no_digit, 0, 1},
  };
  for (const auto& c : cases) {
    auto r = scan_integer(c.text);
    EXPECT_EQ(r.status, c.status) << c.text;
    if (c.status == ScanStatus::ok) {
      EXPECT_EQ(r.value, c.value) << c.text;
    }
    EXPECT_EQ(r.length, c.length) << c.text;
  }
}

}  // namespace
