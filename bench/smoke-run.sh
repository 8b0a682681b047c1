#!/usr/bin/env bash
# CI's smoke run of the benchmarks: every program once, with the tiny sizes
# that KORVANE_BENCH_SMOKE selects. Arguments are benchmark=<path> for a
# Google Benchmark program (run for a minimal time), program=<path> for
# any other (run as it is) and side-by-side=<build folder> for
# side_by_side.py's smoke plan (its smallest pages, once each) and its
# report and plot (only where scanimage and GNU time are installed), and
# recording=<korvane-scan> for recording.py on one small page. Fails when
# any of them fails.
set -euo pipefail
export KORVANE_BENCH_SMOKE=1
for argument in "$@"; do
  kind=${argument%%=*}
  program=${argument#*=}
  echo "== $(basename "$program")"
  case $kind in
    benchmark) "$program" --benchmark_min_time=0.001 --benchmark_repetitions=1 ;;
    program) "$program" ;;
    side-by-side)
      if command -v scanimage >/dev/null && [ -x /usr/bin/time ]; then
        # Debian's python3, which has img2pdf, PIL and matplotlib.
        python=python3
        [ -x /usr/bin/python3 ] && python=/usr/bin/python3
        work=$(mktemp -d)
        trap 'rm -rf "$work"' EXIT
        bench_args=(--virtual-tool "$program/bench-dist/korvane-scan" --bandwidth "$program/bench-bin/korvane_memory_bandwidth")
        if [ -x "$program/bench-sane/korvane-scan" ] && [ -x "$program/bench-bin/korvane_sane_read_floor" ]; then
          bench_args+=(--sane-tool "$program/bench-sane/korvane-scan" --floor "$program/bench-bin/korvane_sane_read_floor")
        fi
        "$python" -B "$(dirname "$0")/side_by_side.py" "${bench_args[@]}" --smoke >"$work/side_by_side.json"
        "$python" -B "$(dirname "$0")/report_side_by_side.py" "$work/side_by_side.json" --plot "$work/plot.svg" >/dev/null
        [ -s "$work/plot.svg" ]
      else
        echo "(no scanimage or GNU time here: not run)"
      fi ;;
    recording) "$(dirname "$0")/recording.py" "$program" >/dev/null ;;
    *) echo "smoke-run.sh: unknown argument $argument" >&2; exit 2 ;;
  esac
done
