#!/usr/bin/env bash
# Follows the README's Windows section as a new operator would, under wine, in the Windows build's
# own wine prefix: the ZIP's layout, its README.txt and example configuration against the README,
# then the section's commands as written, in order, and the nightly task's command as Task
# Scheduler runs it. The bulletins must be the reference ones byte for byte; a good night must
# leave its one line in the log, and a failing night must come through the task's command as exit
# status 1, with QORVAL's line, dated, in the log, as README.txt shows it. Then README.txt's own
# examples: a task command whose quoted paths hold spaces, and the weekly script run twice in one
# second, which must keep the first week's log.
#   try-readme.sh BUILD_WINDOWS_DIR REFERENCE_BULLETINS_DIR
# The wine prefix's C:\QORVAL and C:\BBS are made afresh. Task Scheduler itself cannot be run
# under wine: its /TR command is run through cmd /c from another folder, as the scheduler starts
# it.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
reference=$(cd "$2" && pwd)
wine_run=$build/wine-run.sh
drive_c=$build/wine-prefix/drive_c
readme=$source_dir/README.md
zip=$(ls "$build"/qorval-*-win64.zip)

fail() { echo "try-readme: $*" >&2; exit 1; }

# The lines of the fenced block after the README's comment that starts with `marker`.
readme_block() {
  awk -v marker="$1" 'index($0, marker) == 1 { found = 1; next }
                      found && /^```/ { if (inside) exit; inside = 1; next }
                      inside { print }' "$readme"
}
# A Windows path on the prefix's C: drive, as a Linux path.
linux_path() {
  local path=${1#[Cc]:}
  [ "$path" != "$1" ] || fail "not a path on C: $1"
  echo "$drive_c$(tr '\\' / <<<"$path")"
}
# Runs a command line through cmd /c, from a folder that is neither the board's nor QORVAL's.
run_cmd() { (cd / && "$wine_run" cmd /c "$1" </dev/null); }

commands=$(readme_block "<!-- windows commands")
[ -n "$commands" ] || fail "no Windows commands found in the README"

echo "== the ZIP is flat: the README's paths are its members"
for member in qorval.exe qorval-nightly.cmd README.txt LICENSE.txt example/QORVAL.CFG example/QORVAL.CLR example/CALLERS.LOG; do
  unzip -l "$zip" "$member" >/dev/null || fail "the ZIP lacks $member at its top"
done

echo "== README.txt and the script are plain text with CR LF; README.txt holds the README's commands"
for text in README.txt qorval-nightly.cmd LICENSE.txt; do
  if unzip -p "$zip" "$text" | grep -q $'[^\r]$\|^$'; then fail "$text has a line that does not end in CR LF"; fi
done
readme_txt=$(unzip -p "$zip" README.txt | tr -d '\r')
if grep -nE '```|!\[|\]\(|<!--|^#|\bcron|dpkg|apt-get|/usr/' <<<"$readme_txt"; then
  fail "README.txt holds Markdown or Linux matters (above)"
fi
while IFS= read -r line; do
  grep -qxF "  $line" <<<"$readme_txt" || fail "README.txt lacks the README's command: $line"
done <<<"$commands"

excerpt=$(readme_block "<!-- callers log excerpt")
[ -n "$excerpt" ] || fail "no callers log excerpt found in the README"
while IFS= read -r line; do
  [ -z "$line" ] || grep -qxF "  $line" <<<"$readme_txt" || fail "README.txt lacks the README's callers log line: $line"
done <<<"$excerpt"

echo "== the ZIP's example configuration is the README's, line for line"
configuration=$(readme_block "<!-- windows example configuration")
cmp <(sed 's/$/\r/' <<<"$configuration") <(unzip -p "$zip" example/QORVAL.CFG) \
  || fail "the ZIP's example\\QORVAL.CFG differs from the README's"

echo "== the commands, as written"
rm -rf "$drive_c/QORVAL" "$drive_c/BBS"
batch=()
# The lines gathered so far, run as one batch (a cd holds for the lines after it), from the
# folder that holds the ZIP; a failing line stops it.
flush() {
  [ ${#batch[@]} -gt 0 ] || return 0
  { echo "@echo off"; for line in "${batch[@]}"; do echo "echo ^> $line"; echo "$line"; echo "if errorlevel 1 exit /b 1"; done; } |
    sed 's/$/\r/' > "$drive_c/try-readme.cmd"
  (cd "$build" && "$wine_run" cmd /c 'C:\try-readme.cmd' </dev/null) || fail "a command failed: ${batch[*]}"
  rm -f "$drive_c/try-readme.cmd"
  batch=()
}
task=
while IFS= read -r line; do
  case $line in
    "tar -xf "*)  # Windows' tar reads a ZIP; wine has none, so unzip does what the line asks
      flush
      read -r _ _ name _ folder <<<"$line"
      echo "> $line"
      (cd "$build" && unzip -q "$name" -d "$(linux_path "$folder")") ;;
    "schtasks /Create "*)
      flush
      task=$(sed -n 's/.* \/TR "\(.*\)"$/\1/p' <<<"$line")
      [ -n "$task" ] || fail "no /TR command in: $line"
      echo "> $task    (the task's command, as Task Scheduler runs it)"
      run_cmd "$task" || fail "the task's command failed with status $?: $task" ;;
    *) batch+=("$line") ;;
  esac
done <<<"$commands"
flush
[ -n "$task" ] || fail "the README's commands make no task"

bulletins=$(awk 'NR >= 3 && NR <= 5' <(unzip -p "$zip" example/QORVAL.CFG | tr -d '\r'))
check_bulletins() {
  while IFS= read -r bulletin; do
    cmp "$reference/$(basename "$(tr '\\' / <<<"$bulletin")")" "$(linux_path "$bulletin")" \
      || fail "$bulletin is not the reference bulletin ($1)"
  done <<<"$bulletins"
}
check_bulletins "after the commands"
log=$drive_c/BBS/QORVAL-NIGHTLY.LOG
today=$(run_cmd 'echo %DATE%' | tr -d '\r')
[ -f "$log" ] && [ "$(wc -l <"$log")" = 1 ] && grep -q "^$today .* qorval.exe ended with exit status 0"$'\r$' "$log" \
  || fail "a good night's log is not its one line with status 0: $(cat "$log" 2>/dev/null)"

echo "== a failing night: the callers log is missing"
mv "$drive_c/BBS/CALLERS.LOG" "$drive_c/BBS/CALLERS.OLD"
status=0
run_cmd "$task" >/dev/null || status=$?
mv "$drive_c/BBS/CALLERS.OLD" "$drive_c/BBS/CALLERS.LOG"
[ "$status" = 1 ] || fail "the failing night's status is $status, not 1"
check_bulletins "kept after the failing night"
cat "$log"
grep -qF "$today " "$log" || fail "the log's lines are not dated $today"
grep -q "^$today .* qorval: cannot open callers log \"C:\\\\BBS\\\\CALLERS.LOG\" .*No such file or directory"$'\r$' "$log" \
  || fail "the log lacks QORVAL's line"
grep -q "^$today .* qorval.exe ended with exit status 1"$'\r$' "$log" || fail "the log lacks the exit status"
# README.txt's failing night is this one's, but for the date and time.
after_stamp() { sed -n 's/^.* qorval: /qorval: /p' | tr -d '\r'; }
cmp <(grep -F 'qorval: cannot open callers log' <<<"$readme_txt" | after_stamp) \
    <(grep -F 'qorval: cannot open callers log' "$log" | after_stamp) \
  || fail "README.txt's failing night is not the line QORVAL writes"

echo "== a task whose paths hold spaces, quoted as README.txt quotes them"
# README.txt's /TR with \" inside, each \" a quote as schtasks takes it: the task's command.
quoted=$(sed -n 's/^  schtasks .* \/TR "\(\\".*\)"$/\1/p' <<<"$readme_txt" | sed 's/\\"/"/g')
script_path=$(sed -n 's/^"\([^"]*\)" "[^"]*"$/\1/p' <<<"$quoted")
config_path=$(sed -n 's/^"[^"]*" "\([^"]*\)"$/\1/p' <<<"$quoted")
[ -n "$script_path" ] && [ -n "$config_path" ] || fail "README.txt has no /TR that quotes two paths: $quoted"
grep -qxF "  $quoted" <<<"$readme_txt" || fail "README.txt does not show the task's command: $quoted"
script_folder=$(dirname "$(linux_path "$script_path")") config_folder=$(dirname "$(linux_path "$config_path")")
rm -rf "$script_folder" "$config_folder"
mkdir -p "$script_folder" "$config_folder"
cp "$drive_c/QORVAL/qorval.exe" "$drive_c/QORVAL/qorval-nightly.cmd" "$script_folder/"
cp "$drive_c/BBS/QORVAL.CFG" "$(linux_path "$config_path")"
# The command line as the task runs it, from a folder that is neither's.
printf '@echo off\r\n%s\r\n' "$quoted" > "$drive_c/try-task.cmd"
(cd / && "$wine_run" cmd /c 'C:\try-task.cmd' </dev/null) || fail "the quoted task's command failed with status $?"
grep -q " qorval.exe ended with exit status 0"$'\r$' "$config_folder/QORVAL-NIGHTLY.LOG" \
  || fail "the quoted task left no good night's line beside its configuration"
rm -rf "$script_folder" "$config_folder" "$drive_c/try-task.cmd"

echo "== README.txt's weekly script, twice in one second"
# Its lines, from "@echo off" to its last "exit /b 1"; powershell, which wine cannot run, is
# stood in for by a powershell.cmd in the folder the script is started from, which cmd looks in
# first, telling the same time twice.
awk 'index($0, "  rem C:\\BBS\\weekly.cmd") == 1 { found = 1 }
     found && prev == "  @echo off" { print prev }
     found { print; if ($0 == "  exit /b 1") exit }
     { prev = $0 }' <<<"$readme_txt" | sed 's/^  //; s/$/\r/' > "$drive_c/BBS/weekly.cmd"
grep -q '^exit /b 1'$'\r$' "$drive_c/BBS/weekly.cmd" || fail "README.txt has no weekly script"
cp "$drive_c/BBS/QORVAL.CFG" "$drive_c/BBS/WEEKLY.CFG"
rm -rf "$drive_c/BBS/OLD" "$drive_c/stand-in"
mkdir "$drive_c/stand-in"
printf '@echo 2026-12-27-235500\r\n' > "$drive_c/stand-in/powershell.cmd"
weekly() { (cd "$drive_c/stand-in" && "$wine_run" cmd /c 'C:\BBS\weekly.cmd' </dev/null >/dev/null); }
first_week=$drive_c/BBS/CALLERS.LOG kept=$drive_c/BBS/OLD/CALLERS.2026-12-27-235500
cp "$first_week" "$drive_c/first-week"
weekly || fail "the weekly script failed with status $?"
cmp "$drive_c/first-week" "$kept" || fail "the week's log was not put aside as $kept"
[ ! -e "$drive_c/BBS/CALLERS.LOG" ] || fail "the weekly script left the week's log in place"
printf 'CALLER # 1\r\n' > "$drive_c/BBS/CALLERS.LOG"
status=0
weekly || status=$?
[ "$status" = 1 ] || fail "a second week in the same second ended with status $status, not 1"
cmp "$drive_c/first-week" "$kept" || fail "a second week in the same second wrote over the kept log"
[ -e "$drive_c/BBS/CALLERS.LOG" ] || fail "a second week in the same second lost the new log"
grep -qF " weekly.cmd: C:\\BBS\\CALLERS.LOG was not put aside"$'\r' "$log" || fail "the log lacks the weekly script's line"
mv "$drive_c/first-week" "$drive_c/BBS/CALLERS.LOG"
rm -rf "$drive_c/stand-in" "$drive_c/BBS/OLD" "$drive_c/BBS/weekly.cmd" "$drive_c/BBS/WEEKLY.CFG"
echo "== the README's Windows commands work as written"
