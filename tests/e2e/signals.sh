#!/usr/bin/env bash
# Signals give the terminal back: SIGTERM, SIGHUP and SIGINT end the run with status
# 128 + the signal, a crash signal (SIGSEGV, SIGABRT) with its default action; each
# time the shell's screen comes back, the alternate screen is off and the terminal
# modes are as before.
source "$(dirname "$0")/helpers.bash" "$1"

start_pane
for signal in TERM:143 HUP:129 INT:130 SEGV:139 ABRT:134; do
  run_program
  # Something typed first, so the program is inside its wait for the next key.
  type_text "12"
  wait_for "=>12"
  signal_program "${signal%%:*}"
  expect_restored "${signal##*:}"
done
