#!/bin/sh
# Runs a Windows executable under Wine, for CTest and GoogleTest discovery.
#
#   wine-run.sh --prefix PREFIX --arch win32|win64 PROGRAM.exe [ARGS...]
#
# Wine's background processes (wineserver, services, the desktop) inherit
# the descriptors of the process that starts them; left on CTest's pipes,
# they make every test wait for them to exit. So the program's output goes
# to files and is printed once it has ended, and stdin is /dev/null.
#
# WINEDEBUG defaults to -all and WINEDLLOVERRIDES to twain_32=n (the scripted
# Data Source Manager beside the tests, not Wine's built-in one). A test
# that needs other overrides sets KORVANE_WINE_DLL_OVERRIDES in its
# ENVIRONMENT, entries separated by spaces ("twain_32=b gphoto2.ds=d"): a
# semicolon does not survive CTest's property lists. It replaces
# WINEDLLOVERRIDES.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
prefix=
arch=win32
while [ $# -gt 0 ]; do
    case $1 in
    --prefix) prefix=$2; shift 2 ;;
    --arch) arch=$2; shift 2 ;;
    *) break ;;
    esac
done
if [ -z "$prefix" ] || [ $# -eq 0 ]; then
    echo "usage: $0 --prefix PREFIX [--arch win32|win64] PROGRAM [ARGS...]" >&2
    exit 2
fi

# Wine takes only an absolute prefix.
case $prefix in /*) ;; *) prefix=$(pwd)/$prefix ;; esac

"$here/wine-prefix.sh" ensure "$prefix" "$arch"

# Debian's `wine` is the 32-bit loader, which starts a 64-bit program through
# an extra process that now and then fails to start it ("ShellExecuteEx
# failed: Internal error"): a 64-bit program gets the 64-bit loader itself.
loader=wine
if [ "$arch" = win64 ]; then
    for candidate in wine64 /usr/lib/wine/wine64 /usr/lib64/wine/wine64; do
        if command -v "$candidate" >/dev/null 2>&1; then
            loader=$candidate
            break
        fi
    done
fi

export WINEPREFIX="$prefix"
export WINEDEBUG="${WINEDEBUG:--all}"
if [ -n "${KORVANE_WINE_DLL_OVERRIDES:-}" ]; then
    WINEDLLOVERRIDES=$(printf '%s' "$KORVANE_WINE_DLL_OVERRIDES" | tr -s ' ' ';')
fi
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES-twain_32=n}"

# Beside the prefix, so a killed run leaves nothing in /tmp.
scratch=$(dirname "$prefix")/run
mkdir -p "$scratch"
out=$(mktemp "$scratch/out.XXXXXX")
err=$(mktemp "$scratch/err.XXXXXX")
trap 'rm -f "$out" "$err"' EXIT
status=0
"$loader" "$@" </dev/null >"$out" 2>"$err" &
program=$!
# Stopped from outside (a test timeout, ^C): stop the program too, and still
# show what it printed, which tells where it hung.
trap 'kill "$program" 2>/dev/null' HUP INT TERM
wait "$program" || status=$?
# The Windows runtime writes CRLF; test names and output parse as lines.
tr -d '\r' <"$out"
tr -d '\r' <"$err" >&2
exit $status
