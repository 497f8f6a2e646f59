# Shared by the end-to-end scripts: the program in a real terminal, a pane of a
# private tmux server, 80x25, driven with send-keys and read back with capture-pane.
# Every check waits until the screen shows what it expects (or a timeout passes).
#
#   source helpers.bash /path/to/tarvel
set -euo pipefail

BIN=$(realpath "$1")
export LANG=C.UTF-8 LC_ALL=C.UTF-8
PANES_STARTED=0
SOCKET="tarvel-e2e-$$-0"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/tarvel-e2e.XXXXXX")
# Waits pass as soon as what they wait for is there: a long limit costs nothing and
# holds on a loaded machine.
TIMEOUT=${E2E_TIMEOUT:-30}

cleanup() {
  tmux -L "$SOCKET" kill-server 2>/dev/null || true
  rm -rf "$WORK" 2>/dev/null || true
}
trap cleanup EXIT

# The terminal type inside the pane: tmux's own entry where this machine has it.
pick_term() {
  local name
  for name in tmux-256color screen-256color screen; do
    if infocmp "$name" >/dev/null 2>&1; then
      echo "$name"
      return
    fi
  done
  echo xterm-256color
}

tm() { tmux -L "$SOCKET" "$@"; }
keys() { tm send-keys -t e2e "$@"; }
type_text() { tm send-keys -t e2e -l "$1"; }
screen() { tm capture-pane -p -t e2e; }
colour_screen() { tm capture-pane -p -e -t e2e; }
# Screen row N (0-based), as the pane shows it.
row() { screen | sed -n "$(($1 + 1))p"; }
pane_format() { tm display -p -t e2e "$1"; }
cursor() { pane_format '#{cursor_y} #{cursor_x}'; }

fail() {
  echo "FAIL: $*"
  echo "--- screen (cursor $(cursor 2>/dev/null || echo '?')) ---"
  screen || true
  exit 1
}

# wait_until DESCRIPTION COMMAND...: polls COMMAND until it succeeds.
wait_until() {
  local what=$1
  shift
  local deadline=$((SECONDS + TIMEOUT))
  until "$@"; do
    ((SECONDS < deadline)) || fail "timed out waiting for $what"
    sleep 0.02
  done
}

# Read whole before it is searched: with pipefail, a search that stops at the first match
# could make the capture fail on a broken pipe.
shows() {
  local now
  now=$(screen) || return 1
  [[ $now == *"$1"* ]]
}
shows_not() { ! shows "$1"; }
row_is() { [[ "$(row "$1")" == "$2" ]]; }
cursor_is() { [[ "$(cursor)" == "$1 $2" ]]; }

wait_for() { wait_until "\"$1\"" shows "$1"; }
wait_gone() { wait_until "\"$1\" to go" shows_not "$1"; }
wait_row() { wait_until "row $1 to be \"$2\"" row_is "$1" "$2"; }
wait_cursor() { wait_until "the cursor at row $1, column $2" cursor_is "$1" "$2"; }

# Starts the pane with a plain shell in the scratch directory, on a server of its own
# (a server just killed may still be going away). TERM_NAME may be set before to try
# another terminal type, PANE_LOCALE to give the shell other locale settings than
# C.UTF-8 ("" for none at all).
start_pane() {
  tm kill-server 2>/dev/null || true
  PANES_STARTED=$((PANES_STARTED + 1))
  SOCKET="tarvel-e2e-$$-$PANES_STARTED"
  TERM_NAME=${TERM_NAME:-$(pick_term)}
  # The runner notes the terminal modes before and after, the program's pid, and its
  # exit status (in a file too: a killed program leaves its terminal as it happens to be,
  # which may swallow what is printed next).
  cat >"$WORK/run.sh" <<EOF
ulimit -c 0
stty -g > stty.before
echo BEFORE-RUN
bash -c 'echo \$\$ > program.pid; exec "\$0"' "$BIN"
status=\$?
echo "\$status" > program.exit
echo "EXIT=\$status"
stty -g > stty.after
EOF
  tm -f /dev/null new-session -d -s e2e -x 80 -y 25 -c "$WORK" \
    "env -i PATH='$PATH' HOME='$WORK' HISTFILE=/dev/null TERM=$TERM_NAME ${PANE_LOCALE-LANG=C.UTF-8 LC_ALL=C.UTF-8} ${ASAN_OPTIONS:+ASAN_OPTIONS='$ASAN_OPTIONS'} PS1='e2e\$ ' bash --norc --noprofile -i"
  wait_for 'e2e$'
}

