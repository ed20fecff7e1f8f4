#!/usr/bin/env bash
# Runs qorval in a real terminal (tmux, 80 x 30) and reads the screen back: the banner on rows 1
# to 4 at its columns, the open-error message on row 7 from column 12, and the line on standard
# error and the status the shell prints after the run below the 25 rows of the screen rather than
# inside them.
#   terminal_view.sh QORVAL_BINARY
set -euo pipefail
qorval=$1
dir=$(mktemp -d)
session=qorval-view
source "$(dirname "$0")/tmux_helpers.sh"
cd "$dir"
# The pane stays, waiting on a read no key answers, until the server is killed at the end.
tmux new-session -d -s "$session" -x 80 -y 30 "TERM=xterm-256color $qorval; echo EXIT=\$?; read -r _"
wait_for_screen "the run's status" $'\nEXIT=[0-9]+$'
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
# The standard-error line wraps on the 80 columns; the status follows it.
joined=$(sed -n '26,$p' <<<"$screen" | tr -d '\n')
case $joined in
  "qorval: cannot open configuration file \"QORVAL.CFG\" (looked for in $(pwd -P)): No such file or directory"EXIT=1*) ;;
  *) echo "below the screen: expected the message, then EXIT=1; got [$joined]"; fail=1 ;;
esac
[ $fail = 0 ] || { echo "$screen"; exit 1; }
echo "the screen is right"
