#!/bin/sh
# One run of korvane-scan under Wine, judged by what it leaves:
#
#   replay_case.sh --exit N [--prints PATTERN] [--makes FILE [--same-as REFERENCE] | --leaves-no FILE]
#                  -- COMMAND [ARGS...]
#
# The run must end with status N and print a line matching PATTERN (an
# extended regular expression), and write FILE (byte for byte REFERENCE,
# if given) or leave no FILE behind. FILE is removed first, so a page left
# by an earlier run never passes for this one's.
set -u

usage() {
    echo "usage: $0 --exit N [--prints PATTERN] [--makes FILE [--same-as REFERENCE] | --leaves-no FILE] -- COMMAND..." >&2
    exit 2
}

want_status=
pattern=
output=
reference=
absent=
while [ $# -gt 0 ]; do
    case $1 in
    --exit) want_status=$2; shift 2 ;;
    --prints) pattern=$2; shift 2 ;;
    --makes) output=$2; shift 2 ;;
    --leaves-no) output=$2; absent=1; shift 2 ;;
    --same-as) reference=$2; shift 2 ;;
    --) shift; break ;;
    *) usage ;;
    esac
done
[ -n "$want_status" ] && [ $# -gt 0 ] || usage

[ -z "$output" ] || rm -f "$output"
printed=$("$@" 2>&1)
status=$?
printf '%s\n' "$printed"

failed=0
if [ "$status" != "$want_status" ]; then
    echo "$0: exit status $status, expected $want_status" >&2
    failed=1
fi
if [ -n "$pattern" ] && ! printf '%s\n' "$printed" | grep -Eq -- "$pattern"; then
    echo "$0: no line matches: $pattern" >&2
    failed=1
fi
if [ -n "$absent" ]; then
    if [ -e "$output" ]; then
        echo "$0: $output was left behind" >&2
        failed=1
    fi
elif [ -n "$output" ] && [ ! -f "$output" ]; then
    echo "$0: $output was not written" >&2
    failed=1
elif [ -n "$reference" ] && ! cmp "$output" "$reference"; then
    echo "$0: $output is not $reference" >&2
    failed=1
fi
exit $failed
