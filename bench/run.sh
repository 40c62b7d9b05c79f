#!/usr/bin/env bash
# make bench: the door's speed and memory on the real binaries, one table,
# each figure beside its goal; the ones with a peer (echo, screening, display
# files, start-up) as a ratio to it, taken ABBA in the same run. BENCH_QUICK=1 shortens the status-line session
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
# The tests' preload library gives ser2net's pseudo-terminal modem lines.
cmake --build "$build" --target help 2>/dev/null | grep -q vl_modem_lines && targets+=(vl_modem_lines)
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

# Door beside peer, interleaved ABBA with a pause between runs, REPS times:
# abba REPS a_function b_function. Each function prints one line of numbers
# (the same metrics in the same order); sets abba_out to one line a metric:
# "ratio_median ratio_min ratio_max a_median b_median", the ratio being the
# mean of the two A runs over the mean of the two B runs of a repetition.
abba() {
  local reps=$1 fa=$2 fb=$3 r lines=""
  for ((r = 0; r < reps; r++)); do
    lines+="A $($fa)"$'\n'
    sleep 0.2
    lines+="B $($fb)"$'\n'
    sleep 0.2
    lines+="B $($fb)"$'\n'
    sleep 0.2
    lines+="A $($fa)"$'\n'
    sleep 0.2
  done
  abba_out=$(awk '
    function median(arr, n,   i, j, t) {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && arr[j - 1] > arr[j]; j--) {
        t = arr[j]; arr[j] = arr[j - 1]; arr[j - 1] = t }
      return (n % 2) ? arr[(n + 1) / 2] : (arr[n / 2] + arr[n / 2 + 1]) / 2
    }
    NF > 1 { k = ++seen[$1]; m = NF - 1
      for (i = 2; i <= NF; i++) v[$1, int((k + 1) / 2), i - 1] += $i / 2 }
    END {
      reps = seen["A"] / 2
      for (i = 1; i <= m; i++) {
        lo = 1e300; hi = -1e300
        for (r = 1; r <= reps; r++) {
          ratio[r] = v["A", r, i] / v["B", r, i]; a[r] = v["A", r, i]; b[r] = v["B", r, i]
          if (ratio[r] < lo) lo = ratio[r]; if (ratio[r] > hi) hi = ratio[r]
        }
        printf "%.3f %.3f %.3f %.4g %.4g\n", median(ratio, reps), lo, hi, median(a, reps), median(b, reps)
      }
    }' <<<"$lines")
}
# abba_row FIGURE METRIC(1-based) UNIT A_NAME B_NAME GOAL ("-": none, reported)
abba_row() {
  local line ratio lo hi a b
  line=$(sed -n "${2}p" <<<"$abba_out")
  read -r ratio lo hi a b <<<"$line"
  local measured
  measured="$(fmt "$ratio" '%.2f')x (spread $(fmt "$lo" '%.2f')-$(fmt "$hi" '%.2f')); $4 $a $3 / $5 $b $3"
  if [ "$6" = - ]; then
    row "$1" "$measured" "none, reported" "-"
  else
    row "$1" "$measured" "<= $6x" "$(met "$ratio" '<=' "$6")"
  fi
}
value() { "$@" | awk -F= -v keys="$KEYS" 'BEGIN { n = split(keys, k, " ") }
  { val[$1] = $2 } END { for (i = 1; i <= n; i++) printf "%s ", val[k[i]]; print "" }'; }

# A remote door needs a decoy over the machine's serial devices (see pty_probe).
decoy_ok=1
if [ "$(id -u)" != 0 ] || ! unshare -m true 2>/dev/null; then decoy_ok=0; fi

echo "bench: echo over a pseudo-terminal bound to COM1, beside a raw cat (ABBA)" >&2
if [ "$decoy_ok" = 0 ] || [ ! -e /dev/ttyS0 ]; then
  row "Echo of a typed byte" "skipped: needs root, unshare -m and /dev/ttyS0" "<= 1.05x" "-"
else
  echo_door() { KEYS="echo_median_us echo_p99_us" value "$probe" echo "$door" "$work/remote/" "$work/small" 400; }
  echo_cat() { KEYS="echo_median_us echo_p99_us" value "$probe" echo-cat "$work/small" 400; }
  abba 3 echo_door echo_cat
  abba_row "Echo of a typed byte, median of 400 keys / raw cat" 1 us door cat 1.05
  abba_row "Echo of a typed byte, 99th percentile / raw cat" 2 us door cat 1.1
fi

echo "bench: echo through ser2net, the door beside a plain client (ABBA)" >&2
preload=$build/bin/vl_modem_lines.so
if [ "$decoy_ok" = 0 ] || [ ! -x /usr/sbin/ser2net ] || [ ! -f "$preload" ]; then
  row "Echo of a key through ser2net" "skipped: needs root, unshare -m, ser2net and the tests' build" \
    "<= 1.05x" "-"
else
  ser_door() {
    KEYS="echo_median_us echo_p99_us" value "$probe" echo-ser2net "$door" "$work/remote/" \
      "$work/small" 400 "$preload"
  }
  ser_plain() { KEYS="echo_median_us echo_p99_us" value "$probe" echo-ser2net-plain "$work/small" 400 "$preload"; }
  abba 3 ser_door ser_plain
  abba_row "Echo of a key through ser2net, median of 400 keys / a plain client" 1 us door plain 1.05
fi

echo "bench: the door through screening beside grep (ABBA)" >&2
grep_args=(grep -c -x -F $'5551234\r' GOODNUM.SL2 BADNUM.SL2 VERIFY.SL2)
screen_door() { KEYS=screen_ms value "$probe" screen "$door" "$work/local/" "$work/big" 4165551234 1; }
screen_grep() { KEYS=run_median_ms value "$probe" run 3 "$work/big" -- "${grep_args[@]}"; }
abba 5 screen_door screen_grep
abba_row "Screening, three 1,000,000-entry lists (ENTER to next screen) / grep -c -x -F" 1 ms \
  door grep 0.45

echo "bench: display files to the caller beside cat to a raw pty (ABBA)" >&2
# FIRST.ANS of SIZE bytes: 78-column lines of text and CR LF.
display_dir() {
  local size=$1 dir=$work/display-$1
  [ -d "$dir" ] && { echo "$dir"; return; }
  cp -R "$work/small" "$dir"
  awk -v size="$size" 'BEGIN { line = ""; for (i = 0; i < 78; i++) line = line sprintf("%c", 65 + i % 26)
    for (n = 0; n + 80 <= size; n += 80) printf "%s\r\n", line
    if (size - n > 0) printf "%s", substr(line, 1, size - n) }' >"$dir/FIRST.ANS"
  echo "$dir"
}
for size in 1024 102400 1048576; do
  if [ "$decoy_ok" = 0 ]; then
    row "Display file of $((size / 1024)) KB to the caller" "skipped: needs root and unshare -m" "<= 1.2x" "-"
    continue
  fi
  ddir=$(display_dir $size)
  show_door() { KEYS=remote_median_ms value "$probe" remote "$door" "$work/remote/" "$ddir" 3; }
  show_cat() { KEYS=cat_median_ms value "$probe" cat-pty 3 "$ddir" FIRST.ANS; }
  abba 3 show_door show_cat
  abba_row "Display file of $((size / 1024)) KB to the caller, start to the question / cat to a raw pty" \
    1 ms door cat 1.2
