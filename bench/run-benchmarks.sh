#!/usr/bin/env bash
# Builds Release (the preset bench, in build/bench; KORVANE_BUILD_ROOT moves
# it), runs every benchmark and writes their table, with this machine's
# description and the date, to docs/performance.md.
#
#   bench/run-benchmarks.sh
#
# Needs libbenchmark-dev, valgrind, python3, GNU time and scanimage (sane-utils; its
# test backend is enabled privately, nothing in /etc changes). Takes a few
# minutes; most of it is korvane-scan and scanimage writing pages.
#
#   SIDE_BY_SIDE_REPETITIONS=N   repetitions of each side-by-side set (default 7)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
korvane_source_dir=$repo
# shellcheck source=../cmake/presets.sh
. "$repo/cmake/presets.sh"
build=$(korvane_preset_dir bench)
results=$build/bench-results
mkdir -p "$results"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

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
echo "== PNG filter and zlib level"
"$build/bench-bin/korvane_png_settings" >"$results/png_settings.json"
echo "== korvane-scan's PNG writer: row filters, on 2 cores and on all"
taskset -c 0,1 "$build/bench-bin/korvane_png_filters" 300 >"$results/png_filters_2_cores.md"
"$build/bench-bin/korvane_png_filters" 300 >"$results/png_filters.md"
echo "== korvane-scan against scanimage and the dd floor"
"$here/side_by_side.py" "$build/bench-dist/korvane-scan" --repetitions "${SIDE_BY_SIDE_REPETITIONS:-7}" \
  >"$results/side_by_side.json"

{
  lscpu | awk -F: '/^Model name/ { sub(/^ +/, "", $2); print "cpu=" $2 }'
  echo "cores=$(nproc)"
  awk '/^MemTotal/ { printf "memory_kib=%d\n", $2 }' /proc/meminfo
  echo "kernel=$(uname -sr)"
  echo "compiler=$(c++ --version | head -n 1)"
  echo "date=$(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "load_before=$load_before"
  echo "load_after=$(cut -d' ' -f1-3 /proc/loadavg)"
  commit=$(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo unknown)
  if [ -n "$(git -C "$repo" status --porcelain -- CMakeLists.txt src include platform sources tools bench 2>/dev/null)" ]; then
    commit="$commit with uncommitted changes"
  fi
  echo "commit=$commit"
} >"$results/machine.txt"

"$here/write_report.py" "$results" >"$repo/docs/performance.md"
echo "== wrote $repo/docs/performance.md"
