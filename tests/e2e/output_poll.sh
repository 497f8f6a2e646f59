#!/usr/bin/env bash
# Keys typed while a long table is being written, in a real terminal: Ctrl-S pauses the
# output at once (the terminal shows the table half written, without its closing prompt)
# until the next key, which is dropped; keys typed during the output are kept for the
# table's own key wait and the menus after it.
source "$(dirname "$0")/helpers.bash" "$1"

# 300 000 suppliers: a table that takes a good part of a second to write.
supplier=$(printf '\xaf\xae\xe1\xe2\xa0\xa2\xe9\xa8\xaa')
awk -v kw="$supplier" 'BEGIN { for (i = 1; i <= 300000; i++) printf "%s(%d,\"F%d\",\"G\",\"P\",1,2,3,4)\r\n", kw, i % 30000, i }' \
  >"$WORK/kurs1.dat"
: >"$WORK/kurs2.dat"
: >"$WORK/web.dat"

start_pane
run_program
keys 3 Enter
wait_for "Выход в главное меню"
wait_program_waits
submenu=$(cursor)
keys 1 Enter C-s
# Paused, the program waits for a key with the table half written; the screen is whole
# once the cursor has left the submenu. Had Ctrl-S not paused it, the program would wait
# at the table's end, its closing prompt shown.
wait_for "Просмотp базы данных по поставщикам"
wait_program_waits
wait_until "the cursor to leave the submenu" test "$(cursor)" != "$submenu"
shows_not "Нажмите на любую клавишу" || fail "the output did not pause at Ctrl-S"
# The key that resumes the output is dropped; the next one ends the table.
keys x
wait_for "Нажмите на любую клавишу"
shows "Просмотp базы данных по поставщикам" || fail "the key that resumed the output ended the table"
keys y
wait_for "Выход в главное меню"

# Typed during the output: a key for the table's wait, then back and out.
keys 1 Enter Space 4 Enter 6 Enter
expect_restored 0
echo "PASS"
