// The one text form of integers and reals, on screen and in the data files,
// and the scanners that read them back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace text {

// "-" for a negative value, then the digits without leading zeros; never a "+".
std::string format_integer(std::int16_t value);

// At most 11 significant digits of the exact value, rounded by the twelfth digit
// alone, trailing zeros dropped; fixed form for decimal exponents -9..9
// ("12.5", "0.00000000015"), exponent form otherwise ("1.E+09", "1.E-11").
std::string format_real(double value);
// The same text written at `out`, which has room for kRealRoom bytes: the end of what was
// written. The longest text is a sign, eleven digits, a point and nine zeros before them,
// or an exponent.
constexpr std::size_t kRealRoom = 32;
char* write_real(char* out, double value);

enum class ScanStatus { ok, no_digit, out_of_range };

struct IntegerScan {
  ScanStatus status;
  std::int16_t value;   // valid when status is ok
  std::size_t length;   // bytes taken from the start of the text
};

// Scans "[-]digits" at the start of `s`: no blanks skipped, no "+" accepted, leading
// zeros allowed; all digits are taken, and a value outside -32768..32767 is out_of_range.
IntegerScan scan_integer(std::string_view s);

struct RealScan {
  ScanStatus status;
  double value;         // valid when status is ok
  std::size_t length;   // bytes taken from the start of the text
};

// Scans "[-]digits[.digits][(E|e)[+|-]digits]" at the start of `s` (no blanks skipped):
// at least one digit before the exponent part, at most one ".", exponent digits optional
// (none counts as 0, so "5E" is 5). A value beyond the range of a double, or so close to
// it that its text form would read back as an infinity, is out_of_range; a value too small
// for a double reads as zero of its sign.
RealScan scan_real(std::string_view s);

}  // namespace text
