#!/usr/bin/env bash
# Browsing a table in a real terminal: the keys that move through it arrive as the
# terminal sends them, the position shows beside the prompt with the keys F7 and F10, F7
# finds and finds again, F10 ends the view, and any other key ends it as before.
source "$(dirname "$0")/helpers.bash" "$1"

supplier=$(printf '\xaf\xae\xe1\xe2\xa0\xa2\xe9\xa8\xaa')
awk -v kw="$supplier" 'BEGIN { for (i = 1; i <= 40; i++) printf "%s(%d,\"Firm %d\",\"Sugar\",\"Plant\",1,2,3,4)\r\n", kw, i, i }' \
  >"$WORK/kurs1.dat"
: >"$WORK/kurs2.dat"
: >"$WORK/web.dat"

start_pane
run_program
keys 3 Enter
wait_for "Выход в главное меню"
keys 1 Enter
wait_for "Нажмите на любую клавишу"
shows "║40║Firm 40" || fail "the table does not end with its last record"
shows_not "ПОСТАВЩИКИ" || fail "the first screen shows the header"

keys Home
wait_for "строки 1-22 из 47"
shows "ПОСТАВЩИКИ" || fail "Home does not show the header"
keys NPage
wait_for "строки 23-44 из 47"
keys End
wait_for "строки 26-47 из 47"

keys F7
wait_for "Найти:"
type_text "firm 1"
keys Enter
# From the last screen the find goes round past the last record to the first.
wait_for "строки 7-28 из 47"
[[ "$(row 1)" == "│║1 ║Firm 1 "* ]] || fail "the find did not put the record found on the top row"

shows "F7 поиск  F10 выход" || fail "the position row does not name F7 and F10"
# Again with an empty entry: on after the record found, Firm 1, to Firm 10.
keys F7
wait_for "Найти:"
keys Enter
wait_for "строки 16-37 из 47"
[[ "$(row 1)" == "│║10║Firm 10 "* ]] || fail "the repeated find did not go on after the record found"

# F10 ends the view, taken whole: the submenu's entry stays empty.
keys F10
wait_for "Выход в главное меню"
wait_row 12 "│                    =>                                                        │"

keys 1 Enter
wait_for "Нажмите на любую клавишу"
keys x
wait_for "Выход в главное меню"
keys 4 Enter 6 Enter
expect_restored 0
echo "PASS"