# Starts the program in the pane.
launch_program() {
  rm -f "$WORK/program.pid" "$WORK/program.exit" "$WORK/stty.before" "$WORK/stty.after"
  keys "clear; bash run.sh" Enter
}

# Runs the program in the pane and waits for its main menu.
run_program() {
  launch_program
  wait_for 'СИСТЕМА ТАРВЕЛ'
  wait_for '=>'
}

program_pid() { cat "$WORK/program.pid"; }

# The bytes typed in the pane that the program has not read yet (FIONREAD on its terminal).
unread_keys() {
  perl -e 'open(my $t, "<", $ARGV[0]) or exit 1; my $n = pack("i", 0);
           ioctl($t, 0x541B, $n) or exit 1; print unpack("i", $n)' "$(pane_format '#{pane_tty}')"
}

# The program sleeps in poll without a time limit: its wait for a key. Told by the system
# call it is in (poll, or ppoll on x86-64 and arm64) where that can be read, else by the
# kernel function it sleeps in.
program_polls() {
  local pid call
  pid=$(program_pid)
  if read -ra call <"/proc/$pid/syscall" 2>/dev/null && [[ ${call[0]} =~ ^[0-9]+$ ]]; then
    case "${call[0]}" in
      7) [[ ${call[3]} == 0xffffffff ]] ;;
      271 | 73) [[ ${call[3]} == 0x0 ]] ;;
      *) false ;;
    esac
  else
    [[ "$(cat "/proc/$pid/wchan" 2>/dev/null)" == *poll* ]]
  fi
}

# The program sits in its wait for a key with every key typed so far taken: what it does
# with them is done (and written to the terminal).
program_waits() { [[ "$(unread_keys)" == 0 ]] && program_polls; }
wait_program_waits() { wait_until "the program to wait for a key, every key typed taken" program_waits; }

# Sends SIGNAL to the program, once it waits for a key with its screen wholly drawn:
# killed in the middle of a frame, it would leave its terminal inside an escape sequence.
signal_program() {
  local pid
  wait_program_waits
  pid=$(program_pid)
  [[ "$(readlink "/proc/$pid/exe")" == "$BIN" ]] || fail "process $pid is not the program: $(readlink "/proc/$pid/exe")"
  kill -s "$1" "$pid"
}

# The program ended (its status in the runner's file), however it left the terminal.
wait_program_end() { wait_until "the program to end" test -s "$WORK/program.exit"; }

# After the program ended: it gave STATUS, and the terminal is as before the run:
# the shell's own screen back (no alternate screen), the modes unchanged.
expect_restored() {
  local status=$1
  wait_for "EXIT="
  shows "EXIT=$status" || fail "exit status is not $status"
  shows "BEFORE-RUN" || fail "the screen from before the run did not come back"
  shows_not "СИСТЕМА ТАРВЕЛ" || fail "the program's screen is still shown"
  [[ "$(pane_format '#{alternate_on}')" == 0 ]] || fail "the alternate screen is still on"
  wait_until "the terminal modes after the run" test -s "$WORK/stty.after"
  cmp -s "$WORK/stty.before" "$WORK/stty.after" || fail "terminal modes changed: $(cat "$WORK/stty.before") -> $(cat "$WORK/stty.after")"
}
