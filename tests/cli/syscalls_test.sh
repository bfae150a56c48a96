#!/usr/bin/env bash
# The system calls of the usual record: a process that logs one record and one that logs
# RECORDS + 1 are traced with strace, and the difference over RECORDS is what one record costs
# once the process has set up its caches. Attempts at the machine-wide lock that found it taken
# (another process on the machine holds it) and the yields between them are left out: they
# count the waiting, not the record. The usual record takes no machine-wide lock: it is one look
# at the change watch, which serves the record's one check of its site settings and the day's
# file alike, and one write: 2. The same in a directory of 3,000 alarm files: nothing of a
# record grows with the directory.
#   syscalls_test.sh BINDIR
set -u
BIN=$1
LIMIT=2
RECORDS=400
SUITE=Syscalls
# shellcheck source=tests/cli/cases.sh
. "$(dirname "$0")/cases.sh"

if ! command -v strace >/dev/null 2>&1 || ! strace -qq -o /dev/null true 2>/dev/null; then
    echo "[  SKIPPED ] Syscalls.UsualRecord (0 ms): strace is missing or may not trace here"
    exit 0
fi

# calls TRACE: the system calls in a trace, each once, without the lock's waiting, and without
# reads of the clock: the C library reads it without a system call where the machine's clock
# source allows, and a virtual machine whose source does not would count the clock, not the
# record.
calls() {
    grep -vE 'resumed>|^[0-9]+ +\+\+\+|^[0-9]+ +---|flock\(.*= -1 |sched_yield|clock_gettime\(|gettimeofday\(' "$1" | wc -l
}

# per_record DIRECTORY LOCPATH: the system calls of one usual record logged into the directory,
# with the settings' directory (empty: none).
per_record() {
    local dir=$1 settings=(env -u TARVO_LOCPATH)
    [ -n "$2" ] && settings=(env TARVO_LOCPATH="$2")
    TARVO_ALMPATH=$dir "${settings[@]}" strace -f -qq -o "$SCRATCH/one" "$BIN/log_writer" ONE 1 1 ||
        return 1
    TARVO_ALMPATH=$dir "${settings[@]}" strace -f -qq -o "$SCRATCH/many" "$BIN/log_writer" MANY \
        1 $((RECORDS + 1)) || return 1
    local one many
    one=$(calls "$SCRATCH/one")
    many=$(calls "$SCRATCH/many")
    echo $(((many - one + RECORDS / 2) / RECORDS))
}

# Files, and the settings: none, a directory with ALARM.INI, a directory without it.
mkdir -p "$SCRATCH/settings" "$SCRATCH/no-settings"
printf '[FILE]\nfile_live_days=30\n' >"$SCRATCH/settings/ALARM.INI"
days=()
for ((back = 0; back < 20; back++)); do
    days+=("$(date -d "-$back days" +%y%m%d)")
done
for setup in "NoSettings:0:" "ThreeThousandFiles:3000:$SCRATCH/settings" \
    "NoAlarmIni:0:$SCRATCH/no-settings"; do
    case=${setup%%:*}
    files=${setup#*:}
    files=${files%%:*}
    locpath=${setup#*:*:}
    start=$(date +%s%N)
    dir="$SCRATCH/alarms-$files-${locpath##*/}"
    mkdir -p "$dir"
    # Unexpired alarm files of the last days.
    for ((i = 0; i < files; i++)); do
        : >"$dir/${days[i % 20]}_$i.ALM"
    done
    name="UsualRecord$case"
    figure=$(per_record "$dir" "$locpath")
    status=$?
    if [ "$status" -ne 0 ] || [ -z "$figure" ]; then
        echo "the logging process failed"
        report "$name" 1 "$start"
        continue
    fi
    echo "Syscalls: a usual record with $files alarm files (settings: ${locpath:-none}) makes $figure system calls (at most $LIMIT)"
    if [ "$figure" -gt "$LIMIT" ]; then
        echo "the calls of the last records:"
        grep -vE 'resumed>|flock\(.*= -1 |sched_yield' "$SCRATCH/many" | tail -$((3 * LIMIT)) |
            cut -c1-160
        report "$name" 1 "$start"
    else
        report "$name" 0 "$start"
    fi
done
[ "$failures" -eq 0 ]
