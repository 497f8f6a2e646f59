#!/usr/bin/env bash
# The terminal's size: smaller than 80x25 shows a notice with the present size instead
# of the screen, and keys typed meanwhile are kept for the program; back to 80x25 the
# screen returns and those keys take effect; larger shows the screen at the top left,
# the rest blank.
source "$(dirname "$0")/helpers.bash" "$1"

start_pane
run_program
wait_cursor 15 30

tm resize-window -t e2e -x 60 -y 20
wait_for "Нужен терминал 80x25, сейчас 60x20"
shows_not "СИСТЕМА ТАРВЕЛ" || fail "the screen is shown in a terminal too small for it"
# The notice follows the terminal's size.
tm resize-window -t e2e -x 70 -y 22
wait_for "Нужен терминал 80x25, сейчас 70x22"
# "0" Enter opens the About window, but only once the screen can be seen.
keys 0 Enter
wait_program_waits
shows "Нужен терминал 80x25" || fail "the notice went away while the terminal is small"
shows_not "О системе" || fail "the About window is shown while the terminal is small"

tm resize-window -t e2e -x 100 -y 30
# The About window is complete when the cursor stands after its last line.
wait_for "Нажмите на любую клавишу"
wait_cursor 23 51
top=$(row 0)
[[ "$top" == "┌─────────────────────────────────О системе...─────────────────────────────────┐" ]] ||
  fail "the screen is not at the top left: $top"
for r in 25 26 27 28 29; do
  [[ -z "$(row $r | tr -d ' ')" ]] || fail "row $r below the screen is not blank"
done
while IFS= read -r line; do
  [[ -z "${line:80}" || "${line:80}" =~ ^\ +$ ]] || fail "the columns right of the screen are not blank"
done < <(screen)

keys Space
wait_for "6 - Выход из программы"
tm resize-window -t e2e -x 80 -y 25
keys 6 Enter
expect_restored 0
