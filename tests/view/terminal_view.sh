#!/usr/bin/env bash
# Runs qorval in a real terminal (tmux, 80 x 25) and reads the screen back: the banner on rows 1
# to 4 at its columns, the open-error message on row 7 from column 12, and the line on standard
# error and the shell's prompt below the screen rather than inside it.
#   terminal_view.sh QORVAL_BINARY
set -euo pipefail
qorval=$1
dir=$(mktemp -d)
session=qorval-view
# A tmux server of its own, so no other test's or user's server (one exiting as its last session
# ends, say) is in the way.
tmux() { command tmux -f /dev/null -S "$dir/tmux.socket" "$@"; }
trap 'tmux kill-server 2>/dev/null || true; rm -rf "$dir"' EXIT
cd "$dir"
tmux new-session -d -s "$session" -x 80 -y 30 "TERM=xterm-256color $qorval; echo EXIT=\$?; sleep 30"
deadline=$((SECONDS + 60))  # a minute, for a loaded machine
while :; do
  screen=$(tmux capture-pane -p -t "$session")
  grep -q "EXIT=" <<<"$screen" && break
  [ $SECONDS -lt $deadline ] || break
  sleep 0.1
done
row() { sed -n "${1}p" <<<"$screen"; }
fail=0
expect() {  # row text
  if [ "$(row "$1")" != "$2" ]; then
    echo "row $1: expected [$2], got [$(row "$1")]"
    fail=1
  fi
}
expect 1 "                            Quennelworks Presents!"
expect 2 "                 QORVAL, Bulletin Creator for Spitfire BBS's"
expect 3 "                 -------------------------------------------"
expect 4 "                                 Version 1.50"
expect 7 "           Error Opening QORVAL.CFG file for Input ...... Aborting!"
# The standard-error line wraps on the 80 columns; the prompt follows it.
joined=$(sed -n '26,$p' <<<"$screen" | tr -d '\n')
case $joined in
  "qorval: cannot open configuration file \"QORVAL.CFG\" (looked for in $(pwd -P)): No such file or directory"EXIT=1*) ;;
  *) echo "below the screen: expected the message, then EXIT=1; got [$joined]"; fail=1 ;;
esac
[ $fail = 0 ] || { echo "$screen"; exit 1; }
echo "the screen is right"
