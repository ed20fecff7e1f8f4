#!/usr/bin/env bash
# Interrupts qorval with Ctrl-C in a real terminal (tmux, 80 x 25) while it waits on a callers log
# that is a pipe, and reads the screen back with its colours: the run ends by SIGINT (status 130)
# and the shell's prompt after it carries no colour left over from the run.
#   interrupt_view.sh QORVAL_BINARY
set -euo pipefail
qorval=$(realpath "$1")
dir=$(mktemp -d)
session=qorval-interrupt
# A tmux server of its own, so no other test's or user's server (one exiting as its last session
# ends, say) is in the way.
tmux() { command tmux -f /dev/null -S "$dir/tmux.socket" "$@"; }
trap 'tmux kill-server 2>/dev/null || true; rm -rf "$dir"' EXIT
cd "$dir"
# Waits up to a minute, for a loaded machine, until the whole screen (kept in $screen) matches the
# extended regular expression given.
wait_for_screen() {  # regex
  local deadline=$((SECONDS + 60))
  while :; do
    screen=$(tmux capture-pane -p -t "$session")
    [[ $screen =~ $1 ]] && return 0
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.05
  done
}
printf 'Board\r\nCALLERS.LOG\r\nA.ANS\r\nA.ASC\r\nA.RIP\r\nNONE\r\n' > QORVAL.CFG
mkfifo CALLERS.LOG
for name in A.ANS A.ASC A.RIP; do printf "yesterday's $name\r\n" > "$name"; done
tmux new-session -d -s "$session" -x 80 -y 30 "env -i HOME=$dir HISTFILE= TERM=xterm-256color PS1='PROMPT\$ ' bash --norc --noprofile -i"
# The shell holds the pipe open and writes the log's header into it, then nothing more.
tmux send-keys -t "$session" "exec 3<>CALLERS.LOG; printf '>>> This callers log was started at 00:00:01 on 12-01-26\\r\\n' >&3" Enter
tmux send-keys -t "$session" "$qorval" Enter
wait_for_screen "Version 1.50" || { echo "qorval did not start"; echo "$screen"; exit 1; }
sleep 0.3  # into the read that waits for more of the log
tmux send-keys -t "$session" C-c
# The shell's prompt back below the run's screen, then its status asked for. The typed command
# shows the text "EXIT=" at once, so the wait is for the line of its answer and the prompt after it.
wait_for_screen $'Version 1.50(.|\n)*PROMPT\\$ *$' \
  || { echo "qorval did not end on Ctrl-C"; echo "$screen"; exit 1; }
tmux send-keys -t "$session" "echo EXIT=\$?" Enter
wait_for_screen $'\nEXIT=[0-9]+\nPROMPT\\$ *$' || { echo "the shell gave no status"; echo "$screen"; exit 1; }
screen=$(tmux capture-pane -e -p -t "$session")
fail=0
grep -q "EXIT=130" <<<"$screen" || { echo "the run did not end by SIGINT"; fail=1; }
# capture-pane -e writes an SGR sequence where the colours change, so the colours of the last
# prompt are those of the last sequence before it: none, or one that resets them.
before_prompt=${screen%PROMPT\$*}
last_sgr=$(grep -o $'\x1b\\[[0-9;]*m' <<<"$before_prompt" | tail -n 1 || true)
case "$last_sgr" in
  "" | $'\x1b[0m' | $'\x1b[m' | $'\x1b[39m' | $'\x1b[39;49m') ;;
  *) echo "the prompt after the run is coloured by $(cat -v <<<"$last_sgr")"; fail=1 ;;
esac
for name in A.ANS A.ASC A.RIP; do
  [ "$(cat "$name")" = "yesterday's $name"$'\r' ] || { echo "$name was changed"; fail=1; }
done
[ $fail = 0 ] || { cat -v <<<"$screen"; exit 1; }
echo "the terminal is restored"
