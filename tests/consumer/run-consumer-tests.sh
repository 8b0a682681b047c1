#!/usr/bin/env bash
# A tiny host project (this folder), copied outside the library's tree and
# built the ways a user's project takes Korvane, each acquiring one page
# from the Korvane Virtual Scanner:
#
#   native          find_package(Korvane CONFIG) against an install prefix
#                   that was moved after installing (nothing may point back
#                   into the build), add_subdirectory of the sources, and
#                   pkg-config; the installed korvane-scan scans too.
#   windows-ARCH    the Windows zip (made here with cpack from the preset
#                   windows-ARCH-no-tests): its size and contents, then
#                   find_package with MinGW-w64 against it, and the example C
#                   host in Visual Studio's mode against its Korvane.lib, run
#                   under Wine through Wine's own Data Source Manager.
#
#   tests/consumer/run-consumer-tests.sh [native] [windows-i686] [windows-x86_64]
#
# Default: all three. The native install comes from the release preset's
# build (made here when missing). Prints one line per route; exits nonzero
# when any fails. Logs: KORVANE_BUILD_ROOT/consumer/.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
korvane_source_dir=$repo
# shellcheck source=../../cmake/presets.sh
. "$repo/cmake/presets.sh"
jobs=$(nproc)
max_zip_bytes=$((5 * 1024 * 1024))
host_timeout=120

logs=$korvane_build_root/consumer
rm -rf "$logs"
mkdir -p "$logs"
work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-consumer.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -r "$here" "$work/consumer"

status=0
declare -a results=()

fail() {
  echo "consumer: $*" >&2
  return 1
}

# route ID NAME COMMAND...: runs one route, its output in ID.log; the
# summary quotes its "consumer:" lines.
route() {
  local log=$logs/$1.log name=$2
  shift 2
  if "$@" >"$log" 2>&1; then
    results+=("$name: passed ($(sed -n 's/^consumer: //p' "$log" | paste -sd ';' | sed 's/;/; /g'))")
  else
    results+=("$name: FAILED (log: $log)")
    tail -n 40 "$log"
    status=1
  fi
}

version=$(sed -n 's/^#define KORVANE_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\)$/\2/p' "$repo/include/Korvane.h" |
          paste -sd.)

# ---- Native ---------------------------------------------------------------------

# Our Data Source Manager and its sources where a host installed anywhere
# finds them: the manager on the library search path, the sources on
# KORVANE_TWAIN_PATH.
run_native_host() {
  local prefix=$1
  shift
  LD_LIBRARY_PATH="$prefix/bin" KORVANE_TWAIN_PATH="$prefix/bin/twain_32" timeout "$host_timeout" "$@"
}

install_native() {
  local build
  build=$(korvane_preset_dir release)
  if [ ! -f "$build/CMakeCache.txt" ]; then
    korvane_configure release && korvane_build release -j "$jobs" || return 1
  fi
  cmake --install "$build" --prefix "$work/staged" || return 1
  # Moved after installing: a path into the build or the stage would break.
  mv "$work/staged" "$work/prefix"
  local hits
  hits=$(grep -r -l -F -e "$repo" -e "$korvane_build_root" -e "$work/staged" "$work/prefix")
  [ -z "$hits" ] || fail "installed files name the build: $hits" || return 1
  local file runpath
  while IFS= read -r file; do
    runpath=$(readelf -d "$file" 2>/dev/null | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
    case $runpath in
    "" | '$ORIGIN'*) ;;
    *) fail "$file has the run path $runpath" || return 1 ;;
    esac
  done < <(find "$work/prefix" -type f \( -name '*.so*' -o -name '*.ds' -o -name '*.dll' -o -perm -u+x \))
  for file in lib/cmake/Korvane/KorvaneConfig.cmake lib/cmake/Korvane/KorvaneConfigVersion.cmake \
              lib/pkgconfig/korvane.pc include/korvane/Korvane.h include/korvane/windows.h \
              include/korvane/KorvaneHostWindow.h lib/python3/dist-packages/korvane.py \
              bin/korvane-scan bin/twain_32.dll bin/twain_32/korvane-virtual-scanner.ds \
              lib/Korvane.Net.dll share/korvane/dotnet/Korvane.csproj share/korvane/dotnet/README.md \
              share/korvane/dotnet/src/Manager.cs share/korvane/dotnet/src/Native/NativeMethods.cs; do
    [ -e "$work/prefix/$file" ] || fail "not installed: $file" || return 1
  done
  [ -L "$work/prefix/lib/libKorvane.so.$(echo "$version" | cut -d. -f1)" ] || fail "no SOVERSION link" || return 1
  # The installed tool, moved with the rest, finds its manager and scanner.
  timeout "$host_timeout" "$work/prefix/bin/korvane-scan" --mode gray --dpi 50 --output "$work/page.pnm" &&
    [ -s "$work/page.pnm" ] && echo "consumer: Korvane $version, korvane-scan from the moved prefix" &&
    dotnet_host_native || return 1
  # The installed Python binding finds the library of its own install.
  PYTHONPATH="$work/prefix/lib/python3/dist-packages" run_native_host "$work/prefix" /usr/bin/python3 -B -c '
