#include "text/numbers.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>

namespace text {
namespace {

// Significant digits and exponent of the exact decimal value of a positive finite double:
// the value is 0.d1d2d3... x 10^point.
struct Digits {
  char d[12];  // the first twelve significant digits, '0'..'9'
  int point;
};

// Writes `a` with `precision` digits after the first one ("d.ddd...e+XX") and takes the
// first twelve digits and the exponent. The result is rounded at the last digit written.
void scientific(double a, int precision, char* buf, std::size_t size, Digits& out) {
  auto res = std::to_chars(buf, buf + size, a, std::chars_format::scientific, precision);
  out.d[0] = buf[0];
  std::memcpy(out.d + 1, buf + 2, 11);
  const char* e = std::strchr(buf, 'e');
  int exp10 = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), res.ptr, exp10);
  out.point = exp10 + 1;
}

// A normal double lies within 2^-53 of its shortest form, far inside half a unit of the
// eleventh digit, so a shortest form of at most eleven digits is the rounded value
// itself: its digits, then zeros. Typed prices all take this way.
bool shortest_digits(double a, char* buf, std::size_t size, Digits& out) {
  if (a < DBL_MIN) return false;  // subnormals carry fewer digits of their own
  auto res = std::to_chars(buf, buf + size, a, std::chars_format::scientific);
  const char* e = std::find(buf, res.ptr, 'e');
  int count = 0;
  for (const char* p = buf; p < e; ++p) {
    if (*p == '.') continue;
    if (count == 11) return false;
    out.d[count++] = *p;
  }
  std::fill(out.d + count, out.d + 12, '0');
  int exp10 = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), res.ptr, exp10);
  out.point = exp10 + 1;
  return true;
}

// The first twelve digits of the exact value. Twenty-five correctly rounded digits give
// them unless the digits after the twelfth are all 0s or all 9s, where the rounding of
// the twenty-fifth may have carried into them; then the full expansion decides (a double
// has at most 767 significant digits).
Digits exact_digits(double a) {
  char buf[800];
  Digits out;
  if (shortest_digits(a, buf, sizeof buf, out)) return out;
  scientific(a, 24, buf, sizeof buf, out);
  const char* tail = buf + 13;  // digits 13..25
  bool zeros = true, nines = true;
  for (int i = 0; i < 13; ++i) {
    zeros = zeros && tail[i] == '0';
    nines = nines && tail[i] == '9';
  }
  if (zeros || nines) scientific(a, 766, buf, sizeof buf, out);
  return out;
}

void append_exponent(std::string& out, int exponent) {
  out += exponent < 0 ? '-' : '+';
  int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude < 10) out += '0';
  out += std::to_string(magnitude);
}

// The digits of `digits` / 10^places with the fraction's trailing zeros dropped (the
// division by a constant).
template <int places>
char* put_fixed(char* p, std::uint64_t digits) {
  constexpr std::uint64_t kUnit = [] {
    std::uint64_t u = 1;
    for (int i = 0; i < places; ++i) u *= 10;
    return u;
  }();
  p = std::to_chars(p, p + 20, digits / kUnit).ptr;
  std::uint64_t fraction = digits % kUnit;
  if (fraction == 0) return p;
  int kept = places;  // fraction digits left once trailing zeros go
  while (fraction % 10 == 0) {
    fraction /= 10;
    --kept;
  }
  *p++ = '.';
  char* const end = p + kept;
  for (char* q = end; q > p; fraction /= 10) *--q = static_cast<char>('0' + fraction % 10);
  return end;
}

// A short decimal (at most eleven digits, as many places as fit in them up to six,
// between 0.001 and 10^8), as prices are typed, is written without the exact digits: the
// double nearest to that decimal lies so close to it that its eleven digits rounded by the
// twelfth are the decimal's own. Decimals of eleven digits lie so far apart that no other
// one is nearest to the same double, so one try with the most places tells. Nullptr,
// having written nothing, for any other value.
char* put_short_decimal(char* p, double v) {
  static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
  const double a = std::fabs(v);
  if (!(a >= 1e-3 && a < 1e8)) return nullptr;
  const int places = a < 1e5 ? 6 : a < 1e6 ? 5 : a < 1e7 ? 4 : 3;
  const double m = std::nearbyint(a * kPowers[places]);
  if (m / kPowers[places] != a) return nullptr;
  const auto digits = static_cast<std::uint64_t>(m);
  if (v < 0) *p++ = '-';
  switch (places) {
    case 6: return put_fixed<6>(p, digits);
    case 5: return put_fixed<5>(p, digits);
    case 4: return put_fixed<4>(p, digits);
    default: return put_fixed<3>(p, digits);
  }
}

