/*
 * Converts between CP866 bytes, Unicode characters and UTF-8, and searches CP866 text whatever its
 * case. One glyph table serves both directions: bytes index it, and the map from characters back
 * to bytes is built from it on first need. The screen conversions show control bytes as glyphs and
 * drop what has no byte. The interchange ones keep ASCII unchanged and, on the way in, refuse the
 * whole text at its first bad character. Case folding rests on a separate byte-to-byte table and
 * needs no Unicode.
 */
#include "text/cp866.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <unordered_map>

namespace text {
namespace {

// Glyphs of the bytes 0..31 and 127..255; 32..126 are ASCII.
constexpr char32_t kLow[32] = {
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼'};

// Indexed by byte - 127, so ⌂ comes first and А (0x80) is at 1; Ё (0xF0, or 240) is at 113. An
// entry added or removed would shift every glyph after it.
constexpr char32_t kHigh[129] = {
    U'⌂',
    U'А', U'Б', U'В', U'Г', U'Д', U'Е', U'Ж', U'З', U'И', U'Й', U'К', U'Л', U'М', U'Н', U'О', U'П',
    U'Р', U'С', U'Т', U'У', U'Ф', U'Х', U'Ц', U'Ч', U'Ш', U'Щ', U'Ъ', U'Ы', U'Ь', U'Э', U'Ю', U'Я',
    U'а', U'б', U'в', U'г', U'д', U'е', U'ж', U'з', U'и', U'й', U'к', U'л', U'м', U'н', U'о', U'п',
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'р', U'с', U'т', U'у', U'ф', U'х', U'ц', U'ч', U'ш', U'щ', U'ъ', U'ы', U'ь', U'э', U'ю', U'я',
    U'Ё', U'ё', U'Є', U'є', U'Ї', U'ї', U'Ў', U'ў', U'°', U'∙', U'·', U'√', U'№', U'¤', U'■', U'\u00A0'};

// Being local to the function, the table is built on the first call, so initializers of globals
// elsewhere can already convert text.
const std::array<char32_t, 256>& glyph_table() {
  static const std::array<char32_t, 256> table = [] {
    std::array<char32_t, 256> t{};
    for (int b = 0; b < 32; ++b) t[b] = kLow[b];
    for (int b = 32; b < 127; ++b) t[b] = static_cast<char32_t>(b);
    for (int b = 127; b < 256; ++b) t[b] = kHigh[b - 127];
    return t;
  }();
  return table;
}

const std::unordered_map<char32_t, std::uint8_t>& byte_table() {
  static const std::unordered_map<char32_t, std::uint8_t> table = [] {
    std::unordered_map<char32_t, std::uint8_t> t;
    const auto& glyphs = glyph_table();
    // Byte 0 is left out because its glyph is a blank, like that of 32, and emplace keeps the
    // first byte entered for a character.
    for (int b = 1; b < 256; ++b) t.emplace(glyphs[b], static_cast<std::uint8_t>(b));
    return t;
  }();
  return table;
}

}  // namespace

char32_t glyph_of(std::uint8_t byte) { return glyph_table()[byte]; }

std::optional<std::uint8_t> cp866_of(char32_t ch) {
  // ASCII skips the map, so control characters keep their own values: both U+0010 and "►" give 16.
  if (ch < 128) return static_cast<std::uint8_t>(ch);
  const auto& table = byte_table();
  auto it = table.find(ch);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// The lead byte carries the length and the top bits, each later byte six more. Ж (U+0416) becomes
// 0xD0 0x96. The value is not checked, so a surrogate would be written as it stands.
void append_utf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

// `pos` must be inside the text on entry. Each call takes at least one byte, so a loop over
// malformed text still ends.
char32_t next_utf8(std::string_view s, std::size_t& pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = byte(pos++);
  if (lead < 0x80) return lead;
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (extra < 0) return U'\uFFFD';
  // The mask keeps the payload bits of the lead: 0x1F, 0x0F or 0x07 for one, two or three further
  // bytes.
  char32_t ch = lead & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    // The byte that breaks a sequence is not taken; the next call reads it as a lead, so a good
    // character after a cut one survives.
    if (pos >= s.size() || (byte(pos) & 0xC0) != 0x80) return U'\uFFFD';
    ch = (ch << 6) | (byte(pos++) & 0x3F);
  }
  return ch;
}

// Malformed sequences vanish too, since U+FFFD has no byte. The result is never longer than the
// input, which makes the reservation enough.
std::string to_cp866(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    if (auto b = cp866_of(next_utf8(utf8, pos))) out += static_cast<char>(*b);
  }
  return out;
}

std::string to_utf8(std::string_view cp866) {
  std::string out;
  // Two bytes per character suit Cyrillic; box pieces need three, and the string then grows by
  // itself.
  out.reserve(cp866.size() * 2);
  for (char c : cp866) append_utf8(out, glyph_of(static_cast<std::uint8_t>(c)));
  return out;
}

void append_utf8_interchange(std::string& out, std::string_view cp866) {
  for (char c : cp866) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 128) {
      out += c;
    } else {
      append_utf8(out, glyph_of(b));
    }
  }
}

