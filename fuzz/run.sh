#!/usr/bin/env bash
# make fuzz: builds the libFuzzer targets with clang and runs each for the
# given seconds (default 60) on a copy of its seed corpus, so fuzz/corpus
# stays as committed. Exits non-zero if any target crashes, hangs or leaks;
# the input that did it is kept under build-fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${FUZZ_BUILD:-build-fuzz}

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DVL_FUZZ=ON -DVL_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzz_targets -j "$(nproc)" >/dev/null ||
  { cmake --build "$build" --target fuzz_targets 2>&1 | tail -40; exit 1; }

work=$(mktemp -d /tmp/vl-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT
crashes=$build/crashes
mkdir -p "$crashes"

run_one() {
  local name=$1 short=${1%_fuzz}
  local corpus=$work/$name
  mkdir -p "$corpus" "$work/$name.tmp"
  [ -d "fuzz/corpus/$short" ] && cp -R "fuzz/corpus/$short/." "$corpus/"
  # Targets that need a file write it under TMPDIR.
  local rc=0
  TMPDIR=$work/$name.tmp "$build/bin/$name" -max_total_time="$seconds" -timeout=25 \
    -artifact_prefix="$crashes/$name-" "$corpus" >"$work/$name.log" 2>&1 || rc=$?
  echo "$rc" >"$work/$name.rc"
}

# One target per core at a time; each runs its full time.
names=()
for src in fuzz/*_fuzz.cpp; do names+=("$(basename "$src" .cpp)"); done
jobs_max=$(nproc)
for name in "${names[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do sleep 0.2; done
  run_one "$name" &
done
wait

failed=0
for name in "${names[@]}"; do
  if [ "$(cat "$work/$name.rc" 2>/dev/null)" = 0 ]; then
    runs=$(grep -o 'Done [0-9]* runs' "$work/$name.log" | grep -o '[0-9]*' || echo "?")
    printf 'fuzz: %-20s ok, %s runs in %s s\n' "$name" "$runs" "$seconds"
  else
    failed=1
    printf 'fuzz: %-20s FAILED; input kept in %s\n' "$name" "$crashes/"
    tail -n 40 "$work/$name.log"
  fi
done
exit "$failed"