// Any value, from its exact digits.
std::string exact_form(double value) {
  if (value == 0) return "0";
  if (!std::isfinite(value)) {
    // Never produced by the scanners; written plainly so that a fault elsewhere shows.
    return std::isnan(value) ? "nan" : value < 0 ? "-inf" : "inf";
  }
  Digits x = exact_digits(std::fabs(value));

  // Eleven digits, rounded by the twelfth alone.
  char d[11];
  std::memcpy(d, x.d, 11);
  int point = x.point;
  if (x.d[11] >= '5') {
    int i = 10;
    while (i >= 0 && d[i] == '9') d[i--] = '0';
    if (i >= 0) {
      ++d[i];
    } else {
      d[0] = '1';
      ++point;
    }
  }
  int k = 11;
  while (d[k - 1] == '0') --k;

  std::string out;
  if (value < 0) out += '-';
  if (point >= -9 && point <= 9) {
    if (point >= 1) {
      for (int i = 0; i < point; ++i) out += i < k ? d[i] : '0';
      if (k > point) {
        out += '.';
        out.append(d + point, static_cast<std::size_t>(k - point));
      }
    } else {
      out += "0.";
      out.append(static_cast<std::size_t>(-point), '0');
      out.append(d, static_cast<std::size_t>(k));
    }
  } else {
    out += d[0];
    out += '.';
    out.append(d + 1, static_cast<std::size_t>(k - 1));
    out += 'E';
    append_exponent(out, point - 1);
  }
  return out;
}

}  // namespace

std::string format_integer(std::int16_t value) { return std::to_string(value); }

char* write_real(char* out, double value) {
  if (char* end = put_short_decimal(out, value)) return end;
  const std::string text = exact_form(value);
  return std::copy(text.begin(), text.end(), out);
}

std::string format_real(double value) {
  char text[kRealRoom];
  return std::string(text, write_real(text, value));
}

IntegerScan scan_integer(std::string_view s) {
  std::size_t i = 0;
  bool negative = i < s.size() && s[i] == '-';
  if (negative) ++i;
  std::size_t first_digit = i;
  long magnitude = 0;
  bool too_big = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (!too_big) {
      magnitude = magnitude * 10 + (s[i] - '0');
      too_big = magnitude > 32768;
    }
  }
  if (i == first_digit) return {ScanStatus::no_digit, 0, i};
  long value = negative ? -magnitude : magnitude;
  if (too_big || value < -32768 || value > 32767) return {ScanStatus::out_of_range, 0, i};
  return {ScanStatus::ok, static_cast<std::int16_t>(value), i};
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits beyond this many only decide the rounding through whether any is non-zero.
constexpr std::size_t kKeptDigits = 800;
// Typed exponents saturate here, far beyond the range of a double either way; the
// point position is bounded by the length of the text and needs no limit.
constexpr long long kExponentLimit = 1000000000000000LL;
// The exponent handed to the converter: still far beyond the range of a double.
constexpr long long kConvertLimit = 100000;

long long clamp(long long e, long long limit) { return e > limit ? limit : e < -limit ? -limit : e; }

}  // namespace

RealScan scan_real(std::string_view s) {
  std::size_t i = 0;
  bool negative = i < s.size() && s[i] == '-';
  if (negative) ++i;

  // Mantissa: digits with at most one point. Only the significant digits are kept, as
  // 0.DDD... x 10^point.
  char buf[kKeptDigits + 32];
  std::size_t kept = 0;
  bool sticky = false;   // a non-zero digit beyond the kept ones
  bool any_digit = false;
  bool seen_point = false;
  long long point = 0;
  buf[kept++] = '0';
  buf[kept++] = '.';
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '.' && !seen_point) {
      seen_point = true;
      continue;
    }
    if (!is_digit(c)) break;
    any_digit = true;
    bool significant = kept > 2 || c != '0';
    if (significant && !seen_point) ++point;
    if (!significant && seen_point) --point;
    if (!significant) continue;
    if (kept - 2 < kKeptDigits) {
      buf[kept++] = c;
    } else if (c != '0') {
      sticky = true;
    }
  }
  if (!any_digit) return {ScanStatus::no_digit, 0, i};

  // Exponent: "E" or "e", an optional sign, any number of digits (none is 0).
  long long exponent = 0;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
    ++i;
    bool minus = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) minus = s[i++] == '-';
    for (; i < s.size() && is_digit(s[i]); ++i) {
      exponent = clamp(exponent * 10 + (s[i] - '0'), kExponentLimit);
    }
    if (minus) exponent = -exponent;
  }

  double zero = negative ? -0.0 : 0.0;
  if (kept == 2) return {ScanStatus::ok, zero, i};
  if (sticky) buf[kept++] = '1';
  long long e = clamp(point + exponent, kConvertLimit);
  buf[kept++] = 'e';
  auto res = std::to_chars(buf + kept, buf + sizeof buf, e);
  double magnitude = 0;
  auto conv = std::from_chars(buf, res.ptr, magnitude);
  if (conv.ec == std::errc::result_out_of_range) {
    // The leading digit stands at 10^(e-1): a positive e is beyond the largest double,
    // anything else is below the smallest one and reads as zero.
    if (e > 0) return {ScanStatus::out_of_range, 0, i};
    return {ScanStatus::ok, zero, i};
  }
  double value = negative ? -magnitude : magnitude;
  if (magnitude >= 1e308) {
    // So close to the largest double that its eleven-digit form may read back as an
    // infinity: such a value could be shown and saved but never read again.
    std::string shown = exact_form(magnitude);
    double back = 0;
    auto again = std::from_chars(shown.data(), shown.data() + shown.size(), back);
    if (again.ec != std::errc()) return {ScanStatus::out_of_range, 0, i};
  }
  return {ScanStatus::ok, value, i};
}

}  // namespace text
