#!/usr/bin/env bash
# The line editor through a real terminal, at the main menu's prompt: Cyrillic typed
# in UTF-8, Esc, F10, Backspace, Ctrl-Backspace, Home, Del, Ctrl-Left, F8, and the
# raw keys Ctrl-S, Ctrl-Q, Ctrl-C and Ctrl-Z reaching the program; and Cyrillic in a
# terminal whose shell sets no locale.
source "$(dirname "$0")/helpers.bash" "$1"

prompt_row=15
prompt="│                           =>"
entry_is() { [[ "$(row $prompt_row)" == "$prompt$1 "* ]]; }
wait_entry() { wait_until "the entry \"$1\"" entry_is "$1"; }
# Back at the main menu with an empty entry, the cursor right after the prompt.
wait_menu() {
  wait_row 0 "┌────────────────────────────────СИСТЕМА ТАРВЕЛ────────────────────────────────┐"
  wait_for "6 - Выход из программы"
  wait_cursor $prompt_row 30
}
about_then_back() {
  wait_for "О системе..."
  keys Space
  wait_menu
}

start_pane
run_program
wait_menu

# Cyrillic from a Russian layout is echoed after the prompt; Esc rejects the entry:
# the menu is written again and the echo stays.
type_text "абв"
wait_entry "абв"
keys Escape
wait_cursor $prompt_row 30
entry_is "абв" || fail "the rejected entry's echo is gone"

# F10 accepts like Enter.
type_text "0"
keys F10
about_then_back

# Backspace deletes one character; Enter accepts "1": the edit submenu.
type_text "1x"
wait_entry "1x"
keys BSpace
wait_entry "1"
keys Enter
wait_for "Коppектировка данных"
keys 5 Enter
wait_menu

# Ctrl-Backspace (the byte the terminal's Backspace does not send) empties the line.
type_text "77"
wait_entry "77"
keys -H 08
wait_until "the emptied entry" cursor_is $prompt_row 30
type_text "0"
keys Enter
about_then_back

# Home, then Del removes the first character: "x0" becomes "0".
type_text "x0"
wait_entry "x0"
keys Home
wait_cursor $prompt_row 30
keys DC
wait_entry "0"
keys Enter
about_then_back

# Ctrl-Left jumps to the start; the minus typed there makes "-1": the input-error box.
type_text "1"
wait_entry "1"
keys C-Left
wait_cursor $prompt_row 30
type_text "-"
wait_entry "-1"
keys Enter
wait_for "ОШИБКА ВВОДА"
keys Space
wait_menu

# F8 recalls the last accepted line: "5" opens the interactive submenu; there F8 shows
# the 5 again after its prompt (interior row 12, column 32), the cursor staying before it.
type_text "5"
keys Enter
wait_for "Заключение договоров в интерактивном режиме"
keys F8
recalled() { [[ "$(row 13)" == "│                              =>5 "* ]]; }
wait_until "the recalled 5" recalled
cursor_is 13 33 || fail "the cursor moved with the recall"
keys DC
keys 3 Enter
wait_menu

# Raw mode: Ctrl-Z reaches the program as a key (no stop): at the menu's entry it undoes
# the last change, and with none the box says so; any key closes it.
keys C-z
wait_for "Нечего отменять"
keys x
wait_menu

# Ctrl-S moves left (no flow control), Ctrl-Q then S goes home, Ctrl-C is an ignored key
# (no signal): "0" becomes "-0", the About window.
type_text "0"
wait_entry "0"
keys C-s
wait_cursor $prompt_row 30
keys C-c
keys End
wait_cursor $prompt_row 31
keys C-q s
wait_cursor $prompt_row 30
type_text "-"
wait_entry "-0"
keys Enter
about_then_back

keys 6 Enter
expect_restored 0

# Without any locale settings the terminal is taken to speak UTF-8: Cyrillic still
# comes in and shows.
PANE_LOCALE="" start_pane
run_program
wait_menu
type_text "где"
wait_entry "где"
keys Escape
wait_cursor $prompt_row 30
keys 6 Enter
expect_restored 0
