#!/usr/bin/env bash
# The tables answering questions in a real terminal: F2 sorts, F4 filters, the position
# row says so; Shift-F7 and Alt-F7 find forward and back as the terminal sends them; F3
# shows the record whole and F5 goes to a number.
source "$(dirname "$0")/helpers.bash" "$1"

supplier=$(printf '\xaf\xae\xe1\xe2\xa0\xa2\xe9\xa8\xaa')
awk -v kw="$supplier" 'BEGIN { for (i = 1; i <= 40; i++) printf "%s(%d,\"Firm %d\",\"Sugar\",\"Plant\",1,2,%d,4)\r\n", kw, i, i, 41 - i }' \
  >"$WORK/kurs1.dat"
: >"$WORK/kurs2.dat"
: >"$WORK/web.dat"
before=$(md5sum <"$WORK/kurs1.dat")

start_pane
run_program
keys 3 Enter
wait_for "Выход в главное меню"
keys 1 Enter
wait_for "Нажмите на любую клавишу"

# By price: the dearest last, so the last screen ends with Firm 1.
keys F2
wait_for "Сортировать по:"
type_text "7"
keys Enter
wait_for "цена↑"
shows "║1 ║Firm 1 " || fail "the sorted view does not end with the dearest"
keys Home
wait_for "строки 1-22 из 47"
[[ "$(row 7)" == "│║40║Firm 40 "* ]] || fail "the sorted view does not begin with the cheapest"

# Finds forward and back in the view's order: from the top, Firm 39 (the second
# cheapest), then on to Firm 38, then back.
keys F7
wait_for "Найти:"
type_text "firm 3"
keys Enter
wait_for "строки 8-29 из 47"
[[ "$(row 1)" == "│║39║Firm 39 "* ]] || fail "the find did not follow the sorted order"
keys S-F7
wait_for "строки 9-30 из 47"
[[ "$(row 1)" == "│║38║Firm 38 "* ]] || fail "Shift-F7 did not find the next"
keys M-F7
wait_for "строки 8-29 из 47"
[[ "$(row 1)" == "│║39║Firm 39 "* ]] || fail "Alt-F7 did not find back"

# F5: the record numbered 35, the sixth in the view's order.
keys F5
wait_for "Номер:"
type_text "35"
keys Enter
wait_for "строки 12-33 из 47"
[[ "$(row 1)" == "│║35║Firm 35 "* ]] || fail "F5 did not bring number 35 to the top"

# F4 keeps the records of "firm 1": 11 of 40, on one screen.
keys F4
wait_for "Отобрать:"
type_text "firm 1"
keys Enter
wait_for "строки 1-22 из 22 (40)"

# F3: the record whole; any key closes it.
keys Home F3
wait_for "Порядковый номер поставщика"
keys Escape
wait_gone "Порядковый номер поставщика"

keys x
wait_for "Выход в главное меню"
keys 4 Enter 6 Enter
expect_restored 0
[[ "$(md5sum <"$WORK/kurs1.dat")" == "$before" ]] || fail "the supplier file changed"
echo "PASS"
