#!/usr/bin/env bash
# Counts, with callgrind, the instructions of one FetchData and of one
# message dispatched to the event window, per module (the library's own code
# apart), of one whole image through the manager and through the raw loop,
# of one page from the virtual scanner end to end, and of korvane-scan
# taking that page into a PNM file. In the fixed environment of
# callgrind-environment.sh, counting the acquiring thread, instruction
# counts repeat exactly from run to run, unlike times on a shared machine
# (callgrind-stability.sh shows which conditions change them).
#
#   bench/callgrind-counts.sh BUILD_DIR > counts.json
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: callgrind-counts.sh BUILD_DIR}
work=$(mktemp -d /tmp/bench-callgrind.XXXXXX)
trap 'rm -rf "$work"' EXIT
# shellcheck source=callgrind-environment.sh
. "$here/callgrind-environment.sh"

# run NAME PROGRAM [OPTION...]: the program under callgrind, its dumps and
# output in $work/NAME.
run() {
  mkdir -p "$work/$1"
  "${callgrind_environment[@]}" valgrind --tool=callgrind "${@:3}" --callgrind-out-file="$work/$1/callgrind.out" "$2" \
    >"$work/$1/driver.log" 2>"$work/$1/valgrind.log" || {
    cat "$work/$1/driver.log" "$work/$1/valgrind.log" >&2
    exit 1
  }
}
# figure NAME KEY: a "KEY value" line of a driver's output, as KEY=value.
figure() { awk -v key="$2" '$1 == key { print key "=" $2 }' "$work/$1/driver.log"; }

run operations "$build/bench-bin/korvane_callgrind_driver"
dumps=("$work"/operations/callgrind.out.*)
extra=()
if [ -x "$build/bench-dist/korvane_callgrind_page" ]; then
  # The acquiring thread alone: the host's watchdog thread does its first
  # work (binding its symbols) inside the page or before it, as it happens
  # to be scheduled, so a page's count over every thread varies from run
  # to run. Its dump is callgrind.out.1-01 (the thread's final part,
  # callgrind.out-01, is not matched).
  run page "$build/bench-dist/korvane_callgrind_page" --separate-threads=yes
  dumps+=("$work"/page/callgrind.out.*)
  extra+=("$(figure page page_bytes)" "$(figure page strip_bytes)" "$(figure page strips)")
fi
# The same page taken by korvane-scan, counted inside the function that
# takes one page (its strips and the writer), not loading or the options.
tool=$build/bench-dist/korvane-scan
if [ -x "$tool" ]; then
  mkdir -p "$work/scan"
  "${callgrind_environment[@]}" valgrind --tool=callgrind --toggle-collect='scan::Acquisition::TakePage(unsigned int)' \
    --callgrind-out-file="$work/scan/callgrind.out" "$tool" --quiet --source "Korvane Virtual Scanner" \
    --dpi 150 --mode color --output "$work/scan/page.pnm" >"$work/scan/driver.log" 2>"$work/scan/valgrind.log" || {
    cat "$work/scan/valgrind.log" >&2
    exit 1
  }
  dumps+=("scan_image=$work/scan/callgrind.out")
fi
calls=$(awk '$1 == "calls" { print $2 }' "$work/operations/driver.log")
"$here/callgrind_counts.py" "$calls" "${extra[@]}" "${dumps[@]}"
