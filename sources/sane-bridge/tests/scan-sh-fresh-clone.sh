#!/usr/bin/env bash
# The README's road to SANE scanners, walked as a newcomer walks it: the
# tracked files alone (what a fresh clone holds, no build folder), and
# `./scan.sh --list` with SANE configured for its test backend only.
# Passes when both test devices are listed beside the virtual scanner.
#
#   sources/sane-bridge/tests/scan-sh-fresh-clone.sh
#
# Everything it makes stays in one scratch folder, removed at the end:
# SANE's configuration is private (never /etc/sane.d), the build is the
# copy's own (KORVANE_BUILD_ROOT is not passed on), and scan.sh installs
# nothing when the test command's packages are there. The last line of the
# output is the result.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
timeout_seconds=${KORVANE_SCAN_SH_TIMEOUT:-1200}

work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-scan-sh.XXXXXX")
trap 'rm -rf "$work"' EXIT
clone=$work/clone
mkdir -p "$clone" "$work/sane"

fail() {
  echo "FAILED: $*"
  exit 1
}

# The tracked files as they stand in this tree; a tree without git is
# copied without its build folders.
if git -C "$repo" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$repo" && git ls-files -z | tar --null --ignore-failed-read -T - -cf - 2>/dev/null) |
    tar -xf - -C "$clone" || fail "could not copy the tracked files"
else
  tar -C "$repo" --exclude=./build -cf - . | tar -xf - -C "$clone" || fail "could not copy the tree"
fi
[ ! -e "$clone/build" ] || fail "the copy has a build folder"

printf 'test\n' >"$work/sane/dll.conf"
printf 'number_of_devices 2\n' >"$work/sane/test.conf"

(cd "$clone" && env -u KORVANE_BUILD_ROOT -u KORVANE_TWAIN_PATH -u KORVANE_TWAIN_SELECT \
  SANE_CONFIG_DIR="$work/sane" timeout -k 10 "$timeout_seconds" ./scan.sh --list) \
  >"$work/out" 2>"$work/err"
rc=$?
echo "== ./scan.sh --list: exit $rc; standard error:"
cat "$work/err"
echo "== standard output:"
cat "$work/out"
[ $rc -eq 0 ] || fail "./scan.sh --list exited $rc"
for device in "Noname frontend-tester (test:0)" "Noname frontend-tester (test:1)" "Korvane Virtual Scanner"; do
  grep -qxF "$device" "$work/out" || fail "\"$device\" is not listed"
done
echo "passed: both SANE test devices listed"