import korvane
with korvane.Manager() as twain, twain.open("Korvane Virtual Scanner") as source:
    source.resolution = 50
    info, image = source.scan()
    assert len(image) == info.length * info.row_bytes > 0, "an empty page"
print("consumer: the installed Python binding scanned %d x %d" % (info.width, info.length))'
}

# A C# host built on the installed binding, which Mono loads from the
# prefix (MONO_PATH) and which finds libKorvane.so beside itself; the
# manager is on the library path as for every host.
dotnet_host_native() {
  mkdir -p "$work/dotnet" &&
    mcs -nologo -r:"$work/prefix/lib/Korvane.Net.dll" -out:"$work/dotnet/ConsoleScan.exe" \
      "$work/prefix/share/korvane/dotnet/examples/ConsoleScan.cs" &&
    (cd "$work/dotnet" && MONO_PATH="$work/prefix/lib" LD_LIBRARY_PATH="$work/prefix/bin" \
       KORVANE_TWAIN_PATH="$work/prefix/bin/twain_32" timeout "$host_timeout" mono ConsoleScan.exe) &&
    [ -s "$work/dotnet/page-01.pgm" ] && echo "consumer: a C# host on the installed Korvane.Net.dll with Mono"
}

find_package_native() {
  cmake -S "$work/consumer" -B "$work/find_package" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$work/prefix" &&
    cmake --build "$work/find_package" -j "$jobs" &&
    run_native_host "$work/prefix" "$work/find_package/consumer_host"
}

add_subdirectory_native() {
  cmake -S "$work/consumer" -B "$work/add_subdirectory" -DCMAKE_BUILD_TYPE=Release \
    -DKORVANE_SOURCE_DIR="$repo" | tee "$work/add_subdirectory.configure.log" || return 1
  # The library alone needs none of the tools' and tests' packages.
  if grep -E -i 'Found (PNG|TIFF|GTest|benchmark)' "$work/add_subdirectory.configure.log"; then
    fail "the library as a subproject looked for the tools' or tests' packages"
    return 1
  fi
  cmake --build "$work/add_subdirectory" -j "$jobs" &&
    run_native_host "$work/prefix" "$work/add_subdirectory/consumer_host"
}

pkg_config_native() {
  local pc=(env PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config)
  local v
  v=$("${pc[@]}" --modversion korvane) || return 1
  [ "$v" = "$version" ] || fail "pkg-config says $v, Korvane.h $version" || return 1
  IFS=. read -r major minor patch <<<"$v"
  # shellcheck disable=SC2046
  c++ -std=c++17 -DCONSUMER_EXPECTED_MAJOR="$major" -DCONSUMER_EXPECTED_MINOR="$minor" \
    -DCONSUMER_EXPECTED_PATCH="$patch" $("${pc[@]}" --cflags korvane) "$work/consumer/acquire.cpp" \
    $("${pc[@]}" --libs korvane) -Wl,-rpath,"$("${pc[@]}" --variable=libdir korvane)" \
    -o "$work/pkg_config_host" &&
    run_native_host "$work/prefix" "$work/pkg_config_host"
}

# ---- Windows ---------------------------------------------------------------------

windows_package() {
  local arch=$1 preset=windows-$1-no-tests
  local build
  build=$(korvane_preset_dir "$preset")
  korvane_configure "$preset" && korvane_build "$preset" -j "$jobs" &&
    (cd "$build" && cpack -G ZIP) || return 1
  local zip=$build/Korvane-$version-windows-$arch.zip
  [ -f "$zip" ] || fail "no $zip" || return 1
  local size
  size=$(stat -c %s "$zip")
  echo "consumer: $(basename "$zip"), $size bytes"
  [ "$size" -lt "$max_zip_bytes" ] || fail "the zip has $size bytes, more than $max_zip_bytes" || return 1
  mkdir -p "$work/win-$arch"
  (cd "$work/win-$arch" && cmake -E tar xf "$zip") || return 1
  echo "$work/win-$arch/Korvane-$version-windows-$arch" >"$work/win-$arch.root"
}

