#!/usr/bin/env bash
# Two programs on one data directory: while the first runs in the terminal, a second one
# started on the same directory touches nothing and says which process holds it, with
# status 4; once the first has ended, the second starts.
source "$(dirname "$0")/helpers.bash" "$1"

start_pane
run_program
first=$(program_pid)

# The second program, from outside the pane, its standard input and output redirected
# (had it started, it would have drawn there).
set +e
cd "$WORK" && "$BIN" </dev/null >"$WORK/second.out" 2>"$WORK/second.err"
status=$?
set -e
[[ $status == 4 ]] || fail "the second program ended with $status, not 4: $(cat "$WORK/second.err")"
grep -qF "каталог данных $WORK занят другой работающей программой (процесс $first)" "$WORK/second.err" ||
  fail "the second program's message: $(cat "$WORK/second.err")"
[[ ! -s "$WORK/second.out" ]] || fail "the second program wrote to its terminal"
shows 'СИСТЕМА ТАРВЕЛ' || fail "the first program's screen is gone"

# The first ends; now a program starts on the directory.
type_text "6"
keys Enter
expect_restored 0
run_program
type_text "6"
keys Enter
expect_restored 0
