#!/usr/bin/env bash
# Builds Release (the preset bench, in build/bench; KORVANE_BUILD_ROOT moves
# it), runs every benchmark and writes their table, with this machine's
# description and the date, to docs/performance.md and the side-by-side
# plot to docs/side-by-side.svg. Prints how long it took.
#
#   bench/run-benchmarks.sh [--quick] [--preliminary]
#
#   --quick        fewer repetitions and smaller side-by-side pages (300 dpi
#                  instead of 600; the plot's series to 300 dpi)
#   --preliminary  label the figures preliminary (a machine shared with
#                  other work)
#
# Needs libbenchmark-dev, valgrind, GNU time, util-linux (taskset, unshare),
# scanimage (sane-utils; its test and pnm backends are enabled privately,
# nothing in /etc changes), netpbm and poppler-utils (to compare the
# outputs' pixels), and Debian's python3 with python3-img2pdf,
# python3-matplotlib and python3-numpy. The side by side runs twice, on
# cores 0 and 1 and on the whole machine.
#
#   SIDE_BY_SIDE_REPETITIONS=N   repetitions of each side-by-side set
#   KORVANE_BENCH_JOBS=N         build jobs (default: every core)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
korvane_source_dir=$repo
quick=
preliminary=no
for argument in "$@"; do
  case $argument in
    --quick) quick=--quick ;;
    --preliminary) preliminary=yes ;;
    *) echo "usage: run-benchmarks.sh [--quick] [--preliminary]" >&2; exit 2 ;;
  esac
done
# shellcheck source=../cmake/presets.sh
. "$repo/cmake/presets.sh"
started=$(date +%s)
build=$(korvane_preset_dir bench)
results=$build/bench-results
rm -rf "$results"
mkdir -p "$results"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
# Debian's own python3 (img2pdf, PIL, matplotlib), before any other on PATH.
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3
for tool in valgrind /usr/bin/time taskset unshare scanimage pngtopnm pdfimages; do
  command -v "$tool" >/dev/null || { echo "run-benchmarks.sh: $tool is not installed" >&2; exit 1; }
done
"$python" -c "import img2pdf, matplotlib, numpy, PIL" ||
  { echo "run-benchmarks.sh: $python lacks img2pdf, matplotlib or numpy (python3-img2pdf, python3-matplotlib)" >&2; exit 1; }
repetitions=7 min_time=0.5
[ -n "$quick" ] && repetitions=3 min_time=0.2

echo "== build (preset bench, Release) in $build"
korvane_configure bench >"$results/configure.log"
korvane_build bench -j "${KORVANE_BENCH_JOBS:-$(nproc)}" >"$results/build.log"

echo "== memory bandwidth"
"$build/bench-bin/korvane_memory_bandwidth" | tee "$results/bandwidth.json"
echo "== strip transfer and event routing"
"$build/bench-bin/korvane_bench" --benchmark_repetitions=$repetitions --benchmark_min_time=$min_time \
  --benchmark_out="$results/transfer.json" --benchmark_out_format=json
echo "== end to end against the floor"
"$build/bench-dist/korvane_bench_dist" --benchmark_repetitions=$((repetitions > 5 ? 5 : repetitions)) \
  --benchmark_min_time=$min_time --benchmark_out="$results/end_to_end.json" --benchmark_out_format=json
echo "== memory of the library's host"
"$build/bench-dist/korvane_bench_memory" | tee "$results/memory.json"
echo "== instruction counts (callgrind)"
"$here/callgrind-counts.sh" "$build" | tee "$results/callgrind.json"
echo "== instruction counts again, under other conditions"
"$here/callgrind-stability.sh" "$build" $quick | tee "$results/callgrind_stability.jsonl"
echo "== korvane-scan peak memory"
"$here/scan-memory.sh" "$build" | tee "$results/scan_memory.jsonl"
echo "== PNG filter and zlib level"
"$build/bench-bin/korvane_png_settings" >"$results/png_settings.json"
echo "== korvane-scan's PNG writer: row filters, on 2 cores and on all"
taskset -c 0,1 "$build/bench-bin/korvane_png_filters" 300 >"$results/png_filters_2_cores.md"
"$build/bench-bin/korvane_png_filters" 300 >"$results/png_filters.md"
side_by_side=("$python" -B "$here/side_by_side.py" --virtual-tool "$build/bench-dist/korvane-scan"
              --sane-tool "$build/bench-sane/korvane-scan" --floor "$build/bench-bin/korvane_sane_read_floor"
              --bandwidth "$build/bench-bin/korvane_memory_bandwidth" $quick)
[ -n "${SIDE_BY_SIDE_REPETITIONS:-}" ] && side_by_side+=(--repetitions "$SIDE_BY_SIDE_REPETITIONS")
echo "== korvane-scan against scanimage and the floor, on cores 0 and 1"
"${side_by_side[@]}" --cpus 0,1 >"$results/side_by_side_2cores.json"
echo "== korvane-scan against scanimage and the floor, on the whole machine"
"${side_by_side[@]}" >"$results/side_by_side.json"
echo "== a page recorded against not, on cores 0 and 1 and on the whole machine"
taskset -c 0,1 "$here/recording.py" "$build/bench-dist/korvane-scan" >"$results/recording_2cores.json"
"$here/recording.py" "$build/bench-dist/korvane-scan" >"$results/recording.json"

seconds=$(($(date +%s) - started))
{
  lscpu | awk -F: '/^Model name/ { sub(/^ +/, "", $2); print "cpu=" $2 }'
  echo "cores=$(nproc)"
  awk '/^MemTotal/ { printf "memory_kib=%d\n", $2 }' /proc/meminfo
  echo "kernel=$(uname -sr)"
  echo "compiler=$(c++ --version | head -n 1)"
  echo "date=$(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "load_before=$load_before"
  echo "load_after=$(cut -d' ' -f1-3 /proc/loadavg)"
  echo "preliminary=$preliminary"
  echo "duration=$((seconds / 60)) min $((seconds % 60)) s${quick:+ (--quick)}"
  commit=$(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo unknown)
  if [ -n "$(git -C "$repo" status --porcelain --untracked-files=no -- CMakeLists.txt src include platform sources tools bench 2>/dev/null)" ]; then
    commit="$commit with uncommitted changes"
  fi
  echo "commit=$commit"
} >"$results/machine.txt"

"$python" -B "$here/write_report.py" "$results" "$repo/docs" >"$repo/docs/performance.md"
echo "== wrote $repo/docs/performance.md and $repo/docs/side-by-side.svg"
echo "== took $((seconds / 60)) min $((seconds % 60)) s"
