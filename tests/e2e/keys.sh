#!/usr/bin/env bash
# Every extended key from a real terminal gives its PC scan code, under each terminal
# type this machine knows. The About window closes on any key; an extended key there
# leaves its scan code queued, so the main menu's entry then shows it as a character
# (Up, scan code 72, shows as "H"). The keys go in bursts, so typeahead with extended
# keys among ordinary ones is exercised all along.
source "$(dirname "$0")/helpers.bash" "$1"

prompt_row=15
prompt="│                           =>"
entry_is() { [[ "$(row $prompt_row)" == "$prompt$1 "* ]]; }
wait_entry() { wait_until "the entry \"$1\"" entry_is "$1"; }

# tmux key name, then the character of its scan code in code page 866.
key_table=(
  Up H Down P Left K Right M Home G End O PPage I NPage Q IC R DC S
  F1 ';' F2 '<' F3 '=' F4 '>' F5 '?' F6 '@' F7 A F8 B F9 C F10 D F11 Е F12 Ж
  C-Left s C-Right t C-Home w C-End u C-PPage Д C-NPage v
  C-Up Н C-Down С C-DC У M-Left Ы M-Up Ш S-Up H S-F1 T C-F1 '^' M-F12 М S-F7 Z M-F7 n
  M-q ► M-y § M-a ▲ M-s ▼ M-l '&' M-z ',' M-m 2
  M-й ► M-Ф ▲ M-я ',' M-ю 4
)

# The keys whose decoding differs between terminal entries: found under another name,
# bound by the program itself where the entry lacks them, or sent in another form.
entry_dependent=(Up Home End DC F1 F11 C-Left C-Right C-Home C-End C-PPage C-NPage M-q
  C-Up C-DC M-Left S-F1 C-F1 S-F7 M-F7)

declare -A glyph_of
for ((i = 0; i < ${#key_table[@]}; i += 2)); do glyph_of[${key_table[i]}]=${key_table[i + 1]}; done

# check_keys NAME...: each key gives its scan code.
check_keys() {
  local name glyph
  for name in "$@"; do
    glyph=${glyph_of[$name]}
    # Esc rejects the entry left by the key before; 0 opens the About window; the key
    # closes it. All of it typed ahead in one burst.
    keys Escape 0 Enter "$name"
    wait_until "$name to give \"$glyph\" ($TERM_NAME)" entry_is "$glyph"
  done
  keys Escape
  wait_cursor $prompt_row 30
}

check_typeahead() {
  # A longer burst: About, Up closes it and types H, Esc, About again, F1 closes it and
  # types ";", Home goes before it and "x" is inserted there.
  keys 0 Enter Up Escape 0 Enter F1 Home x
  wait_entry "x;"
  wait_cursor $prompt_row 31
  keys Escape
  wait_cursor $prompt_row 30
}

# Backspace deletes one character and Ctrl-Backspace (the other of the bytes 8 and
# 127) the whole entry, also where the terminal entry names the wrong byte.
check_backspace() {
  keys 1 2 BSpace
  wait_entry "1"
  wait_cursor $prompt_row 31
  keys -H 08
  wait_cursor $prompt_row 30
  keys Escape
  wait_cursor $prompt_row 30
}

terms=()
for name in tmux-256color screen xterm-256color; do
  infocmp "$name" >/dev/null 2>&1 && terms+=("$name")
done
((${#terms[@]} > 0)) || fail "no terminal type known"

all_keys=()
for ((i = 0; i < ${#key_table[@]}; i += 2)); do all_keys+=("${key_table[i]}"); done

for TERM_NAME in "${terms[@]}"; do
  start_pane
  run_program
  if [[ "$TERM_NAME" == "${terms[0]}" ]]; then
    check_keys "${all_keys[@]}"
  else
    check_keys "${entry_dependent[@]}"
  fi
  check_typeahead
  check_backspace
  keys 6 Enter
  expect_restored 0
done
