#!/usr/bin/env bash
# Which instruction counts repeat exactly: each callgrind program of
# callgrind-counts.sh run again under conditions that should not matter to
# a count (a second run alike, a larger environment, an empty one, address
# randomisation off), printing one JSON object per run with the total of
# every dump.
#
#   bench/callgrind-stability.sh BUILD_DIR [--quick] > stability.jsonl
set -euo pipefail
build=${1:?usage: callgrind-stability.sh BUILD_DIR [--quick]}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
padding=$(head -c 4096 /dev/zero | tr '\0' x)
conditions=("as is" "as is, again" "environment +4 KiB" "empty environment" "no address randomisation")
[ "${2:-}" = --quick ] && conditions=("as is" "as is, again" "empty environment")

prefix() {
  case $1 in
    "environment +4 KiB") echo env "KORVANE_BENCH_PADDING=$padding" ;;
    "empty environment") echo env -i "PATH=/usr/bin:/bin" ;;
    "no address randomisation") echo setarch -R ;;
    *) echo env ;;
  esac
}

# totals NAME CONDITION DUMP...: one line of JSON, every dump's total.
totals() {
  local name=$1 condition=$2
  shift 2
  local parts=()
  for dump in "$@"; do
    section=$(sed -n 's/^desc: Trigger: Client Request: //p' "$dump")
    total=$(sed -n 's/^\(summary\|totals\): *//p' "$dump" | head -n 1)
    parts+=("\"${section:-whole run}\": $total")
  done
  local IFS=,
  printf '{"program": "%s", "condition": "%s", "totals": {%s}}\n' "$name" "$condition" "${parts[*]}"
}

for condition in "${conditions[@]}"; do
  # shellcheck disable=SC2046
  read -ra run_with < <(prefix "$condition")
  rm -rf "${work:?}"/*
  "${run_with[@]}" valgrind --tool=callgrind --callgrind-out-file="$work/ops.out" \
    "$build/bench-bin/korvane_callgrind_driver" >/dev/null 2>"$work/log" || { cat "$work/log" >&2; exit 1; }
  totals operations "$condition" "$work"/ops.out.*
  "${run_with[@]}" valgrind --tool=callgrind --callgrind-out-file="$work/page.out" \
    "$build/bench-dist/korvane_callgrind_page" >/dev/null 2>"$work/log" || { cat "$work/log" >&2; exit 1; }
  totals page "$condition" "$work"/page.out.*
  "${run_with[@]}" valgrind --tool=callgrind --toggle-collect='scan::Acquisition::TakePage(unsigned int)' \
    --callgrind-out-file="$work/scan.out" "$build/bench-dist/korvane-scan" --quiet \
    --source "Korvane Virtual Scanner" --dpi 150 --mode color --output "$work/page.pnm" >/dev/null 2>"$work/log" ||
    { cat "$work/log" >&2; exit 1; }
  totals korvane-scan "$condition" "$work/scan.out"
done
