#!/usr/bin/env bash
# Builds Release (the preset bench, in build/bench; KORVANE_BUILD_ROOT moves
# it), runs every benchmark and writes their table, with this machine's
# description and the date, to docs/performance.md.
#
#   bench/run-benchmarks.sh
#
# Needs libbenchmark-dev, valgrind and python3. Takes a few minutes; most of
# it is korvane-scan writing pages of up to 835 MB.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
korvane_source_dir=$repo
# shellcheck source=../cmake/presets.sh
. "$repo/cmake/presets.sh"
build=$(korvane_preset_dir bench)
results=$build/bench-results
mkdir -p "$results"

echo "== build (preset bench, Release) in $build"
korvane_configure bench >"$results/configure.log"
korvane_build bench -j "$(nproc)" >"$results/build.log"

echo "== strip transfer and event routing"
"$build/bench-bin/korvane_bench" --benchmark_repetitions=7 --benchmark_min_time=0.5 \
  --benchmark_out="$results/transfer.json" --benchmark_out_format=json
echo "== end to end against the floor"
"$build/bench-dist/korvane_bench_dist" --benchmark_repetitions=5 --benchmark_min_time=1 \
  --benchmark_out="$results/end_to_end.json" --benchmark_out_format=json
echo "== memory of the library's host"
"$build/bench-dist/korvane_bench_memory" | tee "$results/memory.json"
echo "== instruction counts (callgrind)"
"$here/callgrind-counts.sh" "$build" | tee "$results/callgrind.json"
echo "== korvane-scan peak memory"
"$here/scan-memory.sh" "$build" | tee "$results/scan_memory.jsonl"

{
  lscpu | awk -F: '/^Model name/ { sub(/^ +/, "", $2); print "cpu=" $2 }'
  echo "cores=$(nproc)"
  awk '/^MemTotal/ { printf "memory_kib=%d\n", $2 }' /proc/meminfo
  echo "kernel=$(uname -sr)"
  echo "compiler=$(c++ --version | head -n 1)"
  echo "date=$(date -u '+%Y-%m-%d %H:%M UTC')"
  commit=$(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo unknown)
  if [ -n "$(git -C "$repo" status --porcelain -- CMakeLists.txt src include platform sources tools bench 2>/dev/null)" ]; then
    commit="$commit with uncommitted changes"
  fi
  echo "commit=$commit"
} >"$results/machine.txt"

"$here/write_report.py" "$results" >"$repo/docs/performance.md"
echo "== wrote $repo/docs/performance.md"