done

echo "bench: display files to a fast reader beside cat, net of a 26-byte file (ABBA)" >&2
# FIRST.ANS as sysops draw them: each line a colour, 30 CP437 blocks, a
# second colour and text, CR LF; 77 bytes, so about 14,000 lines a megabyte.
art_dir() {
  local size=$1 dir=$work/art-$1
  [ -d "$dir" ] && { echo "$dir"; return; }
  cp -R "$work/small" "$dir"
  LC_ALL=C awk -v size="$size" 'BEGIN { n = 0
    for (i = 0; n < size; i++) {
      line = sprintf("\033[1;%dm", 31 + i % 7)
      for (k = 0; k < 30; k++) line = line sprintf("%c", 176 + (i + k) % 48)
      line = line sprintf("\033[0;%dm Line %05d of the sysop'"'"'s art \r\n", 30 + (i + 3) % 8, i % 100000)
      if (n + length(line) > size) line = substr(line, 1, size - n)
      printf "%s", line
      n += length(line)
    } }' >"$dir/FIRST.ANS"
  echo "$dir"
}
# The far end takes what comes as fast as the machine allows (select and
# 64 KiB reads, nothing drawn), as a telnet bridge or ser2net does; each run
# less a run with a 26-byte file, so start-up drops out on both sides.
for size in 1024 102400 1048576; do
  goal=-
  [ "$size" = 1048576 ] && goal=1.2
  if [ "$decoy_ok" = 0 ]; then
    row "Display file of $((size / 1024)) KB to a fast reader" "skipped: needs root and unshare -m" \
      "$([ "$goal" = - ] && echo "none, reported" || echo "<= ${goal}x")" "-"
    continue
  fi
  adir=$(art_dir $size)
  tiny=$(art_dir 26)
  fast_door() { KEYS=fast_net_ms value "$probe" fast-remote "$door" "$work/remote/" "$adir" "$tiny" 3; }
  fast_cat() { KEYS=fast_net_ms value "$probe" fast-cat 3 "$adir" "$tiny" FIRST.ANS; }
  abba 5 fast_door fast_cat
  abba_row "Display file of $((size / 1024)) KB to a fast reader (select, 64 KiB reads), net of 26 bytes / cat" \
    1 ms door cat "$goal"
