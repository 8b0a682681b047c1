#!/bin/sh
# Builds the whole tree for Windows with MinGW-w64 and runs its tests under
# Wine: the behaviour tests against the scripted Data Source Manager, the
# host catching the library's exceptions, and the interoperability tests
# against Wine's own Data Source Manager.
#
#   cmake/test-windows.sh [i686|x86_64] [BUILD_DIR] [CTEST_ARGS...]
#
# BUILD_DIR defaults to build/windows-ARCH-tests in the repository. Each
# run of ctest makes a fresh Wine prefix in BUILD_DIR/wine/prefix (Wine's
# null display driver: no X server needed) and ends its wineserver after the
# last test. Needs mingw-w64 with the -posix compilers, wine, and for i686
# wine32:i386.
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
arch=${1:-i686}
case $arch in
i686 | x86_64) ;;
*) echo "usage: $0 [i686|x86_64] [BUILD_DIR] [CTEST_ARGS...]" >&2; exit 2 ;;
esac
build_dir=${2:-$source_dir/build/windows-$arch-tests}
[ $# -ge 2 ] && shift 2 || shift $#
for tool in "$arch-w64-mingw32-g++-posix" wine wineboot wineserver; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$0: $tool not found" >&2
        exit 1
    fi
done
jobs=$(nproc)

cmake -S "$source_dir" -B "$build_dir" \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/toolchain-$arch-w64-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE=Debug -DKORVANE_WERROR=ON
cmake --build "$build_dir" -j "$jobs"
# --timeout covers any test registered without a TIMEOUT of its own.
ctest --test-dir "$build_dir" -j "$jobs" --output-on-failure --timeout "${KORVANE_TEST_TIMEOUT:-60}" "$@"
