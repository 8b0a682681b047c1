#!/usr/bin/env bash
# Installs what is missing (Debian 12, run as root), builds every target and
# runs every test tier, each a preset of CMakePresets.json with warnings as
# errors: native (Debug, and Release), native under AddressSanitizer and
# UndefinedBehaviorSanitizer, native under ThreadSanitizer, the Windows build
# under Wine (i686 and x86_64 Debug, i686 Release), host projects taking the
# installed library and the Windows zips, the READMEs' commands and the
# reliability tier. Ends with the summary of each tier; exits nonzero when
# any tier fails.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
jobs=$(nproc)
build_root=${KORVANE_BUILD_ROOT:-$here/build}

native_packages=(cmake g++ make pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev
                 libpng-dev libtiff-dev clang libclang-rt-14-dev valgrind python3 python3-jsonschema groff-base
                 libsane1 libsane-dev sane-utils
                 mono-mcs mono-runtime nunit-console libnunit-cil-dev libmono-system-windows-forms4.0-cil
                 git netpbm)
wine_packages=(mingw-w64 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine32:i386
               wine64 xvfb xauth llvm lld)
# korvane-scan's PDF, JPEG and PNG: the codecs, and the tools its files are checked with.
native_packages+=(zlib1g-dev libjpeg62-turbo-dev qpdf poppler-utils libjpeg-turbo-progs netpbm time pngcheck)
wine_packages+=(libz-mingw-w64-dev)

missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

install_packages() {
  local missing
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  missing=$(missing_packages "${native_packages[@]}" "${wine_packages[@]}")
  if [ -n "$missing" ]; then
    echo "== installing: $missing"
    apt-get update -q
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
  fi
}

declare -a summaries=()
status=0

korvane_source_dir=$here
# shellcheck source=cmake/presets.sh
. "$here/cmake/presets.sh"

# One tier: a preset configured, built and tested in its own folder, with
# warnings as errors (the test presets fail when they find no test).
run_tier() {
  local name=$1 preset=$2
  local dir
  dir=$(korvane_preset_dir "$preset")
  mkdir -p "$dir"
  echo "== $name: configure and build (preset $preset, $dir)"
  if ! korvane_configure "$preset" >"$dir.configure.log" 2>&1; then
    cat "$dir.configure.log"; summaries+=("$name: configure FAILED"); status=1; return
  fi
  if ! korvane_build "$preset" -j "$jobs" >"$dir.build.log" 2>&1; then
    tail -n 60 "$dir.build.log"; summaries+=("$name: build FAILED"); status=1; return
  fi
  echo "== $name: tests"
  # The full log stays beside the build; failures and the summary are shown.
  if ! korvane_test "$preset" -j "$jobs" >"$dir.ctest.log" 2>&1; then
    status=1
    grep -E -A 40 '\*\*\*Failed|\*\*\*Timeout|\*\*\*Exception|No tests were found' "$dir.ctest.log" | head -n 400
  fi
  sed -n '/tests passed/,$p' "$dir.ctest.log"
  summaries+=("$name: $(grep -E 'tests passed|tests failed|No tests were found' "$dir.ctest.log" | tail -n 1)")
}

if [ "$(id -u)" -eq 0 ]; then
  install_packages
else
  missing=$(missing_packages "${native_packages[@]}" "${wine_packages[@]}")
  [ -z "$missing" ] || { echo "missing packages (run as root to install): $missing"; exit 1; }
fi

mkdir -p "$build_root"
run_tier "native" native
# label_summary LABEL NAME: a line of its own for the tests of a ctest label
# within the native tiers, which may not pass by running nothing.
label_summary() {
  local count
  count=$(grep -E "^$1 +=" "$(korvane_preset_dir native).ctest.log" | sed -E 's/.*\(([0-9]+) tests?\).*/\1/')
  if [ -n "$count" ]; then
    summaries+=("$2 (in native): $count tests")
  else
    summaries+=("$2: FAILED (no test ran)")
    status=1
  fi
}
# The SANE tier, SANE's test backend against the bridge and korvane-scan,
# runs within the native tiers (ctest label `sane`).
label_summary sane "SANE test backend"
# The README's road to SANE scanners on a fresh clone: ./scan.sh builds the
# bridge, and --list shows SANE's test devices (a private configuration).
scan_sh_log=$build_root/scan-sh.log
if CMAKE_BUILD_PARALLEL_LEVEL=$jobs "$here/sources/sane-bridge/tests/scan-sh-fresh-clone.sh" >"$scan_sh_log" 2>&1; then
  summaries+=("scan.sh on a fresh clone: $(tail -n 1 "$scan_sh_log")")
