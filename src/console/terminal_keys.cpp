#include "console/terminal_keys.h"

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

const ModifiedKey kModifiedKeys[] = {
    {"kLFT5", "\x1b[1;5D", 115},  // Ctrl-Left
    {"kRIT5", "\x1b[1;5C", 116},  // Ctrl-Right
    {"kHOM5", "\x1b[1;5H", 119},  // Ctrl-Home
    {"kEND5", "\x1b[1;5F", 117},  // Ctrl-End
    {"kPRV5", "\x1b[5;5~", 132},  // Ctrl-PgUp
    {"kNXT5", "\x1b[6;5~", 118},  // Ctrl-PgDn
};

const AlternateSequence kAlternateSequences[] = {
    {"\x1b[A", KEY_UP},   {"\x1b[B", KEY_DOWN}, {"\x1b[C", KEY_RIGHT}, {"\x1b[D", KEY_LEFT},
    {"\x1bOA", KEY_UP},   {"\x1bOB", KEY_DOWN}, {"\x1bOC", KEY_RIGHT}, {"\x1bOD", KEY_LEFT},
    {"\x1b[H", KEY_HOME}, {"\x1b[F", KEY_END},  {"\x1bOH", KEY_HOME},  {"\x1bOF", KEY_END},
    {"\x1b[1~", KEY_HOME}, {"\x1b[4~", KEY_END}, {"\x1b[7~", KEY_HOME}, {"\x1b[8~", KEY_END},
};

// The letter keys by rows of the keyboard, each row with the scan code of its first key.
struct LetterRow {
  const char* letters;
  std::uint8_t first_scan;
};
const LetterRow kLetterRows[] = {{"qwertyuiop", 16}, {"asdfghjkl", 30}, {"zxcvbnm", 44}};

}  // namespace

std::span<const ModifiedKey> modified_keys() { return kModifiedKeys; }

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
  if (ch >= 'A' && ch <= 'Z') ch += 'a' - 'A';
  for (const LetterRow& row : kLetterRows) {
    for (int i = 0; row.letters[i] != '\0'; ++i) {
      if (static_cast<char32_t>(row.letters[i]) == ch) {
        return extended(static_cast<std::uint8_t>(row.first_scan + i));
      }
    }
  }
  return std::nullopt;
}

}  // namespace console
