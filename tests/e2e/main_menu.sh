#!/usr/bin/env bash
# The main menu in a real terminal: frame, title, items and colours (with sixteen
# colours and with eight), the cursor after
# the prompt, the tone of a submenu as the terminal's bell, and the normal end through
# choice 6 giving the terminal back as it was.
source "$(dirname "$0")/helpers.bash" "$1"

start_pane
[[ "$(pane_format '#{window_bell_flag}')" == 0 ]] || fail "the bell rang before the run"
run_program

# The entry is typed right after "=>": interior row 14, column 29. The cursor goes
# there last, when the whole screen has been sent.
wait_cursor 15 30
row_is 0 "┌────────────────────────────────СИСТЕМА ТАРВЕЛ────────────────────────────────┐" ||
  fail "top frame line and title"
blank="│                                                                              │"
expected=(
  "$blank" "$blank" "$blank" "$blank" "$blank" "$blank" "$blank"
  "│                           0 - О системе...                                   │"
  "│                           1 - Корректировка данных                           │"
  "│                           2 - Уничтожение записей                            │"
  "│                           3 - Просмотр баз данных                            │"
  "│                           4 - Заключение договоров                           │"
  "│                           5 - Интерактивный режим                            │"
  "│                           6 - Выход из программы                             │"
  "│                           =>                                                 │"
)
for i in "${!expected[@]}"; do
  [[ "$(row $((i + 1)))" == "${expected[$i]}" ]] || fail "row $((i + 1)) is not: ${expected[$i]}"
done
row_is 24 "└──────────────────────────────────────────────────────────────────────────────┘" ||
  fail "bottom frame line"
[[ "$(pane_format '#{cursor_flag}')" == 1 ]] || fail "the cursor is hidden"

# Colours: the frame yellow on magenta (PC 14 on 5), the interior light green on
# blue (PC 10 on 1): PC blue and red trade places with the terminal's.
first=$(colour_screen | sed -n 1p)
[[ "$first" == $'\e[93m\e[45m┌'* ]] || fail "frame colours: $(printf %q "${first:0:20}")"
second=$(colour_screen | sed -n 2p)
[[ "$second" == *$'\e[92m\e[44m   '* ]] || fail "interior colours: $(printf %q "${second:0:30}")"

# Entering a submenu sounds its tone: the terminal's bell.
keys 1 Enter
wait_for "Коppектировка данных"
bell_rang() { [[ "$(pane_format '#{window_bell_flag}')" == 1 ]]; }
wait_until "the bell" bell_rang
keys 5 Enter
wait_for "6 - Выход из программы"

keys 6 Enter
expect_restored 0

# A terminal of eight colours shows a bright foreground in bold, as the Linux console
# does: the frame is bold brown (yellow) on magenta.
if infocmp screen >/dev/null 2>&1; then
  TERM_NAME=screen
  start_pane
  run_program
  first=$(colour_screen | sed -n 1p)
  [[ "$first" == $'\e[1m\e[33m\e[45m┌'* ]] || fail "eight-colour frame: $(printf %q "${first:0:20}")"
  keys 6 Enter
  expect_restored 0
fi
