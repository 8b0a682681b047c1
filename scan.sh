#!/usr/bin/env bash
# Scans a page of the Korvane Virtual Scanner's test chart with korvane-scan.
#
#   ./scan.sh --dpi 150 --mode color --output chart.png
#
# On a fresh Debian 12 machine (run as root, or with sudo at hand) it first
# installs the build tools and libraries that are missing, then builds the
# tool, our Linux TWAIN Data Source Manager, the virtual scanner and the SANE
# bridge (the preset native-no-tests, Release) into build/native-no-tests/dist
# (where the manager finds them: dist/twain_32/), and finally runs
# build/native-no-tests/dist/korvane-scan with the arguments given. Without
# --source the virtual scanner is the source (KORVANE_TWAIN_SELECT, which
# the caller may set to another). Later runs rebuild only what changed
# (CMAKE_BUILD_PARALLEL_LEVEL, when set, is how many jobs the build runs).
# The exit status is korvane-scan's (see
# korvane-scan --help); 100 when the set-up itself failed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
korvane_source_dir=$here
# shellcheck source=cmake/presets.sh
. "$here/cmake/presets.sh"
preset=native-no-tests
build=$(korvane_preset_dir "$preset")
tool=$build/dist/korvane-scan
packages=(cmake g++ make pkg-config libtiff-dev libjpeg62-turbo-dev zlib1g-dev libsane1 libsane-dev)

fail() {
  echo "scan.sh: $*" >&2
  exit 100
}

missing_packages() {
  local p
  for p in "${packages[@]}"; do
    [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = "install ok installed" ] || echo "$p"
  done
}

install_missing() {
  command -v dpkg-query >/dev/null 2>&1 || return 0  # not Debian: assume the tools are there
  local missing
  missing=$(missing_packages | tr '\n' ' ')
  [ -n "${missing// /}" ] || return 0
  local as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 || fail "missing packages: $missing(run as root to install them)"
    as_root=(sudo)
  fi
  echo "scan.sh: installing $missing" >&2
  "${as_root[@]}" apt-get update -q >&2 || fail "apt-get update failed"
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends $missing >&2 \
    || fail "could not install $missing"
}

build_tool() {
  mkdir -p "$build"
  local log=$build/build.log
  # Warnings do not stop a user's build (the preset leaves them warnings);
  # CI builds with them as errors.
  if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "scan.sh: configuring the build in $build" >&2
    korvane_configure "$preset" >"$log" 2>&1 || { cat "$log" >&2; fail "configuring failed (log: $log)"; }
  fi
  local targets=(korvane-scan korvane_linux_dsm korvane_virtual_scanner)
  # The SANE bridge, where SANE was found: real scanners as TWAIN sources.
  # The list is read whole before it is searched: a search that stops at
  # the first match would break the pipe, and make fails on that.
  local known
  known=$(korvane_build "$preset" --target help 2>/dev/null) || known=
  case $known in
  *korvane_sane_bridge*) targets+=(korvane_sane_bridge) ;;
  esac
  # --record, korvane-session and --replay, where zlib was found.
  case $known in
  *korvane_recorder*) targets+=(korvane_recorder korvane-session) ;;
  esac
  case $known in
  *korvane_replay_source*) targets+=(korvane_replay_source) ;;
  esac
  echo "scan.sh: building ${targets[*]}" >&2
  korvane_build "$preset" --target "${targets[@]}" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" \
    >>"$log" 2>&1 || { tail -n 40 "$log" >&2; fail "the build failed (log: $log)"; }
}

install_missing
build_tool

# The virtual scanner is the default source (the one taken without
# --source), unless the caller chose another; no option is read here.
export KORVANE_TWAIN_SELECT="${KORVANE_TWAIN_SELECT:-Korvane Virtual Scanner}"
exec "$tool" "$@"
