// The key table of the real terminal: what each terminal key becomes.

#include "console/terminal_keys.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

using console::Key;

// These tests check how curses key codes, characters, Alt letters and xterm sequences turn into
// the key codes the console reads. make_key_table builds a table from two Backspace bytes, and
// decode_key_code and decode_character look keys up in it; decode_alt_letter and modified_keys
// need no table. Decoded keys are compared as the text that describe makes, so a failure shows the
// kind and the code, and an absent key reads "nothing".
std::string describe(const std::optional<Key>& key) {
  if (!key) return "nothing";
  return (key->extended ? "extended " : "ordinary ") + std::to_string(key->code);
}

// The explicit optional selects the overload above; passing the plain key on would call this
// function again without end.
std::string describe(Key key) { return describe(std::optional<Key>(key)); }

TEST(TerminalKeys, KeyCodesGiveScanCodes) {
  // Both Backspace bytes are 127 here, which is why KEY_BACKSPACE comes out as 8 below; other
  // pairs give other results, as BackspaceNeverClearsTheLine shows.
  const console::TerminalKeyTable table = console::make_key_table(127, 127);
  struct Case {
    const char* name;
    int code;
    Key key;
  };
  // The flag in each key tells an extended scan code (true) from an ordinary character (false).
  // F11 and F12 do not continue the run that ends with F10 at 68, so they need their own rows.
  const Case cases[] = {
      {"Up", KEY_UP, {72, true}},         {"Down", KEY_DOWN, {80, true}},
      {"Left", KEY_LEFT, {75, true}},     {"Right", KEY_RIGHT, {77, true}},
      {"Home", KEY_HOME, {71, true}},     {"End", KEY_END, {79, true}},
      {"PgUp", KEY_PPAGE, {73, true}},    {"PgDn", KEY_NPAGE, {81, true}},
      {"Ins", KEY_IC, {82, true}},        {"Del", KEY_DC, {83, true}},
      {"F1", KEY_F(1), {59, true}},       {"F8", KEY_F(8), {66, true}},
      {"F10", KEY_F(10), {68, true}},     {"F11", KEY_F(11), {133, true}},
      {"F12", KEY_F(12), {134, true}},    {"keypad Enter", KEY_ENTER, {13, false}},
      {"Backspace", KEY_BACKSPACE, {8, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(console::decode_key_code(table, c.code)), describe(c.key)) << c.name;
  }
  // F2 to F9 are consecutive, 58 + f: F2 is 60 and F9 is 67.
  for (int f = 2; f <= 9; ++f) {
    EXPECT_EQ(describe(console::decode_key_code(table, KEY_F(f))), describe(Key{std::uint8_t(58 + f), true}))
        << "F" << f;
  }
}

TEST(TerminalKeys, KeysWithoutUseGiveNothing) {
  const console::TerminalKeyTable table = console::make_key_table(127, 127);
  // KEY_MAX + 7 lies beyond the range of curses codes, so the lookup must cope with a code outside
  // any table sized by KEY_MAX.
  for (int code : {KEY_F(13), KEY_F(24), KEY_MOUSE, KEY_MAX + 7}) {
    EXPECT_EQ(describe(console::decode_key_code(table, code)), "nothing") << code;
  }
}

TEST(TerminalKeys, ModifiedKeysHaveTheirScanCodes) {
  // The xterm sequence carries the modifiers as 1 + Shift 1 + Alt 2 + Ctrl 4; a PC
  // keyboard gives Alt its own codes before Ctrl, and Shift leaves the grey keys as
  // they are.
  struct Expected {
    std::string name;  // terminfo name, "" for the function keys (numbered kf13 ... there)
    std::string sequence;
    int scan;
  };
  // Left shows the rule: 5 = 1 + 4 is Ctrl and gives 115, and 6 adds Shift and still gives 115. 7
  // = 1 + 2 + 4 is Alt with Ctrl and gives 155, the same as Alt alone. Function keys differ in
  // that Shift counts: F1 gives 84 with Shift, 94 with Ctrl and 104 with Alt.
  const Expected expected[] = {
      {"kLFT5", "\x1b[1;5D", 115}, {"kRIT5", "\x1b[1;5C", 116}, {"kHOM5", "\x1b[1;5H", 119},
      {"kEND5", "\x1b[1;5F", 117}, {"kPRV5", "\x1b[5;5~", 132}, {"kNXT5", "\x1b[6;5~", 118},
      {"kUP5", "\x1b[1;5A", 141},  {"kDN5", "\x1b[1;5B", 145},  {"kIC5", "\x1b[2;5~", 146},
      {"kDC5", "\x1b[3;5~", 147},  {"kUP3", "\x1b[1;3A", 152},  {"kDN3", "\x1b[1;3B", 160},
      {"kLFT3", "\x1b[1;3D", 155}, {"kRIT3", "\x1b[1;3C", 157}, {"kHOM3", "\x1b[1;3H", 151},
      {"kEND3", "\x1b[1;3F", 159}, {"kPRV3", "\x1b[5;3~", 153}, {"kNXT3", "\x1b[6;3~", 161},
      {"kIC3", "\x1b[2;3~", 162},  {"kDC3", "\x1b[3;3~", 163},  {"kUP2", "\x1b[1;2A", 72},
      {"kLFT2", "\x1b[1;2D", 75},  {"kDC2", "\x1b[3;2~", 83},   {"kLFT6", "\x1b[1;6D", 115},
      {"kLFT7", "\x1b[1;7D", 155}, {"kLFT8", "\x1b[1;8D", 155}, {"kLFT4", "\x1b[1;4D", 155},
      {"", "\x1b[1;2P", 84},       {"", "\x1b[1;5P", 94},       {"", "\x1b[1;3P", 104},
      {"", "\x1b[1;2S", 87},       {"", "\x1b[15;2~", 88},      {"", "\x1b[21;5~", 103},
      {"", "\x1b[21;3~", 113},     {"", "\x1b[23;2~", 135},     {"", "\x1b[24;2~", 136},
      {"", "\x1b[23;5~", 137},     {"", "\x1b[24;5~", 138},     {"", "\x1b[23;3~", 139},
      {"", "\x1b[24;3~", 140},     {"", "\x1b[19;6~", 101},
  };
  auto keys = console::modified_keys();
  for (const Expected& e : expected) {
    // The search goes by sequence, because the function keys all have the same empty name.
    auto found = std::find_if(keys.begin(), keys.end(),
                              [&](const console::ModifiedKey& k) { return k.xterm_sequence == e.sequence; });
    // The iterator is dereferenced next, so a missing entry has to stop the test. substr(1) keeps
    // the escape character out of the message, where a terminal would act on it.
    ASSERT_NE(found, keys.end()) << e.name << " " << e.sequence.substr(1);
    EXPECT_EQ(found->terminfo_name, e.name) << e.sequence.substr(1);
    EXPECT_EQ(found->scan, e.scan) << e.sequence.substr(1);
  }
  // Seven modifier combinations of ten grey keys and twelve function keys, each once.
  std::set<std::string> sequences;
  // A set drops repeats, so equal sizes prove that no sequence occurs twice; a repeat would make
  // the decoding ambiguous.
  for (const console::ModifiedKey& k : keys) sequences.insert(k.xterm_sequence);
  EXPECT_EQ(sequences.size(), keys.size());
  EXPECT_EQ(keys.size(), 7u * 22u);
}

TEST(TerminalKeys, CharactersOfTheLocaleBecomeCodePageBytes) {
  const console::TerminalKeyTable table = console::make_key_table(127, 127);
  struct Case {
    char32_t ch;
    const char* expected;
  };
  // The small Cyrillic letters are split in the code page: 'п' is 175 but 'р' is 224, so both
  // sides of the gap are tested. U+0080 must give nothing, although byte 128 exists, because that
  // byte is 'А'; a code point above ASCII may not pass through as its own number.
  const Case cases[] = {
      {U'a', "ordinary 97"},       {U'0', "ordinary 48"},       {U'~', "ordinary 126"},
      {U'А', "ordinary 128"},      {U'Я', "ordinary 159"},      {U'а', "ordinary 160"},
      {U'п', "ordinary 175"},      {U'р', "ordinary 224"},      {U'я', "ordinary 239"},
      {U'Ё', "ordinary 240"},      {U'ё', "ordinary 241"},      {U'№', "ordinary 252"},
      {U'\r', "ordinary 13"},      {U'\t', "ordinary 9"},       {U'\x01', "ordinary 1"},
      {U'\x13', "ordinary 19"},    {U'\x1a', "ordinary 26"},    {U'\x03', "ordinary 3"},
      {U'\u00A0', "ordinary 255"},
      // No byte in the code page: the key is ignored.
      {U'€', "nothing"},           {U'ä', "nothing"},           {U'\u0080', "nothing"},
      {U'\u4e2d', "nothing"},      {U'\0', "nothing"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(console::decode_character(table, c.ch)), c.expected) << "U+" << std::hex << unsigned(c.ch);
  }
}

TEST(TerminalKeys, BackspaceNeverClearsTheLine) {
  // Backspace is 8 and Ctrl-Backspace 127 whichever byte the terminal's Backspace sends;
  // the key code of the library stands for the byte its terminfo entry names.
  struct Case {
    const char* terminal;
    std::uint8_t backspace_byte;
    std::uint8_t kbs_byte;
    const char* byte_8;
    const char* byte_127;
    const char* key_backspace;
  };
  // The last column is what the byte in the entry decodes to. In the third case the library
  // reports KEY_BACKSPACE for byte 8, and on a terminal whose Backspace sends 127 byte 8 means
  // Ctrl-Backspace, so the result is 127.
  const Case cases[] = {
      {"sends 127, entry says 127", 127, 127, "ordinary 127", "ordinary 8", "ordinary 8"},
      {"sends 8, entry says 8", 8, 8, "ordinary 8", "ordinary 127", "ordinary 8"},
      {"sends 127, entry says 8", 127, 8, "ordinary 127", "ordinary 8", "ordinary 127"},
      {"sends 8, entry says 127", 8, 127, "ordinary 8", "ordinary 127", "ordinary 127"},
  };
  for (const Case& c : cases) {
    const console::TerminalKeyTable table = console::make_key_table(c.backspace_byte, c.kbs_byte);
    EXPECT_EQ(describe(console::decode_character(table, 8)), c.byte_8) << c.terminal;
    EXPECT_EQ(describe(console::decode_character(table, 127)), c.byte_127) << c.terminal;
    EXPECT_EQ(describe(console::decode_key_code(table, KEY_BACKSPACE)), c.key_backspace) << c.terminal;
  }
}

TEST(TerminalKeys, BackspaceByteFromTheEntryAndTheLine) {
  EXPECT_EQ(console::backspace_byte_of("\x08"), 8);
  EXPECT_EQ(console::backspace_byte_of("\x7f"), 127);
  // A null, empty or longer string names no single byte, and the answer falls back to 127.
  EXPECT_EQ(console::backspace_byte_of(nullptr), 127);
  EXPECT_EQ(console::backspace_byte_of(""), 127);
  EXPECT_EQ(console::backspace_byte_of("\x08\x08"), 127);
  // The line's erase character wins when it is one of the two bytes.
  EXPECT_EQ(console::choose_backspace_byte(127, 8), 127);
  EXPECT_EQ(console::choose_backspace_byte(8, 127), 8);
  // A first argument other than 8 or 127 is passed over and the second one is used; -1, 0 and 21
  // are three such values.
  EXPECT_EQ(console::choose_backspace_byte(-1, 8), 8);
  EXPECT_EQ(console::choose_backspace_byte(0, 8), 8);      // erase disabled
  EXPECT_EQ(console::choose_backspace_byte(21, 127), 127);  // erase set to Ctrl-U
}

TEST(TerminalKeys, AltLettersGiveTheLetterKeysScanCodes) {
  struct Case {
    char32_t ch;
    const char* expected;
  };
  // The code follows the position of the key, not the character: the rows start at 16 for 'q', 30
  // for 'a' and 44 for 'z', and case makes no difference. 'й' sits on the 'q' key and also gives
  // 16. 'х' gives 26 although '[', the Latin character of that key, gives nothing, because only
  // letters count.
  const Case cases[] = {
      {U'q', "extended 16"}, {U'Q', "extended 16"}, {U'w', "extended 17"}, {U'p', "extended 25"},
      {U'a', "extended 30"}, {U's', "extended 31"}, {U'L', "extended 38"}, {U'z', "extended 44"},
      {U'x', "extended 45"}, {U'M', "extended 50"}, {U'1', "nothing"},     {U'[', "nothing"},
      {U'O', "extended 24"}, {U' ', "nothing"},     {U'\x1b', "nothing"},
      // A Russian layout: the letter on the same key.
      {U'й', "extended 16"}, {U'Й', "extended 16"}, {U'з', "extended 25"}, {U'х', "extended 26"},
      {U'ъ', "extended 27"}, {U'ф', "extended 30"}, {U'д', "extended 38"}, {U'ж', "extended 39"},
      {U'э', "extended 40"}, {U'ё', "extended 41"}, {U'Ё', "extended 41"}, {U'я', "extended 44"},
      {U'Я', "extended 44"}, {U'ь', "extended 50"}, {U'б', "extended 51"}, {U'ю', "extended 52"},
      {U'№', "nothing"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(console::decode_alt_letter(c.ch)), c.expected) << "U+" << std::hex << unsigned(c.ch);
  }
}

}  // namespace
