#!/usr/bin/env bash
# Number screening on 1,000,000-record lists: bench/screen_bench (the door's
# own list readers, run as a whole process) beside grep -c -x -F finding the
# same number in the same files (VERIFY.SL2 alone, then all three lists), and
# the driver's peak memory for lists of 1,000 and 1,000,000 entries.
#
#   bash bench/screen_bench.sh [BUILD_DIR]
#
# Prints rows "figure | measured | goal | met?" (bench/run.sh puts them in its
# table); anything else is a note. The build directory is the argument, else
# BUILD (from the top of the tree), else build/; BENCH_WORK: a scratch directory to use (default a fresh
# temporary one); BENCH_RUNS: timed runs of each command (default 15, the
# median is taken).
set -euo pipefail
build_arg=
[ $# -gt 0 ] && build_arg=$(realpath "$1")
cd "$(dirname "$0")/.."
build=${build_arg:-$(realpath "${BUILD:-build}")}
runs=${BENCH_RUNS:-15}
driver=$build/bin/screen_bench
[ -x "$driver" ] || cmake --build "$build" --target screen_bench >/dev/null

if [ -n "${BENCH_WORK:-}" ]; then
  work=$BENCH_WORK/screen_bench
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/vl-screen-bench.XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi

# The caller's number comes last in every list, so every reader goes through
# the whole file: VERIFY.SL2 ends with its record (DUPE), GOODNUM.SL2 with
# the one allowing item, BADNUM.SL2 never names it.
number=5551234
make_lists() {
  local dir=$1 n=$2
  mkdir -p "$dir"
  awk -v n="$n" -v num="$number" 'BEGIN {
    for (i = 0; i < n - 1; i++) printf "%07d\r\n  ^-----Caller Number %d\r\n", 6000000 + i, i
    printf "%s\r\n  ^-----The Caller\r\n", num }' >"$dir/VERIFY.SL2"
  awk -v n="$n" -v num="$number" 'BEGIN {
    for (i = 0; i < n - 1; i++) printf "%07d\r\n", 1000000 + i
    printf "%s\r\n", num }' >"$dir/GOODNUM.SL2"
  awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++) printf "%07d\r\n", 3000000 + i }' \
    >"$dir/BADNUM.SL2"
}
make_lists "$work/small" 1000
make_lists "$work/big" 1000000

# Median wall time in ms of `runs` runs of a command, output discarded.
median_ms() {
  local times=() t0 t1 i
  for ((i = 0; i < runs; i++)); do
    t0=$(date +%s%N)
    "$@" >/dev/null
    t1=$(date +%s%N)
    times+=($(((t1 - t0) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END {
    m = (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2; printf "%.2f", m / 1000 }'
}
met() { awk -v a="$1" -v b="$3" -v op="$2" 'BEGIN {
  ok = (op == "<") ? a < b : (op == "<=") ? a <= b : 0; print ok ? "yes" : "NO" }'; }

big=$work/big
# grep sees the CR of the CR LF as part of the line, so its pattern carries
# it; a pattern file keeps the CR out of command-line quoting.
printf '%s\r\n' "$number" >"$work/pattern"
export LC_ALL=C # grep's fastest path
found=$(grep -c -x -F -f "$work/pattern" "$big/GOODNUM.SL2" "$big/BADNUM.SL2" "$big/VERIFY.SL2" |
  sed 's/.*://' | tr '\n' ' ')
outcome=$("$driver" -g "$big/GOODNUM.SL2" -b "$big/BADNUM.SL2" -v "$big/VERIFY.SL2" "$number")
[ "$found" = "1 0 1 " ] || { echo "grep found $found lines, not 1 0 1" >&2; exit 1; }
[ "${outcome%% *}" = outcome=DUPE ] || { echo "screen_bench: $outcome" >&2; exit 1; }

# Median times in ms of door_cmd and grep_cmd, taken in the same run:
# sets door_ms, grep_ms and how.
time_pair() {
  if command -v hyperfine >/dev/null && command -v python3 >/dev/null; then
    how=hyperfine
    hyperfine -N -w 3 -r "$runs" --export-json "$work/hyperfine.json" \
      "${door_cmd[*]}" "${grep_cmd[*]}" >/dev/null
    read -r door_ms grep_ms < <(python3 -c 'import json, sys
r = json.load(open(sys.argv[1]))["results"]
print(" ".join("%.2f" % (x["median"] * 1000) for x in r))' "$work/hyperfine.json")
  else
    how="median of $runs runs"
    # Warm-up, so both read from the page cache.
    "${door_cmd[@]}" >/dev/null
    "${grep_cmd[@]}" >/dev/null
    door_ms=$(median_ms "${door_cmd[@]}")
    grep_ms=$(median_ms "${grep_cmd[@]}")
  fi
  ratio=$(awk -v a="$door_ms" -v b="$grep_ms" 'BEGIN { printf "%.2f", a / b }')
}
mb() { awk -v s="$(cat "$@" | wc -c)" 'BEGIN { printf "%.1f", s / 1048576 }'; }

door_cmd=("$driver" -v "$big/VERIFY.SL2" "$number")
grep_cmd=(grep -c -x -F -f "$work/pattern" "$big/VERIFY.SL2")
time_pair
echo "Screening, 1,000,000-record VERIFY.SL2 ($(mb "$big/VERIFY.SL2") MB): screen_bench / grep -c -x -F |" \
  "$door_ms / $grep_ms ms = $ratio ($how) | <= 1.0 | $(met "$ratio" '<=' 1.0)"

lists=("$big/GOODNUM.SL2" "$big/BADNUM.SL2" "$big/VERIFY.SL2")
door_cmd=("$driver" -g "${lists[0]}" -b "${lists[1]}" -v "${lists[2]}" "$number")
grep_cmd=(grep -c -x -F -f "$work/pattern" "${lists[@]}")
time_pair
echo "Screening, three 1,000,000-entry lists (good, bad, verified; $(mb "${lists[@]}") MB):" \
  "screen_bench / grep -c -x -F on the same three | $door_ms / $grep_ms ms = $ratio ($how) |" \
  "<= 1.0 | $(met "$ratio" '<=' 1.0)"

# Peak memory of the whole process, from the kernel's own count.
peak_kb() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
  else
    "$@" | sed -n 's/.*peak_kb=\([0-9]*\).*/\1/p'
  fi
}
kb_small=$(peak_kb "$driver" -g "$work/small/GOODNUM.SL2" -b "$work/small/BADNUM.SL2" \
  -v "$work/small/VERIFY.SL2" "$number")
kb_big=$(peak_kb "$driver" -g "$big/GOODNUM.SL2" -b "$big/BADNUM.SL2" -v "$big/VERIFY.SL2" \
  "$number")
diff=$((kb_big > kb_small ? kb_big - kb_small : kb_small - kb_big))
memory_ok=$(met "$diff" '<=' 1024)
[ "$(met "$kb_small" '<' 8192)$(met "$kb_big" '<' 8192)" = yesyes ] || memory_ok=NO
echo "screen_bench peak memory, 1,000 / 1,000,000 entries | $kb_small / $kb_big KB" \
  "(difference $diff KB) | difference <= 1 MB, each < 8 MB | $memory_ok"
