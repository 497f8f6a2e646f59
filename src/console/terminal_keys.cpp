#include "console/terminal_keys.h"

#include <cstdio>
#include <vector>

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include "text/cp866.h"

namespace console {
namespace {

constexpr Key extended(std::uint8_t scan) { return Key{scan, true}; }
constexpr Key ordinary(std::uint8_t code) { return Key{code, false}; }

constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kCtrlBackspace = 127;

struct FixedKey {
  int code;
  Key key;
};

// The keys whose codes the terminal library fixes, with what a PC keyboard gives.
const FixedKey kFixedKeys[] = {
    {KEY_UP, extended(72)},     {KEY_DOWN, extended(80)},   {KEY_LEFT, extended(75)},
    {KEY_RIGHT, extended(77)},  {KEY_HOME, extended(71)},   {KEY_END, extended(79)},
    {KEY_PPAGE, extended(73)},  {KEY_NPAGE, extended(81)},  {KEY_IC, extended(82)},
    {KEY_DC, extended(83)},     {KEY_BTAB, extended(15)},
    // The keypad with Num Lock off, as its own codes on some terminals.
    {KEY_A1, extended(71)},     {KEY_A3, extended(73)},     {KEY_B2, extended(76)},
    {KEY_C1, extended(79)},     {KEY_C3, extended(81)},
    {KEY_F(1), extended(59)},   {KEY_F(2), extended(60)},   {KEY_F(3), extended(61)},
    {KEY_F(4), extended(62)},   {KEY_F(5), extended(63)},   {KEY_F(6), extended(64)},
    {KEY_F(7), extended(65)},   {KEY_F(8), extended(66)},   {KEY_F(9), extended(67)},
    {KEY_F(10), extended(68)},  {KEY_F(11), extended(133)}, {KEY_F(12), extended(134)},
    {KEY_ENTER, ordinary(kEnter)},
};

// The keys a PC keyboard gives other codes with a modifier: the xterm sequence with
// "%d" where the modifier goes, and the scan codes with Shift, Ctrl and Alt (Shift
// leaves the grey keys as they are).
struct ModifiableKey {
  const char* terminfo_stem;  // kUP2 ... kUP8 name the modified forms; "" for none
  const char* xterm_form;
  std::uint8_t shift, ctrl, alt;
};

const ModifiableKey kModifiableKeys[] = {
    {"kUP", "\x1b[1;%dA", 72, 141, 152},  {"kDN", "\x1b[1;%dB", 80, 145, 160},
    {"kLFT", "\x1b[1;%dD", 75, 115, 155}, {"kRIT", "\x1b[1;%dC", 77, 116, 157},
    {"kHOM", "\x1b[1;%dH", 71, 119, 151}, {"kEND", "\x1b[1;%dF", 79, 117, 159},
    {"kPRV", "\x1b[5;%d~", 73, 132, 153}, {"kNXT", "\x1b[6;%d~", 81, 118, 161},
    {"kIC", "\x1b[2;%d~", 82, 146, 162},  {"kDC", "\x1b[3;%d~", 83, 147, 163},
    {"", "\x1b[1;%dP", 84, 94, 104},      {"", "\x1b[1;%dQ", 85, 95, 105},   // F1, F2
    {"", "\x1b[1;%dR", 86, 96, 106},      {"", "\x1b[1;%dS", 87, 97, 107},   // F3, F4
    {"", "\x1b[15;%d~", 88, 98, 108},     {"", "\x1b[17;%d~", 89, 99, 109},  // F5, F6
    {"", "\x1b[18;%d~", 90, 100, 110},    {"", "\x1b[19;%d~", 91, 101, 111}, // F7, F8
    {"", "\x1b[20;%d~", 92, 102, 112},    {"", "\x1b[21;%d~", 93, 103, 113}, // F9, F10
    {"", "\x1b[23;%d~", 135, 137, 139},   {"", "\x1b[24;%d~", 136, 138, 140}, // F11, F12
};

// The xterm modifier parameters: 1 + Shift 1 + Alt 2 + Ctrl 4.
constexpr int kShift = 1, kAlt = 2, kCtrl = 4;

std::vector<ModifiedKey> make_modified_keys() {
  std::vector<ModifiedKey> keys;
  for (const ModifiableKey& key : kModifiableKeys) {
    for (int modifiers = kShift; modifiers <= kShift + kAlt + kCtrl; ++modifiers) {
      int parameter = 1 + modifiers;
      char sequence[16];
      std::snprintf(sequence, sizeof sequence, key.xterm_form, parameter);
      std::string name = *key.terminfo_stem ? key.terminfo_stem + std::to_string(parameter) : "";
      // As on a PC keyboard, Alt decides before Ctrl, and Ctrl before Shift.
      std::uint8_t scan = (modifiers & kAlt) ? key.alt : (modifiers & kCtrl) ? key.ctrl : key.shift;
      keys.push_back({name, sequence, scan});
    }
  }
  return keys;
}

const AlternateSequence kAlternateSequences[] = {
    {"\x1b[A", KEY_UP},   {"\x1b[B", KEY_DOWN}, {"\x1b[C", KEY_RIGHT}, {"\x1b[D", KEY_LEFT},
    {"\x1bOA", KEY_UP},   {"\x1bOB", KEY_DOWN}, {"\x1bOC", KEY_RIGHT}, {"\x1bOD", KEY_LEFT},
    {"\x1b[H", KEY_HOME}, {"\x1b[F", KEY_END},  {"\x1bOH", KEY_HOME},  {"\x1bOF", KEY_END},
    {"\x1b[1~", KEY_HOME}, {"\x1b[4~", KEY_END}, {"\x1b[7~", KEY_HOME}, {"\x1b[8~", KEY_END},
};

// The letter keys by rows of the keyboard, each row with the scan code of its first key.
struct LetterRow {
  const char32_t* letters;
  std::uint8_t first_scan;
};
const LetterRow kLetterRows[] = {
    {U"qwertyuiop", 16}, {U"asdfghjkl", 30}, {U"zxcvbnm", 44},
    // A Russian layout puts its letters on the same keys, a few on the keys beside them.
    {U"йцукенгшщзхъ", 16}, {U"фывапролджэ", 30}, {U"ячсмитьбю", 44}, {U"ё", 41},
};

char32_t lower_case(char32_t ch) {
  if (ch >= U'A' && ch <= U'Z') return ch + (U'a' - U'A');
  if (ch >= U'А' && ch <= U'Я') return ch + (U'а' - U'А');
  if (ch == U'Ё') return U'ё';
  return ch;
}

}  // namespace

std::span<const ModifiedKey> modified_keys() {
  static const std::vector<ModifiedKey> keys = make_modified_keys();
  return keys;
}

std::span<const AlternateSequence> alternate_sequences() { return kAlternateSequences; }

TerminalKeyTable make_key_table(std::uint8_t backspace_byte, std::uint8_t kbs_byte) {
  TerminalKeyTable table;
  table.backspace_byte = backspace_byte;
  table.key_backspace_byte = kbs_byte;
  for (const FixedKey& fixed : kFixedKeys) table.key_of_code.emplace(fixed.code, fixed.key);
  return table;
}

std::uint8_t backspace_byte_of(const char* kbs) {
  if (kbs != nullptr && kbs[0] == kBackspace && kbs[1] == '\0') return kBackspace;
  return kCtrlBackspace;
}

std::uint8_t choose_backspace_byte(int erase_char, std::uint8_t kbs_byte) {
  if (erase_char == kBackspace || erase_char == kCtrlBackspace) return static_cast<std::uint8_t>(erase_char);
  return kbs_byte;
}

std::optional<Key> decode_key_code(const TerminalKeyTable& table, int code) {
  // The library turns the byte its entry names into this code; the byte decides.
  if (code == KEY_BACKSPACE) return decode_character(table, table.key_backspace_byte);
  auto it = table.key_of_code.find(code);
  if (it == table.key_of_code.end()) return std::nullopt;
  return it->second;
}

std::optional<Key> decode_character(const TerminalKeyTable& table, char32_t ch) {
  if (ch == kBackspace || ch == kCtrlBackspace) {
    return ordinary(ch == table.backspace_byte ? kBackspace : kCtrlBackspace);
  }
  // Ctrl-Space sends 0, which is no character code of the system.
  if (ch == 0) return std::nullopt;
  std::optional<std::uint8_t> byte = text::cp866_of(ch);
  if (!byte || *byte == 0) return std::nullopt;
  return ordinary(*byte);
}

std::optional<Key> decode_alt_letter(char32_t ch) {
  ch = lower_case(ch);
  for (const LetterRow& row : kLetterRows) {
    for (int i = 0; row.letters[i] != U'\0'; ++i) {
      if (row.letters[i] == ch) return extended(static_cast<std::uint8_t>(row.first_scan + i));
    }
  }
  return std::nullopt;
}

}  // namespace console
