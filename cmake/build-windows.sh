#!/bin/sh
# Builds Korvane.dll for Windows with MinGW-w64, and nothing else.
#
#   cmake/build-windows.sh [i686|x86_64] [BUILD_DIR]
#
# i686 (the default) is the 32-bit DLL that TWAIN 1.6 hosts load beside
# twain_32.dll. BUILD_DIR defaults to build/windows-ARCH in the repository.
# Results:
#   BUILD_DIR/bin/Korvane.dll        the library, with the GCC runtime DLLs
#                                    it needs beside it (libgcc_s_*.dll,
#                                    libstdc++-6.dll, libwinpthread-1.dll)
#   BUILD_DIR/lib/Korvane.dll.a      its import library
# Hosts include include/Korvane.h and ship the four DLLs together.
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
arch=${1:-i686}
case $arch in
i686 | x86_64) ;;
*) echo "usage: $0 [i686|x86_64] [BUILD_DIR]" >&2; exit 2 ;;
esac
build_dir=${2:-$source_dir/build/windows-$arch}
compiler=$arch-w64-mingw32-g++-posix
if ! command -v "$compiler" >/dev/null 2>&1; then
    echo "$0: $compiler not found; install mingw-w64 and g++-mingw-w64-$(echo "$arch" | tr _ -)-posix" >&2
    exit 1
fi

cmake -S "$source_dir" -B "$build_dir" \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/toolchain-$arch-w64-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=OFF
cmake --build "$build_dir" --target Korvane korvane_mingw_runtime -j "$(nproc)"
echo "Korvane.dll: $build_dir/bin/Korvane.dll (import library: $build_dir/lib/Korvane.dll.a)"
