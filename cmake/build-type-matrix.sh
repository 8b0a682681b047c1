#!/usr/bin/env bash
# Builds and tests every build type (Debug, Release, RelWithDebInfo,
# MinSizeRel) natively and for both Windows widths (tests under Wine), with
# warnings as errors: the test presets native, windows-i686 and
# windows-x86_64 with CMAKE_BUILD_TYPE replaced, each in a folder of its own
# (build/matrix-PRESET-TYPE). test.sh builds Debug and Release natively;
# this is the whole matrix, for a change to the build or to warnings.
#
#   cmake/build-type-matrix.sh [PRESET...]      (default: all three)
#
# Environment: KORVANE_BUILD_ROOT, KORVANE_MATRIX_JOBS (default: all cores),
# KORVANE_MATRIX_TYPES (default: all four).
set -uo pipefail
korvane_source_dir=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=presets.sh
. "$korvane_source_dir/cmake/presets.sh"
jobs=${KORVANE_MATRIX_JOBS:-$(nproc)}
read -r -a types <<<"${KORVANE_MATRIX_TYPES:-Debug Release RelWithDebInfo MinSizeRel}"
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(native windows-i686 windows-x86_64)

status=0
declare -a results=()
cd "$korvane_source_dir" || exit 1
for preset in "${presets[@]}"; do
  for type in "${types[@]}"; do
    dir=$korvane_build_root/matrix-$preset-$type
    log=$dir.log
    mkdir -p "$dir"
    if cmake --preset "$preset" -B "$dir" -DCMAKE_BUILD_TYPE="$type" >"$log" 2>&1 &&
       cmake --build "$dir" -j "$jobs" >>"$log" 2>&1 &&
       korvane_test_folder "$dir" -j "$jobs" >>"$log" 2>&1; then
      results+=("$preset $type: $(grep -E 'tests passed' "$log" | tail -n 1)")
    else
      results+=("$preset $type: FAILED (log: $log) $(grep -E 'tests passed|tests failed' "$log" | tail -n 1)")
      grep -E -m 20 'error:|\*\*\*Failed|\*\*\*Timeout' "$log"
      status=1
    fi
    echo "${results[-1]}"
  done
done
echo
echo "== Build types"
printf '  %s\n' "${results[@]}"
exit $status
