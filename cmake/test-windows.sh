#!/bin/sh
# Builds the whole tree for Windows with MinGW-w64 and runs its tests under
# Wine: the behaviour tests against the scripted Data Source Manager, the
# host catching the library's exceptions, and the interoperability tests
# against Wine's own Data Source Manager.
#
#   cmake/test-windows.sh [i686|x86_64|i686-release] [CTEST_ARGS...]
#
# The preset windows-ARCH, in build/windows-ARCH (KORVANE_BUILD_ROOT moves
# it). Each run of ctest makes a fresh Wine prefix in BUILD_DIR/wine/prefix
# (Wine's null display driver: no X server needed) and ends its wineserver
# after the last test. Needs mingw-w64 with the -posix compilers, wine, and
# for i686 wine32:i386.
set -eu

korvane_source_dir=$(cd "$(dirname "$0")/.." && pwd)
. "$korvane_source_dir/cmake/presets.sh"
arch=${1:-i686}
case $arch in
i686 | x86_64 | i686-release) ;;
*) echo "usage: $0 [i686|x86_64|i686-release] [CTEST_ARGS...]" >&2; exit 2 ;;
esac
[ $# -ge 1 ] && shift
for tool in "${arch%-release}-w64-mingw32-g++-posix" wine wineboot wineserver; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$0: $tool not found" >&2
        exit 1
    fi
done
jobs=$(nproc)

korvane_configure "windows-$arch"
korvane_build "windows-$arch" -j "$jobs"
korvane_test "windows-$arch" -j "$jobs" "$@"
