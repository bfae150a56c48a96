#!/usr/bin/env bash
# The main job on a throw-away installation: builds the library and its tool when nothing is
# built yet (installing on Debian, as root, only the packages that the build needs), makes a
# temporary alarm directory and site file unless TARVO_SITE_CONFIG names one, logs a banner and a
# few records through the tool, prints the day's file, reads it back with `show` and drains the
# event queue.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${TARVO_DEMO_BUILD:-$ROOT/out/demo}

# shellcheck source=scripts/packages.sh
. "$ROOT/scripts/packages.sh"
if [ ! -x "$BUILD/bin/tarvo-eventlog" ]; then
    # What the library and its tool need to build, and nothing of the tests.
    tarvo_install_packages "${TARVO_BUILD_PACKAGES[@]}"
    echo "== building the library and its tool in $BUILD"
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_BUILD_TESTS=OFF >/dev/null
    cmake --build "$BUILD" >/dev/null
fi
TOOL="$BUILD/bin/tarvo-eventlog"

if [ -z "${TARVO_SITE_CONFIG:-}" ]; then
    PLANT=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-demo.XXXXXX")
    trap 'rm -rf "$PLANT"' EXIT
    mkdir -p "$PLANT/alm" "$PLANT/etc"
    printf '[FILE]\nfile_live_days=14\n' >"$PLANT/etc/ALARM.INI"
    cat >"$PLANT/site.conf" <<CONF
# A throw-away installation for the demo.
ALMPATH=$PLANT/alm
LOCPATH=$PLANT/etc
NODENAME=DEMO01
CONF
    export TARVO_SITE_CONFIG="$PLANT/site.conf"
    echo "== a throw-away installation in $PLANT"
fi

echo "== what the library sees (tarvo-eventlog info)"
"$TOOL" info

# Records left in the queue by earlier runs are not this demo's.
"$TOOL" queue --timeout 0 >/dev/null 2>&1 || true

echo "== logging: a session with its banner, then records on their own, one of kind 3 with data"
"$TOOL" log --session --event 1001 "Pump 3 started" "Operator request"
"$TOOL" log --event 1002 --data "0a ff 10 00" "Pressure reading"
"$TOOL" log --event 0x40000003 --kind 3 --data "de ad" "Pump 3 failed" "Pressure low"
"$TOOL" error "Opening the recipe file" 2
printf 'Valve 7 closed\nValve 8 closed\n' | "$TOOL" log --tag VALVES

ALARM_DIR=$("$TOOL" info | sed -n 's/^alarm directory *//p')
echo "== the day's file"
for file in "$ALARM_DIR"/*.EVT; do
    echo "-- $file"
    tr -d '\r' <"$file"
done

echo "== the records read back (tarvo-eventlog show; and the last two as JSON lines)"
"$TOOL" show
"$TOOL" show -n 2 -o json --fields timestamp,module,texts,data

echo "== the event queue (tarvo-eventlog queue)"
"$TOOL" queue --timeout 0
