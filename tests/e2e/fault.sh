#!/usr/bin/env bash
# A fatal fault in a real terminal: the report shows until a key is pressed, then the
# run ends with status 1, the terminal is as it was before, and the report stands in
# the shell's screen, written to standard error once the terminal was restored.
source "$(dirname "$0")/helpers.bash" "$1"

start_pane
# A supplier file whose first line has no keyword the system knows.
printf 'garbage\r\n' >"$WORK/kurs1.dat"
launch_program
wait_for "Press the SPACE bar"
shows "1107" || fail "the report does not show the fault number"
keys Space
expect_restored 1
shows "Фатальная ошибка 1107" || fail "the report's number is not in the shell's screen"
shows "Неверное ключевое слово в файле данных" || fail "the report's message is not in the shell's screen"
shows "Файл kurs1.dat, строка 1: ожидалось слово поставщик" || fail "the file and line are not in the shell's screen"
