#!/usr/bin/env bash
# Interrupts qorval with Ctrl-C in a real terminal (tmux, 80 x 30) while it waits on a callers log
# that is a pipe, and reads the screen back with its colours: the run ends by SIGINT (status 130),
# yesterday's bulletins are as they were, and the shell's prompt after it carries no colour left
# over from the run.
#   interrupt_view.sh QORVAL_BINARY
set -euo pipefail
qorval=$(realpath "$1")
data=$(realpath "$(dirname "$0")/../data")
dir=$(realpath "$(mktemp -d)")
session=qorval-interrupt
source "$(dirname "$0")/tmux_helpers.sh"
cd "$dir"
printf 'Board\r\nCALLERS.LOG\r\nA.ANS\r\nA.ASC\r\nA.RIP\r\nNONE\r\n' > QORVAL.CFG
# Bulletins the run knows as its own, so it takes them and goes on to the scan.
for form in ANS ASC RIP; do cp "$data/example-TOPTEN.$form" "A.$form"; done
# This script holds the pipe open and writes the log's header into it, then nothing more.
mkfifo CALLERS.LOG
exec 3<>CALLERS.LOG
printf '>>> This callers log was started at 00:00:01 on 12-01-26\r\n' >&3
# The prompt carries the status of the command before it: a status typed for after the run could
# be answered by a Ctrl-C that reached the shell instead.
tmux new-session -d -s "$session" -x 80 -y 30 \
  "env -i HOME=$dir HISTFILE= TERM=xterm-256color PS1='EXIT=\$? PROMPT\$ ' bash --norc --noprofile -i"
wait_for_screen "the shell's prompt" 'PROMPT\$ *$'
tmux send-keys -t "$session" "$qorval" Enter

# The run's process, started in this folder; its pid is left in $pid.
found_run() {
  local p
  for p in /proc/[0-9]*; do
    if [ "$p/exe" -ef "$qorval" ] && [ "$p/cwd" -ef "$dir" ]; then
      pid=${p#/proc/}
      return 0
    fi
  done
  return 1
}
# Whether the run waits in its read of the log: it holds the last bulletin open, so it is past
# opening its files, and sleeps in poll, where the read waits for more of the log.
waits_for_the_log() {
  local fd wchan=
  if ! found_run; then
    if screen_matches $'Version 1.50(.|\n)*PROMPT\\$ *$'; then
      echo "qorval ended before it came to wait for the log"
      echo "$screen"
      exit 1
    fi
    return 1
  fi
  for fd in /proc/"$pid"/fd/*; do
    if [ "$fd" -ef A.RIP ]; then
      read -r wchan < /proc/"$pid"/wchan || true  # no line end after it
      [[ $wchan == *poll* ]]
      return
    fi
  done
  return 1
}
wait_until waits_for_the_log || { echo "qorval did not come to wait for the log"; tmux capture-pane -p -t "$session"; exit 1; }
tmux send-keys -t "$session" C-c
# The shell's prompt back below the run's screen, with the run's status in it.
wait_for_screen "the prompt after the run" $'Version 1.50(.|\n)*\nEXIT=[0-9]+ PROMPT\\$ *$'
fail=0
screen_matches $'\nEXIT=130 PROMPT\\$ *$' || { echo "the run did not end by SIGINT"; fail=1; }
screen=$(tmux capture-pane -e -p -t "$session")
# capture-pane -e writes an SGR sequence where the colours change, so the colours of the last
# prompt are those of the last sequence before it: none, or one that resets them.
before_prompt=${screen%EXIT=*}
last_sgr=$(grep -o $'\x1b\\[[0-9;]*m' <<<"$before_prompt" | tail -n 1 || true)
case "$last_sgr" in
  "" | $'\x1b[0m' | $'\x1b[m' | $'\x1b[39m' | $'\x1b[39;49m') ;;
  *) echo "the prompt after the run is coloured by $(cat -v <<<"$last_sgr")"; fail=1 ;;
esac
for form in ANS ASC RIP; do
  cmp -s "$data/example-TOPTEN.$form" "A.$form" || { echo "A.$form was changed"; fail=1; }
done
[ $fail = 0 ] || { cat -v <<<"$screen"; exit 1; }
echo "the terminal is restored"
