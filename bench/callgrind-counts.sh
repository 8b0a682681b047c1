#!/usr/bin/env bash
# Counts, with callgrind, the instructions of one FetchData and of one
# message dispatched to the event window, per module (the library's own code
# apart), of one whole image through the manager and through the raw loop,
# of one page from the virtual scanner end to end, and of korvane-scan
# taking that page into a PNM file. Instruction counts repeat exactly from
# run to run, unlike times on a shared machine.
#
#   bench/callgrind-counts.sh BUILD_DIR > counts.json
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: callgrind-counts.sh BUILD_DIR}
work=$(mktemp -d /tmp/bench-callgrind.XXXXXX)
trap 'rm -rf "$work"' EXIT

# run NAME PROGRAM: the program under callgrind, its dumps and output in $work/NAME.
run() {
  mkdir -p "$work/$1"
  valgrind --tool=callgrind --callgrind-out-file="$work/$1/callgrind.out" "$2" \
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
  run page "$build/bench-dist/korvane_callgrind_page"
  dumps+=("$work"/page/callgrind.out.*)
  extra+=("$(figure page page_bytes)" "$(figure page strip_bytes)" "$(figure page strips)")
fi
# The same page taken by korvane-scan, counted inside the function that
# takes one page (its strips and the writer), not loading or the options.
tool=$build/bench-dist/korvane-scan
if [ -x "$tool" ]; then
  mkdir -p "$work/scan"
  valgrind --tool=callgrind --toggle-collect='scan::Acquisition::TakePage(unsigned int)' \
    --callgrind-out-file="$work/scan/callgrind.out" "$tool" --quiet --source "Korvane Virtual Scanner" \
    --dpi 150 --mode color --output "$work/scan/page.pnm" >"$work/scan/driver.log" 2>"$work/scan/valgrind.log" || {
    cat "$work/scan/valgrind.log" >&2
    exit 1
  }
  dumps+=("scan_image=$work/scan/callgrind.out")
fi
calls=$(awk '$1 == "calls" { print $2 }' "$work/operations/driver.log")
"$here/callgrind_counts.py" "$calls" "${extra[@]}" "${dumps[@]}"
