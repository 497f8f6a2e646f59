// Code page 866: the one table that turns screen and file bytes into the glyphs
// a PC shows for them, and typed or written characters back into bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace text {

// The glyph a PC shows for a byte, control range included (16 is "►", 24 is "↑").
char32_t glyph_of(std::uint8_t byte);

// The byte of a character: ASCII maps to itself, every other character through the
// glyph table (so "►" gives 16). Characters without a byte give nothing.
std::optional<std::uint8_t> cp866_of(char32_t ch);

// UTF-8 text into CP866 bytes; characters without a byte are dropped.
std::string to_cp866(std::string_view utf8);

// CP866 bytes into UTF-8, each byte as its PC glyph (control bytes as their glyphs).
std::string to_utf8(std::string_view cp866);

// CP866 bytes into UTF-8 as the standard character-set conversion gives them, for text
// that leaves the system: bytes below 128 are ASCII, control bytes staying control
// characters; the others are their letters, signs and box pieces.
std::string to_utf8_interchange(std::string_view cp866);
// The same, appended to `out`.
void append_utf8_interchange(std::string& out, std::string_view cp866);

// The way back for text that comes in: nothing when the UTF-8 is invalid, holds a NUL or
// a character CP866 has no byte for (the glyphs of control bytes included); `problem`
// then says what (UTF-8).
std::optional<std::string> from_utf8_interchange(std::string_view utf8, std::string& problem);

// Appends one character as UTF-8.
void append_utf8(std::string& out, char32_t ch);

// Decodes one UTF-8 character at `pos`, advancing it; malformed bytes give U+FFFD.
char32_t next_utf8(std::string_view utf8, std::size_t& pos);

// The small letter of a capital Russian or Latin letter (А–Я, A–Z), е for Ё and ё, every
// other byte as it is: for finding a text whatever the case of its letters, and whether
// it was written with ё or with е.
std::uint8_t fold_case(std::uint8_t byte);
std::string fold_case(std::string_view cp866);
// Whether `text` holds `needle`, a text already folded, when `text` is folded too.
bool contains_folded(std::string_view text, std::string_view needle);

namespace literals {
// "Текст"_cp: a UTF-8 source literal as CP866 bytes.
inline std::string operator""_cp(const char* s, std::size_t n) { return to_cp866({s, n}); }
}  // namespace literals

}  // namespace text
