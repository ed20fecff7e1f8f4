#!/usr/bin/env bash
# Runs qorval.exe on the example board under wine, in a real terminal (tmux, 80 x 30), and reads
# the screen back once the shell has its prompt again. Wine's console takes the virtual terminal
# mode but shows the sequences as text, wrapping them every 80 bytes, so a run drawn live there
# comes out garbled; QORVAL finds that out and writes the transcript instead: the banner on
# rows 1 to 4 as it is, the caller number on row 5, and nothing else.
#   wine_console_view.sh WINE_RUN QORVAL_EXE EXAMPLES_DIR
set -euo pipefail
wine_run=$1
qorval=$2
examples=$3
dir=$(mktemp -d)
session=qorval-wine-view
source "$(dirname "$0")/tmux_helpers.sh"
cp "$examples"/QORVAL.CFG "$examples"/QORVAL.CLR "$examples"/CALLERS.LOG "$dir"
cd "$dir"
tmux new-session -d -s "$session" -x 80 -y 30 \
  "env TERM=xterm-256color PS1='wine-done\$ ' bash --norc --noprofile -i"
# Typed once the shell shows its prompt, so the line is read by the shell, not echoed before it.
wait_for_screen "the shell's prompt" 'wine-done\$ *$'
tmux send-keys -t "$session" "clear; $wine_run $qorval QORVAL.CFG; echo EXIT=\$?" Enter
wait_for_screen "the run's status and the prompt after it" $'(^|\n)EXIT=[0-9]+\nwine-done\\$ *$'
expected="                            Quennelworks Presents!
                 QORVAL, Bulletin Creator for Spitfire BBS's
                 -------------------------------------------
                                 Version 1.50
    Processing Caller #95
EXIT=0"
# The shell's own lines (the command, then the prompt) stand around the run's.
shown=$(grep -v -e '^wine-done\$' -e '^$' <<<"$screen")
if [ "$shown" != "$expected" ]; then
  echo "expected the transcript:"
  echo "$expected"
  echo "the terminal shows:"
  echo "$screen"
  exit 1
fi
echo "the console under wine shows the transcript as it is"
