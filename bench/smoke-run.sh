#!/usr/bin/env bash
# CI's smoke run of the benchmarks: every program once, with the tiny sizes
# that KORVANE_BENCH_SMOKE selects. Arguments are benchmark=<path> for a
# Google Benchmark program (run for a minimal time), program=<path> for
# any other (run as it is) and side-by-side=<korvane-scan> for
# side_by_side.py on one small page (only where scanimage and GNU time are
# installed), recording=<korvane-scan> for recording.py on one small
# page. Fails when any of them fails.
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
        "$(dirname "$0")/side_by_side.py" "$program" --repetitions 1 --dpi 50 >/dev/null
      else
        echo "(no scanimage or GNU time here: not run)"
      fi ;;
    recording) "$(dirname "$0")/recording.py" "$program" >/dev/null ;;
    *) echo "smoke-run.sh: unknown argument $argument" >&2; exit 2 ;;
  esac
done