done

echo "bench: start-up beside cat FIRST.TXT (ABBA)" >&2
start_door() { KEYS=startup_median_ms value "$probe" startup 10 "$work/small" continue? -- "$door" "$work/local/"; }
start_cat() { KEYS=startup_median_ms value "$probe" startup 10 "$work/small" - -- cat FIRST.TXT; }
abba 3 start_door start_cat
abba_row "Start-up to the opening question / cat FIRST.TXT" 1 ms door cat 1.3

echo "bench: growth: screening and peak memory, lists of 1k to 10M entries" >&2
peaks=()
for n in 1000 100000 1000000 10000000; do
  case $n in
  1000) gdir=$work/small ;;
  1000000) gdir=$work/big ;;
  *) gdir=$work/lists-$n; bash bench/make_bbs.sh door "$gdir" "$n" ;;
  esac
  collect gr "$probe" screen "$door" "$work/local/" "$gdir" 4165551234 1
  peaks+=("$gr_peak_rss_kb")
  row "Growth: screening, lists of $n entries" \
    "$(fmt "$gr_screen_ms" '%.1f') ms, peak $(fmt "$gr_peak_rss_kb" '%d') KB" "< 8 MB" \
    "$(met "$gr_peak_rss_kb" '<' 8192)"
  [ "$gr_outcome" = PASS-SCREEN ] || echo "bench: warning: screening of $n ended in $gr_outcome" >&2
  case $n in 1000 | 1000000) ;; *) rm -rf "$gdir" ;; esac
done
lo=$(printf '%s\n' "${peaks[@]}" | sort -n | head -1)
hi=$(printf '%s\n' "${peaks[@]}" | sort -n | tail -1)
row "Growth: door peak memory, 1k to 10M entries, highest - lowest" "$((hi - lo)) KB" "<= 1 MB" \
  "$(met "$((hi - lo))" '<=' 1024)"
for size in 1024 102400 1048576 10485760; do
  [ "$decoy_ok" = 1 ] || continue
  ddir=$(display_dir $size)
  collect gd "$probe" remote "$door" "$work/remote/" "$ddir" 1
  collect gc "$probe" cat-pty 1 "$ddir" FIRST.ANS
  row "Growth: display file of $((size / 1024)) KB, start to the question" \
    "$(fmt "$gd_remote_median_ms" '%.1f') ms (cat $(fmt "$gc_cat_median_ms" '%.1f') ms), peak $(fmt "$gd_peak_rss_kb" '%d') KB" \
    "< 8 MB" "$(met "$gd_peak_rss_kb" '<' 8192)"
  rm -rf "$ddir"
done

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
