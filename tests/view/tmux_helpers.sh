# tmux_helpers.sh - sourced by the terminal checks, once they have set $dir, a fresh folder they
# own: a tmux server of their own there, so no other test's or user's server (one exiting as its
# last session ends, say) is in the way, and waits on what a screen shows.

tmux() { command tmux -f /dev/null -S "$dir/tmux.socket" "$@"; }
trap 'tmux kill-server 2>/dev/null || true; rm -rf "$dir"' EXIT

# Long enough for a loaded machine of two processors: a check that passes waits a second or so.
wait_seconds=120

# Runs the command given until it succeeds, every 50 ms; after $wait_seconds, returns 1.
wait_until() {  # command...
  local deadline=$((SECONDS + wait_seconds))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.05
  done
}

# Whether the screen of $session, kept in $screen, matches the extended regular expression given.
# With FIRST and LAST only those rows (counted from 0) are read.
screen_matches() {  # regex [first last]
  screen=$(tmux capture-pane -p -t "$session" ${2:+-S "$2"} ${3:+-E "$3"})
  [[ $screen =~ $1 ]]
}

# Waits until screen_matches, or says what was awaited, shows the screen and ends the check.
wait_for_screen() {  # what regex [first last]
  local what=$1
  shift
  wait_until screen_matches "$@" || { echo "$what did not come within $wait_seconds s; the screen:"; echo "$screen"; exit 1; }
}
