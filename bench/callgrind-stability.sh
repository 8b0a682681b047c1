#!/usr/bin/env bash
# Which instruction counts repeat exactly: each program of
# callgrind-counts.sh run again under conditions that should not matter to
# a count (the same fixed environment again, address randomisation off,
# the caller's environment, a larger one) and the page counted over every
# thread instead of the acquiring one. Prints one JSON object per run with
# the total of every dump.
#
#   bench/callgrind-stability.sh BUILD_DIR [--quick] > stability.jsonl
set -euo pipefail
build=${1:?usage: callgrind-stability.sh BUILD_DIR [--quick]}
work=$(mktemp -d /tmp/bench-callgrind.XXXXXX)
trap 'rm -rf "$work"' EXIT
conditions=("fixed environment" "fixed environment, again" "fixed environment, no address randomisation"
            "the caller's environment" "the caller's environment + 4 KiB" "every thread" "every thread, again")
[ "${2:-}" = --quick ] && conditions=("fixed environment" "fixed environment, again" "the caller's environment"
                                      "every thread" "every thread, again")
padding=$(head -c 4096 /dev/zero | tr '\0' x)
# shellcheck source=callgrind-environment.sh
. "$(dirname "$0")/callgrind-environment.sh"

# totals NAME CONDITION DUMP...: one line of JSON, every dump's total (a
# dump without a client request is korvane-scan's, collected in TakePage).
totals() {
  local name=$1 condition=$2 parts=() section total
  shift 2
  for dump in "$@"; do
    section=$(sed -n 's/^desc: Trigger: Client Request: //p' "$dump")
    total=$(sed -n 's/^\(summary\|totals\): *//p' "$dump" | head -n 1)
    parts+=("\"${section:-TakePage}\": $total")
  done
  local IFS=,
  printf '{"program": "%s", "condition": "%s", "totals": {%s}}\n' "$name" "$condition" "${parts[*]}"
}

counted() {
  "$@" >/dev/null 2>"$work/log" || { cat "$work/log" >&2; exit 1; }
}

for condition in "${conditions[@]}"; do
  case $condition in
    "fixed environment, no address randomisation") run_with=(setarch -R "${callgrind_environment[@]}") ;;
    "the caller's environment") run_with=(env) ;;
    "the caller's environment + 4 KiB") run_with=(env "KORVANE_BENCH_PADDING=$padding") ;;
    *) run_with=("${callgrind_environment[@]}") ;;
  esac
  threads=(--separate-threads=yes)
  [[ $condition == "every thread"* ]] && threads=()
  rm -rf "${work:?}"/*
  counted "${run_with[@]}" valgrind --tool=callgrind --callgrind-out-file="$work/ops.out" \
    "$build/bench-bin/korvane_callgrind_driver"
  totals operations "$condition" "$work"/ops.out.*
  counted "${run_with[@]}" valgrind --tool=callgrind "${threads[@]}" --callgrind-out-file="$work/page.out" \
    "$build/bench-dist/korvane_callgrind_page"
  totals page "$condition" "$work"/page.out.*
  counted "${run_with[@]}" valgrind --tool=callgrind --toggle-collect='scan::Acquisition::TakePage(unsigned int)' \
    --callgrind-out-file="$work/scan.out" "$build/bench-dist/korvane-scan" --quiet \
    --source "Korvane Virtual Scanner" --dpi 150 --mode color --output "$work/page.pnm"
  totals korvane-scan "$condition" "$work/scan.out"
done
