#!/usr/bin/env bash
# The scan's speed against counting the log's lines, measured in one run on one machine.
#
#   bench/run_bench.sh [build-dir] [work-dir]
#
# Generates, once, a 1 GiB log with 2,000 distinct callers, a 1 MiB one, and 1 GiB logs with 400
# and with 50,000 callers, in work-dir (default bench-logs inside the build directory; about
# 3 GiB, kept for the next run), and warms each into the page cache before it is timed. Every
# timing is pinned with taskset: `wc -l` on processor 0, qorval (every bulletin NONE) on processor 0,
# on 0-1, on 0-3 and on 0-7, and the floor of the split scan: the typical log read by 8 readers at
# once on 0-7, each an eighth of it with dd, doing nothing else. The 50,000-caller log is timed
# against the 400-caller one on one processor and on eight (eight tables, then their merge).
# The commands are timed in turn, RUNS times round (default 7), so a change in the machine's load
# falls on all of them alike; the figures are medians and their ratios to `wc -l`'s median.
# Peak memory is /usr/bin/time's maximum resident set size.
#
# BASELINE=path/to/another/qorval times that build too, each of its commands right after the
# same command of this build, and reports this build's medians over the baseline's: a change is
# measured against what it replaces in one run, on the same logs and the same processors.
set -euo pipefail
build=$(realpath "${1:-build}")
work=${2:-$build/bench-logs}
runs=${RUNS:-7}
gen="$build/bench/generate_log"
qorval="$build/qorval"
mkdir -p "$work"
cd "$work"

make_board() {  # name bytes callers
  [ -s "$1.log" ] || "$gen" "$2" "$3" > "$1.log"
  printf 'Bench Board\r\n%s.log\r\nNONE\r\nNONE\r\nNONE\r\nNONE\r\n' "$1" > "$1.cfg"
}

warm() { cat "$@" > /dev/null; }

GiB=$((1 << 30))
make_board typical $GiB 2000
make_board small $((1 << 20)) 2000
make_board few $GiB 400
make_board many $GiB 50000

# The file read by `readers` readers at once on processors 0 to readers - 1, each its own
# contiguous part, into nothing.
parallel_read() {  # readers file
  local size part k
  size=$(stat -c %s "$2")
  part=$(((size + $1 - 1) / $1))
  for ((k = 0; k < $1; k++)); do
    taskset -c "$k" dd if="$2" of=/dev/null bs=256K iflag=skip_bytes,count_bytes skip=$((k * part)) count=$part status=none &
  done
  wait
}

# Each measured command, by name; a name's times go to times/<name>, one a line.
declare -A command=(
  [wc_1]="taskset -c 0 wc -l typical.log"
  [q_1]="taskset -c 0 $qorval typical.cfg"
  [q_2]="taskset -c 0,1 $qorval typical.cfg"
  [q_4]="taskset -c 0-3 $qorval typical.cfg"
  [q_8]="taskset -c 0-7 $qorval typical.cfg"
  [read_8]="parallel_read 8 typical.log"
  [few_1]="taskset -c 0 $qorval few.cfg"
  [many_1]="taskset -c 0 $qorval many.cfg"
  [few_8]="taskset -c 0-7 $qorval few.cfg"
  [many_8]="taskset -c 0-7 $qorval many.cfg"
)
# A machine with fewer processors measures the splits it can run and says which it left out.
processors=$(nproc)
order=(wc_1 q_1)
((processors >= 2)) && order+=(q_2) || echo "fewer than 2 processors: qorval on 2 is left out"
((processors >= 4)) && order+=(q_4) || echo "fewer than 4 processors: qorval on 4 is left out"
((processors >= 8)) && order+=(q_8 read_8) || echo "fewer than 8 processors: qorval and the reads on 8 are left out"
order+=(few_1 many_1)
((processors >= 8)) && order+=(few_8 many_8)
# With a baseline, each qorval command has a twin, named with a trailing "_base".
if [ -n "${BASELINE:-}" ]; then
  baseline=$(realpath "$BASELINE")
  with_base=()
  for name in "${order[@]}"; do
    with_base+=("$name")
    case $name in
      q_* | few_* | many_*)
        command[${name}_base]=${command[$name]//$qorval/$baseline}
        with_base+=("${name}_base")
        ;;
    esac
  done
  order=("${with_base[@]}")
fi
times=$(mktemp -d)
trap 'rm -rf "$times"' EXIT

seconds() {  # command... : its wall time
  local t0 t1
  t0=$(date +%s%N)
  "$@" > /dev/null
  t1=$(date +%s%N)
  echo "$(((t1 - t0) / 1000))" | awk '{printf "%.4f\n", $1 / 1e6}'
}

for ((i = 0; i < runs; i++)); do
  for name in "${order[@]}"; do
    case $name in
      few_*) warm few.log ;;
      many_*) warm many.log ;;
      *) warm typical.log ;;
    esac
    # shellcheck disable=SC2086
    seconds ${command[$name]} >> "$times/$name"
  done
done

median() { sort -n "$times/$1" | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
minimum() { sort -n "$times/$1" | head -n 1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

echo "$runs runs of each, interleaved; medians (minimum in brackets), in seconds"
for name in "${order[@]}"; do
  shown=${command[$name]//$qorval/qorval}
  [ -n "${BASELINE:-}" ] && shown=${shown//$baseline/baseline}
  printf '  %-12s %-55s %s (%s)\n' "$name" "$shown" "$(median "$name")" "$(minimum "$name")"
done
wc=$(median wc_1)
echo "1 GiB log, 2,000 callers, qorval / wc -l (medians):"
echo "  1 processor  $(ratio "$(median q_1)" "$wc")"
((processors >= 2)) && echo "  2 processors $(ratio "$(median q_2)" "$wc")"
((processors >= 4)) && echo "  4 processors $(ratio "$(median q_4)" "$wc")"
if ((processors >= 8)); then
  echo "  8 processors $(ratio "$(median q_8)" "$wc")"
  echo "  floor, 8 parallel reads of the log $(ratio "$(median read_8)" "$wc")"
fi
echo "1 GiB log, 50,000 / 400 callers (medians):"
echo "  1 processor  $(ratio "$(median many_1)" "$(median few_1)")"
((processors >= 8)) && echo "  8 processors $(ratio "$(median many_8)" "$(median few_8)")"

if [ -n "${BASELINE:-}" ]; then
  echo "this build / the baseline (medians):"
  for name in "${order[@]}"; do
    if [ -n "${command[${name}_base]:-}" ]; then
      printf '  %-7s %s\n' "$name" "$(ratio "$(median "$name")" "$(median "${name}_base")")"
    fi
  done
fi

peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
warm typical.log small.log many.log
echo "peak memory (KiB, /usr/bin/time -f %M):"
echo "  1 processor,  1 GiB log:               $(peak_kib taskset -c 0 "$qorval" typical.cfg)"
echo "  1 processor,  1 MiB log:               $(peak_kib taskset -c 0 "$qorval" small.cfg)"
if ((processors >= 8)); then
  echo "  8 processors, 1 GiB, 50,000 callers:   $(peak_kib taskset -c 0-7 "$qorval" many.cfg)"
elif ((processors >= 4)); then
  echo "  4 processors, 1 GiB, 50,000 callers:   $(peak_kib taskset -c 0-3 "$qorval" many.cfg)"
fi
echo "processors: $processors; load average at the end: $(cut -d ' ' -f 1-3 /proc/loadavg)"
