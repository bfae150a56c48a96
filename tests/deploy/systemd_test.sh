#!/usr/bin/env bash
# Checks of the systemd pieces of a Linux node (deploy/systemd) in a scratch root, never on
# the machine itself: systemd-analyze verify of the units with the tool where the Debian
# package puts it, systemd-tmpfiles making the alarm directory, the lock file, the collector's
# base directory and both rsyslogd's work directories with their modes, and the sysctl snippet
# naming a setting the kernel has.
#
#   systemd_test.sh BINDIR
#
# Ends with "[       OK ] Deploy.SystemdPieces (N ms)", "[  FAILED  ] ..." or, without
# systemd's tools, "[  SKIPPED ] ...".
set -u
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BIN=$(cd "${1:?usage: systemd_test.sh BINDIR}" && pwd)
DEPLOY=$ROOT/deploy/systemd
NAME=Deploy.SystemdPieces
start=$(($(date +%s%N) / 1000000))
finish() { echo "[ $1 ] $NAME ($(($(date +%s%N) / 1000000 - start)) ms)"; }

echo "[ RUN      ] $NAME"
if ! command -v systemd-analyze >/dev/null 2>&1 || ! command -v systemd-tmpfiles >/dev/null 2>&1 ||
    [ ! -d /lib/systemd/system ]; then
    echo "systemd-analyze, systemd-tmpfiles or the system's units are missing"
    finish " SKIPPED"
    exit 0
fi
SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-systemd.XXXXXX")
trap 'rm -rf "$SCRATCH"' EXIT
status=0

# The units, beside the system's own, with the tool at the package's path.
mkdir -p "$SCRATCH/usr/bin" "$SCRATCH/usr/lib/systemd" "$SCRATCH/etc/systemd/system" \
    "$SCRATCH/etc/tmpfiles.d"
cp -r /lib/systemd/system "$SCRATCH/usr/lib/systemd/"
cp "$BIN/tarvo-eventlog" "$SCRATCH/usr/bin/"
cp "$DEPLOY"/*.service "$DEPLOY"/*.timer "$SCRATCH/etc/systemd/system/"
mkdir -p "$SCRATCH/usr/share/tarvo-eventlog/deploy/rsyslog"
cp "$ROOT/deploy/rsyslog/send-tails.sh" "$SCRATCH/usr/share/tarvo-eventlog/deploy/rsyslog/"
mkdir -p "$SCRATCH/bin" && cp /bin/sh "$SCRATCH/bin/"
# verify ends with 0 after warnings such as an unknown key: any word of it is a failure.
if ! said=$(systemd-analyze --root="$SCRATCH" --man=no verify "$SCRATCH"/etc/systemd/system/tarvo-*.service \
    "$SCRATCH"/etc/systemd/system/tarvo-*.timer 2>&1) ||
    [ -n "$said" ]; then
    echo "systemd-analyze verify of the units: $said"
    status=1
fi

# The tmpfiles entry with the group replaced by one of this machine, as an installation
# replaces it with its own.
group=$(id -gn)
for entry in tarvo-eventlog tarvo-eventlog-collector; do
    sed "s/ tarvo -\$/ $group -/; s/ tarvo-reader -\$/ $group -/; s/group:tarvo:/group:$group:/" \
        "$DEPLOY/$entry.tmpfiles.conf" >"$SCRATCH/etc/tmpfiles.d/$entry.conf"
    if ! said=$(systemd-tmpfiles --create --root="$SCRATCH" "$entry.conf" 2>&1) || [ -n "$said" ]; then
        echo "systemd-tmpfiles --create $entry.conf: $said"
        status=1
    fi
done
# The node's: the alarm directory, the lock file and its rsyslogd's work directory; the
# collector's: the base directory and its rsyslogd's work directory, each where the example
# settings put it.
node_work=$(sed -n 's/^TARVO_RSYSLOG_WORKDIR=//p' "$ROOT/deploy/rsyslog/node.env")
collector_work=$(sed -n 's/^TARVO_RSYSLOG_WORKDIR=//p' "$ROOT/deploy/rsyslog/collector.env")
collect_base=$(sed -n 's/^TARVO_COLLECT_BASE=//p' "$ROOT/deploy/rsyslog/collector.env")
for expected in "var/lib/tarvo-eventlog/alm 2770 root $group directory" \
    "dev/shm/EvntLogSem 444 root root regular empty file" \
    "${node_work#/} 700 root root directory" "${collector_work#/} 700 root root directory" \
    "${collect_base#/} 2750 root $group directory"; do
    read -r path mode owner owning kind <<<"$expected"
    got=$(stat -c "%a %U %G %F" "$SCRATCH/$path" 2>&1)
    if [ "$got" != "$mode $owner $owning $kind" ]; then
        echo "$path: $got, not $mode $owner $owning $kind"
        status=1
    fi
done

# Every setting of the sysctl snippet is one the kernel has.
while read -r key _ value; do
    case $key in "" | "#"*) continue ;; esac
    if [ ! -e "/proc/sys/${key//.//}" ] || ! [[ $value =~ ^[0-9]+$ ]]; then
        echo "the sysctl snippet sets $key to $value: no such setting or not a number"
        status=1
    fi
done <"$DEPLOY/tarvo-eventlog.sysctl.conf"

if [ "$status" -eq 0 ]; then finish "      OK"; else finish " FAILED "; fi
exit "$status"