std::string to_utf8_interchange(std::string_view cp866) {
  std::string out;
  out.reserve(cp866.size() * 2);
  append_utf8_interchange(out, cp866);
  return out;
}

namespace {

// One character of well-formed UTF-8 at `pos` (shortest form, no surrogate, at most
// U+10FFFF), advancing it; nothing, `pos` unchanged, for malformed bytes.
std::optional<char32_t> next_strict_utf8(std::string_view s, std::size_t& pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  int extra = 0;
  char32_t ch = 0, least = 0;
  // 0xC0 and 0xC1 could only begin overlong forms, and leads above 0xF4 only values past U+10FFFF,
  // so both fall through to the refusal.
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, ch = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, ch = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, ch = lead & 0x07, least = 0x10000;
  } else {
    return std::nullopt;
  }
  for (int i = 1; i <= extra; ++i) {
    if (pos + static_cast<std::size_t>(i) >= s.size()) return std::nullopt;
    const unsigned char next = byte(pos + static_cast<std::size_t>(i));
    if ((next & 0xC0) != 0x80) return std::nullopt;
    ch = (ch << 6) | (next & 0x3F);
  }
  // `least` catches the overlong forms the lead does not show: 0xE0 0x9F 0xBF decodes to 0x7FF,
  // below 0x800. `pos` moves only after this check, which keeps it unchanged on failure.
  if (ch < least || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return std::nullopt;
  pos += static_cast<std::size_t>(extra) + 1;
  return ch;
}

}  // namespace

std::optional<std::string> from_utf8_interchange(std::string_view utf8, std::string& problem) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    // Kept for the message, which counts bytes from 1.
    const std::size_t at = pos;
    std::optional<char32_t> ch = next_strict_utf8(utf8, pos);
    if (!ch) {
      problem = "неверная последовательность UTF-8 (байт " + std::to_string(at + 1) + ")";
      return std::nullopt;
    }
    if (*ch == 0) {
      problem = "нулевой байт";
      return std::nullopt;
    }
    std::optional<std::uint8_t> b =
        *ch < 128 ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*ch)) : cp866_of(*ch);
    // A character such as "►" does have a byte, 16, but on the way out that byte would become the
    // control character U+0010. Refusing it keeps accepted text the same after a round trip.
    if (!b || (*ch >= 128 && *b < 128)) {
      std::string shown;
      append_utf8(shown, *ch);
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*ch));
      problem = "знак «" + shown + "» (" + code + ") не представим в CP866";
      return std::nullopt;
    }
    out += static_cast<char>(*b);
  }
  return out;
}

namespace {

constexpr std::array<std::uint8_t, 256> make_fold_table() {
  std::array<std::uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) t[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b);
  for (int b = 'A'; b <= 'Z'; ++b) t[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b + 32);
  for (int b = 0x80; b <= 0x8F; ++b) t[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b + 0x20);  // А–П
  // The small letters lie in two blocks, hence two offsets: П (0x8F) goes to 0xAF, but Р (0x90) to
  // 0xE0.
  for (int b = 0x90; b <= 0x9F; ++b) t[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b + 0x50);  // Р–Я
  // Ё and ё are found as е: a text is often typed, and often stored, with е for ё.
  t[0xF0] = 0xA5;
  t[0xF1] = 0xA5;
  return t;
}

constexpr std::array<std::uint8_t, 256> kFold = make_fold_table();

}  // namespace

std::uint8_t fold_case(std::uint8_t byte) { return kFold[byte]; }

// Folding is byte for byte, so length and positions stay those of the original.
std::string fold_case(std::string_view cp866) {
  std::string out(cp866);
  for (char& c : out) c = static_cast<char>(kFold[static_cast<std::uint8_t>(c)]);
  return out;
}

// `needle` is compared as given and must be folded by the caller. An empty one is found in every
// text.
bool contains_folded(std::string_view text, std::string_view needle) {
  if (needle.empty()) return true;
  if (needle.size() > text.size()) return false;
  // A text without letters (digits, signs) is found where its bytes stand, folded or not.
  const bool has_letter = std::any_of(needle.begin(), needle.end(), [](char c) {
    const auto b = static_cast<std::uint8_t>(c);
    return (b >= 'a' && b <= 'z') || (b >= 0xA0 && b <= 0xAF) || (b >= 0xE0 && b <= 0xEF) || b == 0xF1;
  });
  // Folding changes letters only, and only into letters, so other bytes match at the same places
  // in the raw text and the copy can be spared.
  if (!has_letter) return text.find(needle) != std::string_view::npos;
  // Short texts are folded on the stack; the search itself is the library's.
  char buffer[256];
  // Declared outside the branch because `folded` may point into it until the search is done. A
  // text of 256 bytes still fits the buffer; 257 go to the heap.
  std::string heap;
  char* folded = buffer;
  if (text.size() > sizeof buffer) {
    heap.resize(text.size());
    folded = heap.data();
  }
  for (std::size_t i = 0; i < text.size(); ++i)
    folded[i] = static_cast<char>(kFold[static_cast<std::uint8_t>(text[i])]);
  // The length is passed explicitly, as the buffer has no terminator and is unset past the text.
  return std::string_view(folded, text.size()).find(needle) != std::string_view::npos;
}

}  // namespace text
