// How the keys of a real terminal become the keys of the system: a character code
// of code page 866, or an extended key with its PC scan code. This is the one place
// that knows the terminal's key codes; nothing above the terminal backend sees them.
// Only the terminal backend and its tests include this header.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "console/backend.h"

namespace console {

// The keys of one terminal: the terminal library's key codes (fixed ones and those
// assigned at run time) and which byte its Backspace key sends.
struct TerminalKeyTable {
  std::unordered_map<int, Key> key_of_code;
  std::uint8_t backspace_byte = 127;  // 8 or 127; the other one is Ctrl-Backspace
  // The byte the terminal library reports as its Backspace key code: the one the
  // terminfo entry names, which need not be the one the terminal really sends.
  std::uint8_t key_backspace_byte = 127;
};

// A key pressed with Shift, Alt or Ctrl, which the terminal library numbers only at
// run time: found by its terminfo name (none for the function keys, whose modified
// forms are numbered on from kf13), or through the sequence an xterm-like terminal
// sends for it.
struct ModifiedKey {
  std::string terminfo_name;
  std::string xterm_sequence;
  std::uint8_t scan;
};

// Sequences for plain keys that terminals commonly send even when their entry names
// another (cursor keys in normal mode, Home and End in the vt220 and rxvt forms).
struct AlternateSequence {
  const char* sequence;
  int code;  // the terminal library's fixed code of the key
};

std::span<const ModifiedKey> modified_keys();
std::span<const AlternateSequence> alternate_sequences();

// The table of the keys with fixed codes, for a terminal whose Backspace sends
// `backspace_byte` and whose terminfo entry names `kbs_byte` as Backspace.
TerminalKeyTable make_key_table(std::uint8_t backspace_byte, std::uint8_t kbs_byte);

// The byte Backspace sends according to the terminal's "kbs" entry: 8 or 127. An
// entry that is missing or names another sequence counts as 127, the usual byte.
std::uint8_t backspace_byte_of(const char* kbs);

// The byte the Backspace key really sends. The terminal line's erase character is
// set by whoever made the terminal (the emulator, tmux, ssh) to what its Backspace
// sends, so it wins over the terminfo entry, which is often shared by terminals that
// differ (an entry of the "screen" family says 8 where tmux sends 127). `erase_char`
// is negative when the line's settings are unknown.
std::uint8_t choose_backspace_byte(int erase_char, std::uint8_t kbs_byte);

// A key code of the terminal library (cursor and function keys, Enter on the keypad,
// Backspace) as a key; nothing for keys the system has no use for.
std::optional<Key> decode_key_code(const TerminalKeyTable& table, int code);

// A character typed in the terminal's locale: control characters as themselves, the
// two Backspace bytes as Backspace (8) and Ctrl-Backspace (127), every other
// character as its code page 866 byte; nothing for characters without one.
std::optional<Key> decode_character(const TerminalKeyTable& table, char32_t ch);

// The character that followed ESC at once: a letter, Latin or of the Russian layout,
// makes Alt with its key (that key's scan code); anything else is no Alt key.
std::optional<Key> decode_alt_letter(char32_t ch);

}  // namespace console
