#!/usr/bin/env bash
# Unsaved changes outlive the end of a run in a real terminal: after a change, the
# program killed (SIGKILL), hung up on (SIGHUP), or its terminal closed; the next start
# asks whether to bring the changes back, Д does, and saving gives the changed files.
source "$(dirname "$0")/helpers.bash" "$1"

network() {
  printf 'sup("производитель","North")\r\nsup("North","Plant 3")\r\nsup("производитель","East")\r\nsup("East","Plant 4")\r\n' |
    iconv -f UTF-8 -t CP866 >"$WORK/web.dat"
}
changed='sup("производитель","North")
sup("North","Plant 3")'

# Deletes the branch East and waits for the main menu again.
delete_east() {
  run_program
  type_text "2"; keys Enter
  wait_for "Удаление из классифицирующей сети"
  type_text "3"; keys Enter
  type_text "East"; keys Enter
  wait_for "ОПЕРАЦИЯ ВЫПОЛНЕНА"
  type_text " "
  wait_gone "ОПЕРАЦИЯ ВЫПОЛНЕНА"
  type_text "4"; keys Enter
  wait_for "6 - Выход из программы"
}

# The next start asks; Д brings the change back, and choice 6 saves it.
restore_and_save() {
  launch_program
  wait_for "Восстановление изменений"
  wait_for "[Д]а/[Н]ет"
  type_text "Д"
  wait_gone "Восстановление изменений"
  type_text "6"; keys Enter
  wait_for "Сохранение изменений"
  type_text "Д"
  expect_restored 0
  [[ "$(iconv -f CP866 -t UTF-8 "$WORK/web.dat" | tr -d '\r')" == "$changed" ]] ||
    fail "web.dat after the save: $(iconv -f CP866 -t UTF-8 "$WORK/web.dat")"
  [[ ! -e "$WORK/tarvel.journal" ]] || fail "the journal is still there after the save"
}

start_pane
for signal in KILL:137 HUP:129; do
  network
  delete_east
  signal_program "${signal%%:*}"
  wait_program_end
  [[ "$(cat "$WORK/program.exit")" == "${signal##*:}" ]] || fail "SIG${signal%%:*} ended the program with $(cat "$WORK/program.exit")"
  [[ -s "$WORK/tarvel.journal" ]] || fail "no journal after SIG${signal%%:*}"
  restore_and_save
done

# The terminal closed under the program: its pane goes, the program with it.
network
delete_east
wait_program_waits
pid=$(program_pid)
tm kill-server
wait_until "the program to end with its terminal" bash -c "! kill -0 $pid 2>/dev/null"
start_pane
restore_and_save
