#include "text/numbers.h"

#include <charconv>

namespace text {

std::string format_integer(std::int16_t value) { return std::to_string(value); }

std::string format_real(double value) {
  // Placeholder until the exact 11-digit form is in place.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 11);
  return std::string(buf, res.ptr);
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

RealScan scan_real(std::string_view s) {
  // Placeholder until the shared real scanner is in place.
  double value = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), value);
  if (res.ec == std::errc::invalid_argument) return {ScanStatus::no_digit, 0, 0};
  if (res.ec == std::errc::result_out_of_range) return {ScanStatus::out_of_range, 0, 0};
  return {ScanStatus::ok, value, static_cast<std::size_t>(res.ptr - s.data())};
}

}  // namespace text
