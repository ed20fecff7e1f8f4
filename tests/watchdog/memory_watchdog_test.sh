#!/bin/sh
# memory_watchdog_test.sh RUNNER HOG: RUNNER runs a program under the memory watchdog (the
# emulator command of a cross build, or the watchdog itself); HOG is memory_hog. The watchdog
# must end a program past its limit soon, saying which and how large, and leave a program under
# it its own exit status, its own end by a signal and the signals sent to it.
set -u
runner=$1 hog=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# Past the limit: ended by SIGKILL within a few seconds, not after the 60 it would hold. Standard
# error is a pipe, as under ctest.
start=$(date +%s)
QORVAL_RSS_LIMIT_MIB=64 "$runner" "$hog" 256 60 0 2>&1 | cat > "$out/err"
seconds=$(($(date +%s) - start))
[ "$seconds" -lt 20 ] || fail "a program past the limit was ended only after $seconds s"
grep -q "^memory watchdog: memory_hog 256 60 0 holds [0-9]* MiB resident.*past the limit of 64 MiB" "$out/err" ||
  fail "no message naming the program and its size: $(cat "$out/err")"
QORVAL_RSS_LIMIT_MIB=64 "$runner" "$hog" 256 60 0 2> /dev/null
status=$?
[ "$status" -eq 137 ] || fail "a program past the limit ended with status $status, not by SIGKILL (137)"

# Under the limit: the program's own status, no message, and the peak logged when asked.
QORVAL_RSS_LIMIT_MIB=64 QORVAL_RSS_LOG="$out/peaks" "$runner" "$hog" 16 1 3 2> "$out/err"
status=$?
[ "$status" -eq 3 ] || fail "a program's status 3 came back as $status"
[ ! -s "$out/err" ] || fail "a message for a program under the limit: $(cat "$out/err")"
for wait in 1 2 3 4 5 6 7 8 9 10; do  # the watch writes once it sees the end
  [ -s "$out/peaks" ] && break
  sleep 0.2
done
peak=$(cut -f1 "$out/peaks")
[ "$(cut -f2 "$out/peaks")" = "memory_hog 16 1 3" ] || fail "the peak logged for another command: $(cat "$out/peaks")"
[ "${peak:-0}" -ge 16384 ] && [ "$peak" -lt 65536 ] || fail "a peak of $peak KiB logged for 16 MiB held"

# An end by a signal, and a signal sent to the runner's process, reach the shell as they are.
QORVAL_RSS_LIMIT_MIB=64 "$runner" "$hog" 0 0 term
status=$?
[ "$status" -eq 143 ] || fail "a program ended by SIGTERM came back as status $status"
QORVAL_RSS_LIMIT_MIB=64 "$runner" "$hog" 0 60 0 &
pid=$!
sleep 1
kill -TERM "$pid"
wait "$pid"
status=$?
[ "$status" -eq 143 ] || fail "a program sent SIGTERM came back as status $status"

[ "$failures" -eq 0 ] && echo "the memory watchdog passed every check"
[ "$failures" -eq 0 ]
