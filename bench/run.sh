#!/usr/bin/env bash
# make bench: the door's speed and memory on the real binaries, one table,
# each figure beside its goal. BENCH_QUICK=1 shortens the status-line session
# from 60 to 10 seconds. BUILD picks the build directory (default build/).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath "${BUILD:-build}")
session=60
[ "${BENCH_QUICK:-0}" = 1 ] && session=10

# Configure again: screen_bench joins the build once its source exists.
cmake -S "$root" -B "$build" >/dev/null
targets=(pty_probe vouchln vouchrec)
cmake --build "$build" --target help 2>/dev/null | grep -q micro_bench && targets+=(micro_bench)
[ -f bench/screen_bench.cpp ] && targets+=(screen_bench)
cmake --build "$build" --target "${targets[@]}" -j "$(nproc)" >/dev/null ||
  { echo "bench: build failed" >&2; exit 1; }
door=$build/bin/vouchln
probe=$build/bin/pty_probe

export VOUCHREC=$build/bin/vouchrec
work=$(mktemp -d /tmp/vl-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
echo "bench: building sample BBS in $work (lists of 1,000 and 1,000,000 entries)" >&2
bash bench/make_bbs.sh host "$work/local" 0 0
bash bench/make_bbs.sh host "$work/remote" 1 1
bash bench/make_bbs.sh door "$work/small" 1000
bash bench/make_bbs.sh door "$work/big" 1000000

# key=value lines of a probe run, prefixed: "p_key=value" -> $p_key
collect() {
  local prefix=$1 key value
  shift
  while IFS='=' read -r key value; do
    [ -n "$key" ] && printf -v "${prefix}_${key}" '%s' "$value"
  done < <("$@")
}
fmt() { awk -v v="$1" -v f="$2" 'BEGIN { printf f, v }'; }
# met LEFT OP RIGHT -> yes/no
met() { awk -v a="$1" -v b="$3" -v op="$2" 'BEGIN {
  ok = (op == "<") ? a < b : (op == "<=") ? a <= b : 0; print ok ? "yes" : "NO" }'; }

rows=()
row() { rows+=("$1|$2|$3|$4"); }
fail=0

echo "bench: local session at the opening question, ${session} s" >&2
if collect s "$probe" session "$door" "$work/local/" "$work/small" "$session" 10; then
  row "CPU while waiting 10 s for a key" \
    "$(fmt "$s_cpu_pct" '%.2f') % ($(fmt "$s_cpu_ms" '%.0f') ms utime+stime; $(fmt "${s_sched_cpu_pct:--1}" '%.3f') % by schedstat)" \
    "< 1 % of a core" "$(met "$s_cpu_pct" '<' 1)"
  redraw_ok=$(met "$s_redraw_worst_ms" '<=' 50)
  [ "$s_redraw_missed" = 0 ] || redraw_ok=NO
  row "Status line redraw, worst offset from its 1 s beat" \
    "$(fmt "$s_redraw_worst_ms" '%.1f') ms ($s_redraws redraws in ${session} s, $s_redraw_missed missed)" \
    "each within 50 ms" "$redraw_ok"
  phase_ok=$(met "$s_redraw_lag_max_ms" '<=' 50)
  [ "$s_redraw_clock_ok" = 1 ] || phase_ok=NO
  row "Status line time field vs the wall clock's second" \
    "shows a second $(fmt "$s_redraw_lag_min_ms" '%.0f')-$(fmt "$s_redraw_lag_max_ms" '%.0f') ms after it began" \
    "within 50 ms" "$phase_ok"
else
  row "CPU while waiting 10 s for a key" "probe failed" "< 1 % of a core" "NO"
  row "Status line redraw" "probe failed" "each within 50 ms" "NO"
  fail=1
fi

echo "bench: echo over a pseudo-terminal bound to COM1" >&2
if [ "$(id -u)" != 0 ] || ! unshare -m true 2>/dev/null || [ ! -e /dev/ttyS0 ]; then
  row "Echo of a typed byte" "skipped: needs root, unshare -m and /dev/ttyS0" "< 1 ms" "-"
elif collect e "$probe" echo "$door" "$work/remote/" "$work/small" 1000; then
  row "Echo of a typed byte, median of $e_echo_keys keys" "$(fmt "$e_echo_median_us" '%.0f') us" \
    "< 1 ms" "$(met "$e_echo_median_us" '<' 1000)"
  row "Echo of a typed byte, 99th percentile" \
    "$(fmt "$e_echo_p99_us" '%.0f') us (max $(fmt "$e_echo_max_us" '%.0f') us)" \
    "< 1 ms" "$(met "$e_echo_p99_us" '<' 1000)"
else
  row "Echo of a typed byte" "probe failed" "< 1 ms" "NO"
  fail=1
fi

echo "bench: the door through screening, lists of 1,000 and 1,000,000" >&2
grep_args=(grep -c -x -F $'5551234\r' GOODNUM.SL2 BADNUM.SL2 VERIFY.SL2)
if collect m1 "$probe" screen "$door" "$work/local/" "$work/small" 4165551234 3 &&
  collect m2 "$probe" screen "$door" "$work/local/" "$work/big" 4165551234 5 &&
  collect g "$probe" run 5 "$work/big" -- "${grep_args[@]}"; then
  kb1=$m1_peak_rss_kb kb2=$m2_peak_rss_kb
  row "Door peak memory, lists of 1,000" "$(fmt "$kb1" '%d') KB" "< 8 MB" "$(met "$kb1" '<' 8192)"
  row "Door peak memory, lists of 1,000,000" "$(fmt "$kb2" '%d') KB" "< 8 MB" \
    "$(met "$kb2" '<' 8192)"
  diff=$(awk -v a="$kb1" -v b="$kb2" 'BEGIN { d = b - a; print d < 0 ? -d : d }')
  row "Door peak memory, difference" "$diff KB" "<= 1 MB" "$(met "$diff" '<=' 1024)"
  # All three lists in the real door, beside grep reading the same three.
  ratio=$(awk -v a="$m2_screen_ms" -v b="$g_run_median_ms" 'BEGIN { printf "%.2f", a / b }')
  row "Door screening, three 1,000,000-entry lists (ENTER to next screen) / grep -c -x -F on them" \
    "$(fmt "$m2_screen_ms" '%.1f') / $(fmt "$g_run_median_ms" '%.1f') ms = $ratio" \
    "<= 1.0" "$(met "$ratio" '<=' 1.0)"
  [ "$m1_outcome" = PASS-SCREEN ] && [ "$m2_outcome" = PASS-SCREEN ] ||
    echo "bench: warning: screening ended in $m1_outcome / $m2_outcome, not PASS" >&2
else
  row "Door through screening" "probe failed" "< 8 MB" "NO"
  fail=1
fi

extra=""
if [ -f bench/screen_bench.sh ]; then
  echo "bench: bench/screen_bench.sh" >&2
  # Its rows "figure | measured | goal | met?" join the table; anything else
  # it prints is shown below the table.
  if out=$(BUILD="$build" BENCH_WORK="$work" bash bench/screen_bench.sh 2>&1); then :; else
    fail=1
    extra+="bench/screen_bench.sh failed"$'\n'
  fi
  while IFS= read -r line; do
    if [[ $line =~ ^[^|]+\|[^|]+\|[^|]+\|[^|]+$ ]]; then
      IFS='|' read -r a b c d <<<"$line"
      trim() { sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' <<<"$1"; }
      row "$(trim "$a")" "$(trim "$b")" "$(trim "$c")" "$(trim "$d")"
    elif [ -n "$line" ]; then
      extra+="$line"$'\n'
    fi
  done <<<"$out"
fi

echo "bench: start-up beside cat FIRST.TXT" >&2
if collect d "$probe" startup 20 "$work/small" continue? -- "$door" "$work/local/" &&
  collect c "$probe" startup 20 "$work/small" - -- cat FIRST.TXT; then
  ratio=$(awk -v a="$d_startup_median_ms" -v b="$c_startup_median_ms" 'BEGIN { printf "%.2f", a / b }')
  row "Start-up to the opening question / cat FIRST.TXT" \
    "$(fmt "$d_startup_median_ms" '%.1f') / $(fmt "$c_startup_median_ms" '%.1f') ms = $ratio" \
    "ratio, reported" "-"
else
  row "Start-up to the opening question" "probe failed" "ratio, reported" "NO"
  fail=1
fi

if [ -x "$build/bin/micro_bench" ]; then
  echo "bench: Google Benchmark microbenchmarks" >&2
  # CSV: name, iterations, real_time, cpu_time, time_unit, bytes_per_second, ...
  while IFS=, read -r name _ _ _ _ bps _; do
    [[ $name == \"BM_* ]] || continue
    name=${name//\"/}
    row "${name#BM_} throughput (Google Benchmark)" "$(fmt "$bps" '%.0f' | awk '{ printf "%.0f MB/s", $1 / 1e6 }')" \
      "none, reported" "-"
  done < <("$build/bin/micro_bench" --benchmark_format=csv 2>/dev/null || true)
fi

# Columns as wide as their widest cell.
{
  echo "figure|measured|goal|met?"
  printf '%s\n' "${rows[@]}"
} | awk -F'|' '
  { for (i = 1; i <= 4; ++i) { cell[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) } }
  END {
    print ""
    for (r = 1; r <= NR; ++r) {
      printf "%-*s | %-*s | %-*s | %s\n", w[1], cell[r, 1], w[2], cell[r, 2], w[3], cell[r, 3], cell[r, 4]
      if (r == 1) { s = ""; for (i = 0; i < w[1] + w[2] + w[3] + 15; ++i) s = s "-"; print s }
    }
  }'
[ -n "$extra" ] && printf '\nbench/screen_bench.sh:\n%s' "$extra"
exit "$fail"
