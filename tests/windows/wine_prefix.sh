#!/bin/sh
# wine_prefix.sh start|stop PREFIX
# start: a fresh Wine prefix at PREFIX with its server and services running,
# for one test run; stop: ends that server and every Wine process in it.
# The environment matches the test emulator's (cmake/toolchain-mingw64.cmake).
set -eu
action=$1
prefix=$2
export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
# Wine's services keep whatever they inherit open, and ctest waits for the
# end of the output of the command that started them.
exec </dev/null >"$prefix.log" 2>&1
case $action in
  start)
    # A server left by a run that was cut short would serve the old prefix.
    [ -d "$prefix" ] && /usr/lib/wine/wineserver -k || true
    rm -rf "$prefix"
    mkdir -p "$prefix"
    /usr/lib/wine/wineserver -p
    /usr/lib/wine/wine64 wineboot -i
    ;;
  stop)
    /usr/lib/wine/wineserver -k
    ;;
esac