windows_consumer() {
  local arch=$1 bits winearch
  if [ "$arch" = x86_64 ]; then bits=64; winearch=win64; else bits=32; winearch=win32; fi
  windows_package "$arch" || return 1
  local root
  root=$(cat "$work/win-$arch.root")
  local file
  for file in bin/Korvane.dll bin/libstdc++-6.dll bin/libwinpthread-1.dll bin/korvane-scan.exe \
              lib/Korvane.dll.a include/Korvane.h include/KorvaneTwain.h README.txt LICENSE \
              include/KorvaneC.h include/KorvaneHostWindow.h lib/Korvane.lib lib/KorvaneC.def \
              python/korvane.py python/korvane-library.txt \
              lib/cmake/Korvane/KorvaneConfig.cmake "twain_$bits/KorvaneVirtualScanner.ds" \
              bin/Korvane.Net.dll dotnet/Korvane.csproj dotnet/README.md dotnet/src/Manager.cs \
              dotnet/examples/ConsoleScan.cs dotnet/examples/WinFormsScan.cs; do
    [ -e "$root/$file" ] || fail "not in the zip: $file" || return 1
  done
  # The binding finds the zip's DLL from its own folder.
  [ "$(tr -d '\r\n' <"$root/python/korvane-library.txt")" = ../bin/Korvane.dll ] ||
    fail "python/korvane-library.txt does not lead to bin/Korvane.dll" || return 1
  cmake -S "$work/consumer" -B "$work/windows-$arch" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-$arch-w64-mingw32.cmake" -DKorvane_DIR="$root/lib/cmake/Korvane" &&
    cmake --build "$work/windows-$arch" -j "$jobs" || return 1
  # Beside the DLLs it needs, as a Windows developer would ship it.
  cp "$work/windows-$arch/consumer_host.exe" "$root/bin/"
  local prefix=$work/wine-$arch/prefix
  "$repo/cmake/wine-prefix.sh" create "$prefix" "$winearch" || return 1
  cmake -DSOURCE="$root/twain_$bits/KorvaneVirtualScanner.ds" -DPREFIX="$prefix" -DBITS="$bits" \
    -P "$repo/tests/wine_interop/install_source.cmake" || return 1
  msvc_host "$arch" "$root" || return 1
  local rc=0
  KORVANE_WINE_DLL_OVERRIDES="twain_32=b sane.ds=n gphoto2.ds=d" timeout "$host_timeout" \
    "$repo/cmake/wine-run.sh" --prefix "$prefix" --arch "$winearch" "$root/bin/consumer_host.exe" || rc=$?
  [ $rc -ne 0 ] || KORVANE_WINE_DLL_OVERRIDES="twain_32=b sane.ds=n gphoto2.ds=d" timeout "$host_timeout" \
    "$repo/cmake/wine-run.sh" --prefix "$prefix" --arch "$winearch" "$root/bin/scan_page_msvc.exe" \
    "Korvane Virtual Scanner" 50 gray "Z:$work/msvc-$arch.pgm" || rc=$?
  "$repo/cmake/wine-prefix.sh" stop "$prefix"
  [ $rc -ne 0 ] || [ -s "$work/msvc-$arch.pgm" ] || fail "the Visual Studio-mode host wrote no page" || rc=1
  [ $rc -ne 0 ] || echo "consumer: a Visual Studio-mode C host against the zip's Korvane.lib alone scanned a page"
  return $rc
}

# The example C host in Visual Studio's mode (clang for *-pc-windows-msvc,
# lld-link), against the zip's KorvaneC.h and Korvane.lib and nothing else
# of ours; MinGW's system import libraries stand in for Visual Studio's.
msvc_host() {
  local arch=$1 root=$2 triple=$1-w64-mingw32 safeseh=
  [ "$arch" = x86_64 ] || safeseh=/safeseh:no
  local flags=(--target="$arch"-pc-windows-msvc -std=c89 -D__USE_MINGW_ANSI_STDIO=0
               -isystem "/usr/$triple/include" -I"$root/include")
  clang "${flags[@]}" -c "$repo/examples/scan_page.c" -o "$work/scan_page-$arch.obj" &&
    clang "${flags[@]}" -c "$repo/tests/c_hosts/crt_startup.c" -o "$work/crt_startup-$arch.obj" &&
    lld-link /nologo /subsystem:console /entry:mainCRTStartup $safeseh /out:"$root/bin/scan_page_msvc.exe" \
      "$work/scan_page-$arch.obj" "$work/crt_startup-$arch.obj" "$root/lib/Korvane.lib" \
      "/usr/$triple/lib/libmsvcrt.a" "/usr/$triple/lib/libkernel32.a"
}

routes=("$@")
[ ${#routes[@]} -gt 0 ] || routes=(native windows-i686 windows-x86_64)
for r in "${routes[@]}"; do
  case $r in
  native)
    route install "install, moved" install_native
    route find_package "find_package" find_package_native
    route add_subdirectory "add_subdirectory" add_subdirectory_native
    route pkg_config "pkg-config" pkg_config_native
    ;;
  windows-i686 | windows-x86_64)
    route "$r" "Windows ${r#windows-} zip, find_package under Wine" windows_consumer "${r#windows-}"
    ;;
  *)
    echo "usage: $0 [native] [windows-i686] [windows-x86_64]" >&2
    exit 2
    ;;
  esac
done

printf '%s\n' "${results[@]}"
exit $status
