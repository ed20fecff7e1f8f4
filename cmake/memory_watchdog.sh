#!/bin/bash
# memory_watchdog.sh COMMAND [ARGUMENT...]: runs COMMAND in this process, as exec does, and ends it
# and its children once they hold more than QORVAL_RSS_LIMIT_MIB MiB resident between them (2048
# when unset, none when 0), saying so on its standard error. qemu-user keeps memory for each thread
# that ended, so a test that starts thousands of threads can take all the machine's memory under
# it; a limit on the address space would stop qemu and the sanitizers themselves, so this watches
# the resident size. With QORVAL_RSS_LOG set to a file, the peak it saw is added to that file, in
# KiB, when the command ends.
#
# The command keeps this process's id, so its signals and its exit status are its own. The watch
# runs in a process of its own that is no child of the command, holds none of its output and reads
# /proc with the shell's builtins alone.
set -u
if [[ $# -eq 0 ]]; then
  echo "usage: memory_watchdog.sh COMMAND [ARGUMENT...]" >&2
  exit 2
fi
limit_mib=${QORVAL_RSS_LIMIT_MIB:-2048}
if [[ ! $limit_mib =~ ^[0-9]+$ ]]; then
  echo "memory_watchdog.sh: QORVAL_RSS_LIMIT_MIB is not a number of MiB: $limit_mib" >&2
  exit 2
fi
log=${QORVAL_RSS_LOG:-}
if [[ $limit_mib -eq 0 && -z $log ]]; then exec "$@"; fi

# The program the message names: under an emulator, the first argument that is a program.
program=${1##*/}
arguments=("${@:2}")
for ((i = 2; i <= $#; ++i)); do
  if [[ -f ${!i} && -x ${!i} ]]; then
    program=${!i##*/}
    arguments=("${@:i+1}")
    break
  fi
done
watched="$program${arguments[*]:+ ${arguments[*]}}"

# Sets `fields` to /proc/$1/stat after the command's name, which may hold spaces; fails when the
# process is gone.
stat_of() {
  local line
  { read -r line < "/proc/$1/stat"; } 2>/dev/null || return 1
  read -r -a fields <<< "${line##*) }"
}

# Sets `rss` and `hwm` (KiB) from /proc/$1/status; both 0 when the process is gone or a zombie.
memory_of() {
  local key value rest
  rss=0 hwm=0
  { while read -r key value rest; do
      case $key in
        VmHWM:) hwm=$value ;;
        VmRSS:) rss=$value; break ;;
      esac
    done < "/proc/$1/status"; } 2>/dev/null
}

# Sets `children` to the processes below $1, from every process's parent.
children_of() {
  local -A below=()
  local stat pid child
  children=()
  for stat in /proc/[0-9]*/stat; do
    pid=${stat#/proc/}
    pid=${pid%/stat}
    stat_of "$pid" || continue
    below[${fields[1]}]+=" $pid"
  done
  local -a todo=("$1")
  while [[ ${#todo[@]} -gt 0 ]]; do
    pid=${todo[0]}
    todo=("${todo[@]:1}")
    for child in ${below[$pid]:-}; do
      children+=("$child")
      todo+=("$child")
    done
  done
}

watch() {
  local pid=$1 started=$2 limit_kib=$(($3 * 1024)) peak=0 total polls=0 child tick
  children=()
  exec {tick}<> <(:)
  # Five times a second, and more often in the first second, so that a short program's peak is
  # seen too; the children, which the emulator seldom has, every fifth time.
  while stat_of "$pid" && [[ ${fields[0]} != Z && ${fields[19]} == "$started" ]]; do
    memory_of "$pid"
    total=$rss
    ((hwm > peak)) && peak=$hwm
    ((polls++ % 5 == 0)) && children_of "$pid"
    for child in "${children[@]}"; do
      memory_of "$child"
      total=$((total + rss))
    done
    ((total > peak)) && peak=$total
    if ((limit_kib > 0 && total > limit_kib)); then
      { echo "memory watchdog: $watched holds $((total / 1024)) MiB resident with its children," \
          "past the limit of $((limit_kib / 1024)) MiB (QORVAL_RSS_LIMIT_MIB): ended"; } 2>/dev/null >> "/proc/$pid/fd/2"
      kill -KILL "$pid" "${children[@]}" 2>/dev/null
      break
    fi
    if ((polls < 20)); then read -r -t 0.02 -u "$tick"; else read -r -t 0.2 -u "$tick"; fi
  done
  if [[ -n $log ]]; then printf '%s\t%s\n' "$peak" "$watched" >> "$log"; fi
}

stat_of $$ || exit 2
( watch $$ "${fields[19]}" "$limit_mib" < /dev/null > /dev/null 2>&1 & )
exec "$@"
