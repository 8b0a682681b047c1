#!/bin/sh
# Builds Korvane.dll for Windows with MinGW-w64, and nothing else.
#
#   cmake/build-windows.sh [i686|x86_64]
#
# i686 (the default) is the 32-bit DLL that TWAIN 1.6 hosts load beside
# twain_32.dll. The preset windows-ARCH-no-tests (Release), in
# build/windows-ARCH-no-tests (KORVANE_BUILD_ROOT moves it). Results:
#   BUILD_DIR/bin/Korvane.dll        the library, with the GCC runtime DLLs
#                                    it needs beside it (libgcc_s_*.dll,
#                                    libstdc++-6.dll, libwinpthread-1.dll)
#   BUILD_DIR/lib/Korvane.dll.a      its import library
# Hosts include include/Korvane.h and ship the four DLLs together.
set -eu

korvane_source_dir=$(cd "$(dirname "$0")/.." && pwd)
. "$korvane_source_dir/cmake/presets.sh"
arch=${1:-i686}
case $arch in
i686 | x86_64) ;;
*) echo "usage: $0 [i686|x86_64]" >&2; exit 2 ;;
esac
compiler=$arch-w64-mingw32-g++-posix
if ! command -v "$compiler" >/dev/null 2>&1; then
    echo "$0: $compiler not found; install mingw-w64 and g++-mingw-w64-$(echo "$arch" | tr _ -)-posix" >&2
    exit 1
fi

preset=windows-$arch-no-tests
build_dir=$(korvane_preset_dir "$preset")
korvane_configure "$preset"
korvane_build "$preset" --target Korvane korvane_mingw_runtime -j "$(nproc)"
echo "Korvane.dll: $build_dir/bin/Korvane.dll (import library: $build_dir/lib/Korvane.dll.a)"
