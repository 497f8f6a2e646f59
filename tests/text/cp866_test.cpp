// Code page 866 against tables of its own, not against itself: the letters, signs and
// box pieces (bytes 128-255) and ASCII as the C library's iconv converts CP866, and
// the PC glyphs of the control bytes (0-31, 127) from a table written out here, in
// code points. Every byte, both ways.

#include <iconv.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "text/cp866.h"

namespace {

// The glyphs a PC shows for the control bytes 0-31, and for 127 (byte 0 shows blank).
constexpr char32_t kControlGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 0-7
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 8-15
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 16-23
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 24-31
};
constexpr char32_t kGlyph127 = 0x2302;

// `in` converted by iconv from the character set `from` to `to`; the test fails on any
// byte iconv refuses.
std::string iconv_convert(const char* to, const char* from, std::string_view in) {
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv cannot convert " << from << " to " << to;
    return {};
  }
  std::string out(in.size() * 8 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  std::size_t src_left = in.size();
  char* dst = out.data();
  std::size_t dst_left = out.size();
  if (::iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1)) {
    ADD_FAILURE() << "iconv " << from << " to " << to << " stopped " << src_left << " bytes before the end, errno "
                  << errno;
  }
  ::iconv_close(cd);
  out.resize(out.size() - dst_left);
  return out;
}

// The characters of UTF-32LE bytes.
std::u32string decode_utf32le(const std::string& bytes) {
  std::u32string out;
  for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
    auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(bytes[i + k])); };
    out += b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
  }
  return out;
}

std::string encode_utf32le(char32_t ch) {
  std::string out;
  for (int k = 0; k < 4; ++k) out += static_cast<char>((ch >> (8 * k)) & 0xFF);
  return out;
}

std::string all_bytes() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

// What iconv makes of each byte as CP866.
const std::u32string& iconv_characters() {
  static const std::u32string chars = decode_utf32le(iconv_convert("UTF-32LE", "CP866", all_bytes()));
  return chars;
}

bool is_control(int b) { return b < 32 || b == 127; }

// The glyph each byte shows: the PC glyph of a control byte, else iconv's character.
char32_t reference_glyph(int b) {
  if (b < 32) return kControlGlyphs[b];
  if (b == 127) return kGlyph127;
  return iconv_characters().at(static_cast<std::size_t>(b));
}

// A character as UTF-8, encoded by iconv.
std::string utf8_by_iconv(char32_t ch) { return iconv_convert("UTF-8", "UTF-32LE", encode_utf32le(ch)); }

std::string hex(int b) {
  char s[8];
  std::snprintf(s, sizeof s, "0x%02X", b);
  return s;
}

TEST(CodePage, IconvGivesACharacterForEveryByte) {
  ASSERT_EQ(iconv_characters().size(), 256u);
  // The table the rest stands on: ASCII below 128, letters and box pieces above it.
  EXPECT_EQ(iconv_characters()[0x41], U'A');
  EXPECT_EQ(iconv_characters()[0x80], U'А');
  EXPECT_EQ(iconv_characters()[0xC4], U'─');
}

TEST(CodePage, EveryByteShowsItsGlyph) {
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(static_cast<std::uint32_t>(text::glyph_of(static_cast<std::uint8_t>(b))),
              static_cast<std::uint32_t>(reference_glyph(b)))
        << "byte " << hex(b);
  }
}

// Every glyph gives its byte back; byte 0 shows blank and comes back as the space, and
// control characters typed as such are their bytes.
TEST(CodePage, EveryGlyphGivesItsByteBack) {
  for (int b = 1; b < 256; ++b) {
    EXPECT_EQ(text::cp866_of(reference_glyph(b)), std::optional<std::uint8_t>(static_cast<std::uint8_t>(b)))
        << "byte " << hex(b);
  }
  EXPECT_EQ(text::cp866_of(reference_glyph(0)), std::optional<std::uint8_t>(0x20));
  for (int b = 0; b < 256; ++b) {
    if (b >= 128 || is_control(b)) {
      EXPECT_EQ(text::cp866_of(iconv_characters()[static_cast<std::size_t>(b)]),
                std::optional<std::uint8_t>(static_cast<std::uint8_t>(b)))
          << "byte " << hex(b);
    }
  }
  for (char32_t none : {U'€', U'ä', U'ґ', U'╳', U'\uFFFD'}) {
    EXPECT_EQ(text::cp866_of(none), std::nullopt) << static_cast<std::uint32_t>(none);
  }
}

TEST(CodePage, TextsConvertWholeBothWays) {
  std::string glyphs_utf8;
  for (int b = 0; b < 256; ++b) glyphs_utf8 += utf8_by_iconv(reference_glyph(b));
  EXPECT_EQ(text::to_utf8(all_bytes()), glyphs_utf8);

  std::string back = all_bytes();
  back[0] = ' ';
  EXPECT_EQ(text::to_cp866(glyphs_utf8), back);
  // The letters, as the system's conversion writes them, and what has no byte dropped.
  EXPECT_EQ(text::to_cp866(iconv_convert("UTF-8", "CP866", all_bytes().substr(128))), all_bytes().substr(128));
  EXPECT_EQ(text::to_cp866("a€b"), "ab");
}

// Text that leaves the system is iconv's conversion exactly, and comes back as it was.
TEST(CodePage, InterchangeIsTheSystemsConversion) {
  const std::string utf8 = iconv_convert("UTF-8", "CP866", all_bytes());
  EXPECT_EQ(text::to_utf8_interchange(all_bytes()), utf8);
  std::string problem;
  EXPECT_EQ(text::from_utf8_interchange(utf8.substr(1), problem), all_bytes().substr(1)) << problem;
}

}  // namespace
