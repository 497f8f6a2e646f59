#!/usr/bin/env bash
# The read-only program in a real terminal beside a working program: it starts although
# the data directory is taken, says that the registers are open for viewing only,
# refuses a deletion with its box and touches nothing; after the working program has
# saved (an import), the main menu loads the new version when it waits again and says so,
# the read-only mark staying under it; choice 6 leaves without a question.
source "$(dirname "$0")/helpers.bash" "$1"

# The data in a directory of its own, the read-only program started on it.
DATA="$WORK/data"
mkdir "$DATA"
REAL_BIN=$BIN
printf '#!/bin/sh\nexec "%s" --read-only -C "%s"\n' "$REAL_BIN" "$DATA" >"$WORK/tarvel-r"
chmod +x "$WORK/tarvel-r"
BIN="$WORK/tarvel-r"

printf 'поставщик(1,"ООО Старое","Сахар","Завод",1,10,5,3)\r\n' | iconv -f UTF-8 -t CP866 >"$DATA/kurs1.dat"
printf 'покупатель(2,"ООО Покупатель","Сахар","Завод",1,9,4)\r\n' | iconv -f UTF-8 -t CP866 >"$DATA/kurs2.dat"
printf 'sup("производитель","Завод")\r\n' | iconv -f UTF-8 -t CP866 >"$DATA/web.dat"
# Every name in the data directory, and every file's permissions, time and bytes.
listing() { (cd "$DATA" && stat -c '%y' . && ls -lA --time-style=full-iso && md5sum -- *); }

start_pane
# The working program: the directory's lock held as the program holds it, by a process
# that takes it with it when killed.
(exec 9<"$DATA" && flock -x 9 && exec sleep 60) >/dev/null 2>&1 &
holder=$!
trap 'kill $holder 2>/dev/null || true; cleanup' EXIT
wait_until "the lock to be held" bash -c "! flock -xn '$DATA' true"
before=$(listing)

run_program
wait_for "*Базы загружены только для просмотра*"
type_text "2"; keys Enter
wait_for "Уничтожение записей"
type_text "1"; keys Enter
wait_for "Базы открыты только для просмотра,"
type_text " "
wait_gone "Базы открыты только для просмотра,"
type_text "4"; keys Enter
wait_for "6 - Выход из программы"
[[ "$(listing)" == "$before" ]] || fail "the directory changed: $(listing)"

# The working program saves: it ends, and an import adds a supplier under the lock.
kill "$holder"
wait "$holder" 2>/dev/null || true
printf 'number,firm,goods,producer,min_lot,quantity,price,term\n7,ООО Новое,Сахар,Завод,1,10,5,3\n' >"$WORK/offers.csv"
"$REAL_BIN" -C "$DATA" --import suppliers "$WORK/offers.csv" 2>/dev/null || fail "the import failed"
shows_not "Загружена новая версия" || fail "loaded before the main menu waited again"

# Esc at the main menu: it waits again, and loads the new version.
keys Escape
wait_for "*Загружена новая версия баз, сохранённая другой программой*"
shows "*Базы загружены только для просмотра*" || fail "the read-only mark went with the reload"
type_text "3"; keys Enter
type_text "1"; keys Enter
wait_for "ООО Новое"
type_text " "
type_text "4"; keys Enter
wait_for "6 - Выход из программы"
shows "*Базы загружены только для просмотра*" || fail "the read-only mark went after a choice"
type_text "6"; keys Enter
expect_restored 0
