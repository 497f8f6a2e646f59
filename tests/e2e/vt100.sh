#!/usr/bin/env bash
# A terminal without an alternate screen (vt100): when the program ends, normally or by
# a signal, the screen is cleared and the cursor left at its top left, so the shell's
# prompt is not printed over the last frame.
source "$(dirname "$0")/helpers.bash" "$1"

TERM_NAME=vt100 start_pane
run_program
wait_cursor 15 30
keys 6 Enter
wait_for "EXIT=0"
shows_not "СИСТЕМА ТАРВЕЛ" || fail "the last frame is still on the screen"
shows_not "Выход из программы" || fail "the last frame is still on the screen"
row_is 0 "EXIT=0" || fail "the shell does not go on at the top left"

run_program
wait_cursor 15 30
signal_program TERM
wait_for "EXIT=143"
shows_not "СИСТЕМА ТАРВЕЛ" || fail "the last frame is still on the screen after SIGTERM"
row_is 0 "EXIT=143" || fail "the shell does not go on at the top left after SIGTERM"
wait_until "the terminal modes after the run" test -s "$WORK/stty.after"
cmp -s "$WORK/stty.before" "$WORK/stty.after" || fail "terminal modes changed"
