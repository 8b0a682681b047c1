#!/usr/bin/env bash
# The reliability tier: the model walk (also through the Python binding) and the failure sweep (from the
# sanitize preset's build, AddressSanitizer and UndefinedBehaviorSanitizer,
# which test.sh's sanitize tier has made already), then each libFuzzer
# target (the fuzz preset, a clang build) for a bounded time. Prints the figures of the run
# and exits nonzero on any divergence, failed point, crash, leak or
# sanitizer report.
#
#   tests/reliability/run-reliability.sh          about a minute of fuzzing per target
#   tests/reliability/run-reliability.sh --long   10,000,000 model steps (a fresh seed
#                                                 each run) and 10,000,000 executions per target
#
# Environment: KORVANE_BUILD_ROOT (default <repo>/build), KORVANE_RELIABILITY_JOBS
# (processes for the long run's shards and fuzz workers; default: half the
# cores, at least 2), KORVANE_MODEL_SEED (the walk's seed; a long run draws a
# fresh one when it is not set), KORVANE_FUZZ_SECONDS
# (normal mode's time for each of the library's three targets, default 60),
# KORVANE_FUZZ_SHORT_SECONDS (for each of the others, default 20).
set -uo pipefail

# All in one function, read whole before it runs: editing this file during a
# long run does not change the run.
main() {

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
korvane_source_dir=$repo
# shellcheck source=../../cmake/presets.sh
. "$repo/cmake/presets.sh"
build_root=$korvane_build_root
long=0
[ "${1:-}" = "--long" ] && long=1

cores=$(nproc)
jobs=${KORVANE_RELIABILITY_JOBS:-$(( cores / 2 > 2 ? cores / 2 : 2 ))}
# A long run draws a fresh seed (the time), printed, so that each explores
# new episodes; the normal run keeps one, so that it is repeatable.
default_seed=20261222
[ $long -eq 1 ] && default_seed=$(date -u +%s)
seed=${KORVANE_MODEL_SEED:-$default_seed}
echo "== model walk seed: $seed (KORVANE_MODEL_SEED=$seed repeats it)"
fuzz_seconds=${KORVANE_FUZZ_SECONDS:-60}
short_fuzz_seconds=${KORVANE_FUZZ_SHORT_SECONDS:-20}
# The library's own targets (the first library_targets), then those of the
# tool, our manager, the virtual scanner, the session reader and the replay
# source, each beside its component; each with its seed corpus, from the
# top of the tree.
fuzz_targets=(fuzz_capability:tests/reliability/fuzz/corpus/capability
              fuzz_hostile_dsm:tests/reliability/fuzz/corpus/hostile_dsm
              fuzz_hostile_c:tests/reliability/fuzz/corpus/hostile_c
              fuzz_hostile_app:platform/posix/twain_32/tests/fuzz/corpus/hostile_app
              fuzz_scan_image:tools/korvane-scan/tests/fuzz/corpus/scan_image
              fuzz_scan_options:tools/korvane-scan/tests/fuzz/corpus/scan_options
              fuzz_list_options:tools/korvane-scan/tests/fuzz/corpus/list_options
              fuzz_jpeg_page:tools/korvane-scan/tests/fuzz/corpus/jpeg_page
              fuzz_vs_settings:sources/virtual-scanner/tests/fuzz/corpus/vs_settings
              fuzz_session_reader:session/tests/fuzz/corpus/session_reader
              fuzz_replay_session:sources/replay-source/tests/fuzz/corpus/replay_session)
library_targets=3
if [ $long -eq 1 ]; then
  model_steps=10000000
  fuzz_runs=10000000
else
  model_steps=100000
fi

asan_dir=$(korvane_preset_dir sanitize)
fuzz_dir=$(korvane_preset_dir fuzz)
run_dir=$build_root/reliability-run
mkdir -p "$build_root"
rm -rf "$run_dir"
mkdir -p "$run_dir"
status=0
declare -a figures=()

fail() { echo "FAILED: $*"; status=1; }

# ---- Builds -------------------------------------------------------------------

# Up to date already after test.sh's sanitize tier: then this only checks.
echo "== build: $asan_dir (preset sanitize, ASan+UBSan)"
if ! { korvane_configure sanitize &&
       korvane_build sanitize -j "$cores" --target model_walk_test model_walk_python_test failure_sweep_test korvane_scan_fault_sweep_test \
         dotnet_fault_sweep_test; } \
       >"$run_dir/build-sanitize.log" 2>&1; then
  tail -n 40 "$run_dir/build-sanitize.log"; echo "build FAILED"; exit 1
fi

echo "== build: $fuzz_dir (preset fuzz: clang, libFuzzer, ASan+UBSan)"
if ! { korvane_configure fuzz && korvane_build fuzz -j "$cores" --target "${fuzz_targets[@]%%:*}" &&
       korvane_test fuzz -j 2; } >"$run_dir/build-fuzz.log" 2>&1; then
  tail -n 40 "$run_dir/build-fuzz.log"; echo "build or seed corpus run FAILED"; exit 1
fi

# ---- Model walk -------------------------------------------------------------------

# The walk, then the walk through the Python binding too (its interpreter's
# own leaks suppressed, scoped to libpython), the same steps and seeds each.
python_walk_env=(LSAN_OPTIONS=suppressions=$repo/tests/reliability/walk/python.lsan.supp)
for walk in model_walk_test model_walk_python_test; do
  env_walk=()
  [ "$walk" = model_walk_python_test ] && env_walk=("${python_walk_env[@]}")
  echo "== $walk: $model_steps steps"
  walk_logs=()
  if [ $long -eq 1 ]; then
    # Shards with seeds of their own, so the long run uses the machine.
    per_shard=$(( (model_steps + jobs - 1) / jobs ))
    for i in $(seq 1 "$jobs"); do
      log=$run_dir/$walk-$i.log
      walk_logs+=("$log")
      env "${env_walk[@]}" KORVANE_MODEL_STEPS=$per_shard KORVANE_MODEL_SEED=$(( seed + i )) \
        "$asan_dir/bin/$walk" >"$log" 2>&1 &
    done
    wait
  else
    log=$run_dir/$walk.log
    walk_logs+=("$log")
    env "${env_walk[@]}" KORVANE_MODEL_STEPS=$model_steps KORVANE_MODEL_SEED=$seed "$asan_dir/bin/$walk" >"$log" 2>&1
  fi
  walk_steps=0; walk_divergences=0
  for log in "${walk_logs[@]}"; do
    line=$(grep 'KORVANE-FIGURES model:' "$log" | tail -n 1)
    if [ -z "$line" ] || ! grep -q '\[  PASSED  \] 1 test' "$log"; then
      fail "$walk ($log)"; grep -E 'divergence|ERROR|runtime error' "$log" | head -n 20
    fi
    steps=$(echo "$line" | sed -n 's/.* \([0-9]*\) steps in.*/\1/p')
    divergences=$(echo "$line" | sed -n 's/.* \([0-9]*\) divergences.*/\1/p')
    walk_steps=$(( walk_steps + ${steps:-0} ))
    walk_divergences=$(( walk_divergences + ${divergences:-1} ))
  done
  figures+=("$walk: $walk_steps steps, $walk_divergences divergences (seed $seed, ${#walk_logs[@]} process(es))")
done

# ---- Failure sweep --------------------------------------------------------------------

echo "== failure sweep"
"$asan_dir/bin/failure_sweep_test" >"$run_dir/sweep.log" 2>&1
sweep_rc=$?
line=$(grep 'KORVANE-FIGURES sweep:' "$run_dir/sweep.log" | tail -n 1)
if [ $sweep_rc -ne 0 ] || [ -z "$line" ]; then
  fail "failure sweep"; grep -E 'failing|Failure|ERROR|runtime error' "$run_dir/sweep.log" | head -n 20
fi
figures+=("failure sweep: ${line#*sweep: }")

# The tool's sweep over the real stack, and the .NET binding's, run in
# every ctest tier with a sample of each operation's calls; the long run
# takes every call.
# process_sweep TITLE TEST SWITCH FIGURES: one of them, every point.
process_sweep() {
  local title=$1 test=$2 switch=$3 figures_name=$4 log=$run_dir/$2.log
  echo "== $title: every point"
  env "$switch=full" "$asan_dir/bin/$test" >"$log" 2>&1
  local rc=$? line
  line=$(grep "KORVANE-FIGURES $figures_name:" "$log" | tail -n 1)
  if [ $rc -ne 0 ] || [ -z "$line" ]; then
    fail "$title"; grep -E -A3 'Failure|ERROR|runtime error' "$log" | head -n 20
  fi
  figures+=("$title: ${line#*"$figures_name": }")
}
if [ $long -eq 1 ]; then
  process_sweep "tool fault sweep" korvane_scan_fault_sweep_test KORVANE_SCAN_SWEEP "tool sweep"
  process_sweep ".NET binding fault sweep" dotnet_fault_sweep_test KORVANE_DOTNET_SWEEP "dotnet sweep"
fi

# ---- Fuzzing -------------------------------------------------------------------------------

run_target() {
  local target=$1 seeds=$korvane_source_dir/$2 seconds=${3:-$fuzz_seconds}
  local dir=$run_dir/$target
  mkdir -p "$dir/corpus"
  cp "$seeds"/* "$dir/corpus/" 2>/dev/null
  local args=(-print_final_stats=1 -timeout=30 -rss_limit_mb=4096 "-artifact_prefix=$dir/")
  if [ $long -eq 1 ]; then
    args+=(-jobs="$jobs" -workers="$jobs" -runs=$(( (fuzz_runs + jobs - 1) / jobs )))
  else
    args+=(-max_total_time="$seconds")
  fi
  (cd "$dir" && "$fuzz_dir/bin/$target" "${args[@]}" corpus >"$dir/run.log" 2>&1)
  local rc=$?
  local execs crashes
  # With -jobs each worker writes fuzz-N.log, and run.log repeats some of
  # them: count the workers' own logs only.
  local logs=("$dir"/run.log)
  [ $long -eq 1 ] && logs=("$dir"/fuzz-*.log)
  execs=$(cat "${logs[@]}" 2>/dev/null | sed -n 's/^stat::number_of_executed_units: *//p' |
          awk '{s += $1} END {print s + 0}')
  crashes=$(find "$dir" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  if [ $rc -ne 0 ] || [ "$crashes" -ne 0 ]; then
    fail "$target (exit $rc, $crashes artifacts in $dir)"
    grep -hE 'korvane fuzz|ERROR|runtime error|SUMMARY' "$dir"/run.log "$dir"/fuzz-*.log 2>/dev/null | head -n 20
    [ "$crashes" -eq 0 ] && crashes=1
  fi
  figures+=("fuzz $target: $execs executions, $crashes crashes")
}

if [ $long -eq 1 ]; then
  echo "== fuzzing: $fuzz_runs executions per target, $jobs workers each"
  for entry in "${fuzz_targets[@]}"; do
    run_target "${entry%%:*}" "${entry##*:}"
  done
else
  echo "== fuzzing: ${fuzz_seconds}s for each of the library's targets, ${short_fuzz_seconds}s for the others, two at a time"
  # Two at a time, one core each.
  fig_file=$run_dir/figures.tmp
  # Every target of the list, however long it grows.
  count=${#fuzz_targets[@]}
  for (( pair = 0; pair < count; pair += 2 )); do
    pids=()
    for (( i = pair; i < pair + 2 && i < count; i++ )); do
      entry=${fuzz_targets[$i]}
      seconds=$fuzz_seconds
      [ "$i" -lt $library_targets ] || seconds=$short_fuzz_seconds
      ( run_target "${entry%%:*}" "${entry##*:}" "$seconds"; printf '%s\n' "${figures[-1]}" >"$fig_file.$i"; exit $status ) &
      pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  done
  for (( i = 0; i < count; i++ )); do figures+=("$(cat "$fig_file.$i")"); done
fi

echo
echo "== Reliability figures$([ $long -eq 1 ] && echo " (long run)")"
printf '  %s\n' "${figures[@]}"
[ $status -eq 0 ] && echo "  all clean" || echo "  FAILURES above (logs in $run_dir)"
# One line for the caller's summary.
local joined
joined=$(printf '%s; ' "${figures[@]}")
echo "reliability: ${joined%; }$([ $status -eq 0 ] || echo " -- FAILED")"
exit $status
}

main "$@"
