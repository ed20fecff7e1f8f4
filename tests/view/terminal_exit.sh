#!/usr/bin/env bash
# Runs qorval on the example board from an interactive shell in a real terminal (tmux, 80 x 30)
# and reads the screen back with its colours once the shell's prompt is back: the console stays
# on rows 1 to 25, and everything the shell writes afterwards, its prompt included, stands below
# row 25 in the terminal's own colours, so the run left no colour set. Run again with NO_COLOR
# set, the console is drawn without any colour.
#   terminal_exit.sh QORVAL_BINARY EXAMPLES_DIR
set -euo pipefail
qorval=$1
examples=$2
dir=$(mktemp -d)
session=none runs=0
source "$(dirname "$0")/tmux_helpers.sh"
cp "$examples"/QORVAL.CFG "$examples"/QORVAL.CLR "$examples"/CALLERS.LOG "$dir"
cd "$dir"
prompt='qorval-done$ '

# Runs qorval with the environment settings given, in a fresh shell, and leaves the screen read
# back in $screen, rows 1 to 25 with their colours in $console, rows 26 to 30 in $below, and the
# cursor's row in $cursor_row. tmux writes an SGR sequence wherever a colour is not the
# terminal's own.
run_in_terminal() {
  # The earlier run's session is ended once the new one stands, so the server never runs out of
  # sessions and exits while a command is on its way to it.
  local earlier=$session
  session=qorval-exit-$((++runs))
  tmux new-session -d -s "$session" -x 80 -y 30 \
    "env -i PATH=/usr/bin:/bin HOME=$dir HISTFILE= TERM=xterm-256color $* PS1='$prompt' bash --norc --noprofile -i"
  tmux kill-session -t "$earlier" 2>/dev/null || true
  # Typed once the shell shows its prompt, so the line is read by the shell, not echoed before it.
  wait_for_screen "the shell's prompt" 'qorval-done\$ *$'
  tmux send-keys -t "$session" "$qorval QORVAL.CFG; echo EXIT=\$?" Enter
  wait_for_screen "the status and the prompt below the console" $'(^|\n)EXIT=[0-9]+\nqorval-done\\$ *$' 25 29
  screen=$(tmux capture-pane -p -t "$session")
  console=$(tmux capture-pane -e -p -t "$session" -S 0 -E 24)
  below=$(tmux capture-pane -e -p -t "$session" -S 25 -E 29)
  cursor_row=$(( $(tmux display -p -t "$session" '#{cursor_y}') + 1 ))
}
row() { sed -n "${1}p" <<<"$screen"; }
fail=0
check() {  # condition message
  if ! eval "$1"; then
    echo "$2"
    fail=1
  fi
}
has_escape() { grep -q $'\e' <<<"$1"; }

run_in_terminal
check '[ "$(row 1)" = "                            Quennelworks Presents!" ]' "row 1: the banner is gone: [$(row 1)]"
check '[[ "$(row 13)" == "    Processing Caller #"* ]]' "row 13: no progress line: [$(row 13)]"
check 'has_escape "$console"' "the console has no colour"
check '[ "$(row 26)" = "EXIT=0" ]' "row 26: expected [EXIT=0], got [$(row 26)]"
check '[ "$(row 27)" = "${prompt% }" ]' "row 27: expected the prompt, got [$(row 27)]"
check '[ "$cursor_row" -gt 25 ]' "the cursor is on row $cursor_row, inside the console's screen"
check '! has_escape "$below"' "the shell's lines carry colour: $(cat -v <<<"$below")"
[ $fail = 0 ] || { echo "$screen"; exit 1; }

run_in_terminal NO_COLOR=1
check '[ "$(row 1)" = "                            Quennelworks Presents!" ]' "NO_COLOR: row 1: [$(row 1)]"
check '! has_escape "$console$below"' "NO_COLOR: the screen carries colour: $(cat -v <<<"$console")"
check '[ "$(row 26)" = "EXIT=0" ]' "NO_COLOR: row 26: expected [EXIT=0], got [$(row 26)]"
[ $fail = 0 ] || { echo "$screen"; exit 1; }
echo "the colours are reset and the prompt is below the screen"
