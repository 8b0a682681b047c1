#!/usr/bin/env bash
# korvane-scan's generated manual page and bash completion as a user meets
# them: groff renders the page without a warning and it names every option
# --help names; the completion, sourced into bash, completes option names,
# values (--mode gray, --mode=g), file names and the installed sources.
#
#   check_help_files.sh KORVANE-SCAN MANUAL-PAGE BASH-COMPLETION
set -uo pipefail
tool=$1 manual=$2 completion=$3
status=0
fail() { echo "FAILED: $*"; status=1; }

warnings=$(groff -man -Tutf8 -ww -z "$manual" 2>&1)
[ -z "$warnings" ] || fail "groff warns: $warnings"
rendered=$(groff -man -Tascii -P-cbu -rLL=200n "$manual" 2>/dev/null)
for option in $("$tool" --help | sed -n 's/^  \(-., \|    \)\(--[a-z-]*\).*/\2/p'); do
  grep -q -- "^ *\(-., \)\?$option\b" <<<"$rendered" || fail "the manual page does not show $option"
done

# shellcheck source=/dev/null
source "$completion"
complete -p korvane-scan >/dev/null || fail "the completion does not register for korvane-scan"
# The words bash would offer with the cursor after the last argument.
offered() {
  COMP_WORDS=(korvane-scan "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _korvane_scan "$tool" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
  if ((${#COMPREPLY[@]})); then
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
  fi
}
expect() {
  local want=$1
  shift
  local got
  got=$(offered "$@")
  [ "$got" = "$want" ] || fail "completing '$*': '$got', not '$want'"
}
expect "--skip-blank " --skip
expect "--batch --batch-count --batch-double --batch-increment --batch-start " --batch
expect "bw color gray " --mode ""
expect "gray " -m g
expect "gray " --mode = g
expect "pbm pdf pgm png pnm ppm " --format p
expect 'Korvane\ Virtual\ Scanner ' --source Korvane
expect "300 " --dpi 3
expect "" --brightness 1
here=$(mktemp -d)
trap 'rm -rf "$here"' EXIT
touch "$here/page-one.png"
expect "$here/page-one.png " -o "$here/page-o"
exit $status
