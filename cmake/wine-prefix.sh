#!/bin/sh
# The Wine prefix the Windows tests run in.
#
#   wine-prefix.sh create PREFIX [win32|win64]  a fresh prefix (an old one at
#                                               PREFIX is removed first)
#   wine-prefix.sh ensure PREFIX [win32|win64]  create it unless it is there
#   wine-prefix.sh stop PREFIX                  end the prefix's wineserver
#
# The prefix uses Wine's null graphics driver: the library's event window is
# a hidden top-level window, which Wine creates only with a display driver,
# and the null driver gives one without any X server. A persistent
# wineserver keeps every test start warm; it ends by itself a minute after
# the last Wine process.
set -eu

usage() {
    echo "usage: $0 create|ensure PREFIX [win32|win64] | stop PREFIX" >&2
    exit 2
}

[ $# -ge 2 ] || usage
action=$1
prefix=$2
arch=${3:-win32}
case $arch in win32 | win64) ;; *) usage ;; esac

# Wine takes only an absolute prefix.
case $prefix in /*) ;; *) prefix=$(pwd)/$prefix ;; esac

# Only a folder this script made (or an empty or absent one) is ever removed.
marker=.korvane-wine-prefix
log=${prefix%/}.log

stop_server() {
    if [ -f "$prefix/$marker" ]; then
        WINEPREFIX=$prefix wineserver -k </dev/null >/dev/null 2>&1 || true
        WINEPREFIX=$prefix wineserver -w </dev/null >/dev/null 2>&1 || true
    fi
}

create() {
    stop_server
    if [ -e "$prefix" ]; then
        if [ -f "$prefix/$marker" ] || [ -z "$(ls -A "$prefix")" ]; then
            rm -rf "$prefix"
        else
            echo "$0: $prefix exists and is not a test prefix; not touching it" >&2
            exit 1
        fi
    fi
    mkdir -p "$(dirname "$prefix")"
    # Every Wine process below inherits these descriptors, and some of them
    # outlive this script: none may hold the caller's pipes.
    (
        export WINEPREFIX="$prefix" WINEARCH="$arch" WINEDEBUG=-all
        # No Mono or Gecko installer prompts during wineboot.
        export WINEDLLOVERRIDES="mscoree=d;mshtml=d"
        # A first boot takes seconds; one that hangs must not hang the run.
        timeout 300 wineboot -i
        wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f
        # The desktop process picked its driver at boot: restart the server
        # so the next process starts under the null driver.
        wineserver -k || true
        wineserver -w
        wineserver -p60
    ) </dev/null >"$log" 2>&1 9>&- || {
        echo "$0: could not create the Wine prefix $prefix; see $log" >&2
        exit 1
    }
    : >"$prefix/$marker"
}

case $action in
create)
    create
    ;;
ensure)
    if [ ! -f "$prefix/$marker" ]; then
        # Several tests may start at once on a missing prefix: one creates it.
        mkdir -p "$(dirname "$prefix")"
        exec 9>"$prefix.lock"
        flock 9
        [ -f "$prefix/$marker" ] || create
    fi
    ;;
stop)
    stop_server
    ;;
*)
    usage
    ;;
esac
