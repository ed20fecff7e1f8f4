#!/usr/bin/env bash
# The scan's speed against reading the log, measured in one run on one machine.
#
#   bench/run_bench.sh [build-dir] [work-dir]
#
# Generates a 1 GiB log (and a 1 MiB one, and 1 GiB logs with 400 and 50,000 distinct callers),
# warms each into the page cache, then times `wc -l` and `qorval` (every bulletin NONE) on it
# several times, and prints the minimum and median of each, their ratio, and qorval's peak memory.
set -euo pipefail
build=$(realpath "${1:-build}")
work=${2:-$(mktemp -d)}
runs=${RUNS:-5}
mkdir -p "$work"
cd "$work"
gen="$build/bench/generate_log"
qorval="$build/qorval"

make_board() {  # name bytes callers
  [ -s "$1.log" ] || "$gen" "$2" "$3" > "$1.log"
  printf 'Bench Board\r\n%s.log\r\nNONE\r\nNONE\r\nNONE\r\nNONE\r\n' "$1" > "$1.cfg"
  cat "$1.log" > /dev/null
}

# Prints the minimum and median wall time, in seconds, of `runs` runs of a command.
time_runs() {
  local times=()
  for ((i = 0; i < runs; i++)); do
    local t0 t1
    t0=$(date +%s.%N)
    "$@" > /dev/null
    t1=$(date +%s.%N)
    times+=("$(echo "$t1 - $t0" | bc)")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.3f %.3f\n", a[1], a[int((NR+1)/2)]}'
}

peak_kib() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident/ {gsub(/ /, "", $2); print $2}'; }

GiB=$((1 << 30))
make_board typical $GiB 2000
make_board small $((1 << 20)) 2000
make_board few $GiB 400
make_board many $GiB 50000

read -r wc_min wc_med < <(time_runs wc -l typical.log)
read -r q_min q_med < <(time_runs "$qorval" typical.cfg)
echo "1 GiB log, 2,000 callers: wc -l min ${wc_min}s median ${wc_med}s; qorval min ${q_min}s median ${q_med}s"
echo "  qorval / wc -l (medians): $(echo "scale=2; $q_med / $wc_med" | bc)"

read -r few_min few_med < <(time_runs "$qorval" few.cfg)
read -r many_min many_med < <(time_runs "$qorval" many.cfg)
echo "1 GiB log, 400 callers: median ${few_med}s; 50,000 callers: median ${many_med}s"
echo "  50,000 / 400 callers (medians): $(echo "scale=2; $many_med / $few_med" | bc)"

echo "peak memory: 1 GiB log $(peak_kib "$qorval" typical.cfg) KiB; 1 MiB log $(peak_kib "$qorval" small.cfg) KiB; 1 GiB with 50,000 callers $(peak_kib "$qorval" many.cfg) KiB"
