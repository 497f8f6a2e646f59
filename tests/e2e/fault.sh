#!/usr/bin/env bash
# A fatal fault in a real terminal: the report shows until a key is pressed, then the
# run ends with status 1 and the terminal is as it was before.
source "$(dirname "$0")/helpers.bash" "$1"

start_pane
# A supplier file whose first line has no keyword the system knows.
printf 'garbage\r\n' >"$WORK/kurs1.dat"
launch_program
wait_for "Press the SPACE bar"
shows "1107" || fail "the report does not show the fault number"
keys Space
expect_restored 1