else
  tail -n 40 "$scan_sh_log"
  summaries+=("scan.sh on a fresh clone: FAILED (see $scan_sh_log)")
  status=1
fi
# The .NET binding's tests with Mono (ctest label `dotnet`).
label_summary dotnet ".NET binding with Mono"
# An optimized build with the tests: the optimizer's warnings are errors too.
run_tier "native Release" release
run_tier "native, ASan+UBSan" sanitize
# ThreadSanitizer over what several threads may do at once: the tests
# labelled threads, which alone the tsan preset builds.
run_tier "native, ThreadSanitizer" tsan
# The Windows build, 32-bit (where TWAIN 1.6 hosts live) and 64-bit, under
# Wine against our scripted and Wine's own Data Source Manager.
# Wine 8's loader now and then crashes a process at its exit after every test
# in it has passed (about 1 run in 100 under heavy load, no trace on the
# Windows side), so a failed test runs once more; a test that fails twice
# fails the tier, and the summary counts the second runs so they stay seen.
# i686-release: the optimizer warns where Debug does not, and MinGW too.
for arch in i686 x86_64 i686-release; do
  log="$build_root/windows-$arch.log"
  echo "== Windows $arch under Wine"
  if KORVANE_BUILD_ROOT="$build_root" "$here/cmake/test-windows.sh" "$arch" --repeat until-pass:2 >"$log" 2>&1; then
    sed -n '/tests passed/,$p' "$log"
    reruns=$(grep -cE '\*\*\*(Failed|Exception|Timeout)' "$log" || true)
    summaries+=("Windows $arch under Wine: $(grep -E 'tests passed|tests failed' "$log" | tail -n 1); $reruns passed on a second run")
  else
    grep -E -A 40 '\*\*\*Failed|\*\*\*Timeout|\*\*\*Exception|error:' "$log" | head -n 400
    tail -n 30 "$log"
    summaries+=("Windows $arch under Wine: FAILED ($(grep -E 'tests passed|tests failed' "$log" | tail -n 1))")
    status=1
  fi
done

# Host projects outside the tree take the library as users do: installed
# (find_package, pkg-config), as a subproject, and from each Windows zip
# under Wine. The native install comes from the Release tier's build.
echo "== Consumers: find_package, add_subdirectory, pkg-config; the Windows zips under Wine"
consumer_log=$build_root/consumer.log
consumer_status=0
KORVANE_BUILD_ROOT="$build_root" "$here/tests/consumer/run-consumer-tests.sh" >"$consumer_log" 2>&1 || consumer_status=1
[ $consumer_status -eq 0 ] || tail -n 60 "$consumer_log"
while IFS= read -r line; do summaries+=("consumer $line"); done < <(grep -E ': (passed|FAILED)' "$consumer_log")
if [ $consumer_status -ne 0 ]; then
  summaries+=("consumers: FAILED (see $consumer_log)")
  status=1
fi

# Every command of the READMEs as written, in a fresh copy of the tree (a
# step that no README makes shows there), each block in the order written.
echo "== READMEs: every command as written"
readme_log=$build_root/readme.log
if KORVANE_BUILD_ROOT="$build_root" "$here/tests/readme/run-readme-commands.py" --jobs "$jobs" >"$readme_log" 2>&1; then
  summaries+=("READMEs: $(grep -E '^readme: [0-9]+ command blocks' "$readme_log" | sed 's/^readme: //')")
else
  grep -E -A 40 'FAILED' "$readme_log" | head -n 200
  summaries+=("READMEs: FAILED ($(grep -E '^readme: [0-9]+ command blocks' "$readme_log" | sed 's/^readme: //'); see $readme_log)")
  status=1
fi

# The walk and the sweep come from the sanitize tier's build.
echo "== Reliability: model walk, failure sweep, fuzzing"
if KORVANE_BUILD_ROOT="$build_root" "$here/tests/reliability/run-reliability.sh" 2>&1 | tee "$build_root/reliability.log" | tail -n 40; then
  summaries+=("reliability: $(grep -E '^reliability:' "$build_root/reliability.log" | tail -n 1 | sed 's/^reliability: //')")
else
  summaries+=("reliability: FAILED (see $build_root/reliability.log)")
  status=1
fi

echo
echo "== Summary"
printf '  %s\n' "${summaries[@]}"
exit $status
