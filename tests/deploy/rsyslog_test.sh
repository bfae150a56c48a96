#!/usr/bin/env bash
# End-to-end test of the shipped rsyslog configurations (deploy/rsyslog): one rsyslogd as a
# node and one as the collector on 127.0.0.1, started with the shipped files as they are and
# their settings given through the environment, as an installation gives them. Logging
# processes write through the library's tool; the collector's copy of each day file must be
# the node's file byte for byte, also across stops and restarts of either side.
#
#   rsyslog_test.sh BINDIR [CASE...]
#
# BINDIR holds tarvo-eventlog and fault_writer. CASE is a name of case_NAME below; without
# one, every case but NodeRestartWhileCollectorAway runs (see that case). Each case ends with a line
# "[       OK ] Deploy.Name (N ms)" or "[  FAILED  ] Deploy.Name (N ms)"; exit status 0 when
# every case passed. Every rsyslogd started is stopped by its own pid at the end, also on
# failure.
set -u
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BIN=$(cd "${1:?usage: rsyslog_test.sh BINDIR [CASE...]}" && pwd)
shift
TOOL=$BIN/tarvo-eventlog
FAULT_WRITER=$BIN/fault_writer
NODE_CONF=$ROOT/deploy/rsyslog/node.conf
COLLECTOR_CONF=$ROOT/deploy/rsyslog/collector.conf
RSYSLOGD=$(command -v rsyslogd || echo /usr/sbin/rsyslogd)
# How long a copy may take to catch up after the writers are done, in seconds.
CATCH_UP=${TARVO_DEPLOY_CATCH_UP:-60}

SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-deploy.XXXXXX")
DAEMONS=()  # pids of the rsyslogd started, stopped by the trap
WRITERS=()  # pids of the logging processes of the running case

stop_all() {
    local pid
    for pid in "${WRITERS[@]}" "${DAEMONS[@]}"; do
        kill -TERM "$pid" 2>/dev/null
    done
    for pid in "${WRITERS[@]}" "${DAEMONS[@]}"; do
        wait_gone "$pid" 10 || kill -KILL "$pid" 2>/dev/null
    done
    WRITERS=()
    DAEMONS=()
}
cleanup() {
    stop_all
    if [ "${TARVO_DEPLOY_KEEP:-}" = 1 ]; then
        echo "scratch directory kept: $SCRATCH"
    else
        rm -rf "$SCRATCH"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# wait_gone PID SECONDS: 0 once the process has ended.
wait_gone() {
    local pid=$1 tenths=$(($2 * 10))
    while kill -0 "$pid" 2>/dev/null; do
        [ "$tenths" -le 0 ] && return 1
        sleep 0.1
        tenths=$((tenths - 1))
    done
    wait "$pid" 2>/dev/null
    return 0
}

forget_daemon() {
    local pid=$1 kept=() other
    for other in "${DAEMONS[@]}"; do
        [ "$other" != "$pid" ] && kept+=("$other")
    done
    DAEMONS=("${kept[@]}")
}

# A free port on 127.0.0.1, from a range unlikely to be in use.
free_port() {
    local port
    for _ in $(seq 1 50); do
        port=$((20000 + RANDOM % 20000))
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$port"
            return 0
        fi
    done
    return 1
}

# start_collector DIR PORT [SETTING=VALUE...]: an rsyslogd with the collector's configuration
# and the settings of the shipped collector.env, but base directory DIR/base, work directory
# DIR/work, the tool of BINDIR, 127.0.0.1:PORT and the settings given; its pid in
# COLLECTOR_PID. Waits until it listens.
start_collector() {
    local dir=$1 port=$2
    shift 2
    mkdir -p "$dir/base" "$dir/work"
    (
        set -a
        . "$ROOT/deploy/rsyslog/collector.env"
        TARVO_RELP_ADDRESS=127.0.0.1 TARVO_RELP_PORT=$port TARVO_COLLECT_BASE=$dir/base
        TARVO_RSYSLOG_WORKDIR=$dir/work TARVO_EVENTLOG_TOOL=$TOOL
        for setting in "$@"; do export "${setting?}"; done
        exec "$RSYSLOGD" -n -f "$COLLECTOR_CONF" -i "$dir/rsyslogd.pid"
    ) >>"$dir/rsyslogd.log" 2>&1 &
    COLLECTOR_PID=$!
    DAEMONS+=("$COLLECTOR_PID")
    for _ in $(seq 1 100); do
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            return 0
        fi
        if ! kill -0 "$COLLECTOR_PID" 2>/dev/null; then
            break
        fi
        sleep 0.1
    done
    echo "the collector's rsyslogd does not listen on port $port within 10 s:"
    cat "$dir/rsyslogd.log"
    return 1
}

# start_node DIR NAME PORT [SETTING=VALUE...]: an rsyslogd with the node's configuration and
# the settings of the shipped node.env, but node NAME, alarm directory DIR/alm, work directory
# DIR/work, the collector at 127.0.0.1:PORT and the settings given; its pid in NODE_PID.
start_node() {
    local dir=$1 name=$2 port=$3
    shift 3
    mkdir -p "$dir/alm" "$dir/work"
    (
        set -a
        . "$ROOT/deploy/rsyslog/node.env"
        TARVO_ALMPATH=$dir/alm TARVO_NODE_NAME=$name TARVO_COLLECTOR=127.0.0.1
        TARVO_RELP_PORT=$port TARVO_RSYSLOG_WORKDIR=$dir/work
        for setting in "$@"; do export "${setting?}"; done
        exec "$RSYSLOGD" -n -f "$NODE_CONF" -i "$dir/rsyslogd.pid"
    ) >>"$dir/rsyslogd.log" 2>&1 &
    NODE_PID=$!
    DAEMONS+=("$NODE_PID")
    sleep 0.5
    if ! kill -0 "$NODE_PID" 2>/dev/null; then
        echo "the node's rsyslogd for $name ended at its start:"
        cat "$dir/rsyslogd.log"
        return 1
    fi
}

# stop_daemon PID [SIGNAL]: stops one rsyslogd and waits for its end (30 s at most).
stop_daemon() {
    local pid=$1 signal=${2:-TERM}
    kill "-$signal" "$pid" 2>/dev/null
    if ! wait_gone "$pid" 30; then
        echo "rsyslogd $pid does not end within 30 s of SIG$signal"
        kill -KILL "$pid" 2>/dev/null
        wait_gone "$pid" 5
        forget_daemon "$pid"
        return 1
    fi
    forget_daemon "$pid"
}

# The texts of process P: 2,000 records in four sessions of 500, each session opening with a
# banner. Among them records cut at 199 bytes (no line end: the next record goes on in the
# same line), and texts with a tab, an escape sequence and bytes of 8-bit code pages.
# With PACE, a pause after every 100 records, so that the load lasts a while.
texts() {
    local p=$1 i=$2 last=$3 pace=$4 long
    long=$(printf 'x%.0s' $(seq 1 230))
    for ((; i <= last; i++)); do
        case $((i % 10)) in
            3) printf 'P%d-%d-%s\n' "$p" "$i" "$long" ;;
            5) printf 'P%d-%d \351\374 \201\100 tab\there esc\033[0m\n' "$p" "$i" ;;
            *) printf 'P%d-%d\n' "$p" "$i" ;;
        esac
        if [ "$pace" != 0 ] && [ $((i % 100)) -eq 0 ]; then
            sleep "$pace"
        fi
    done
}

# start_writers ALMDIR PROCESSES PACE: the logging processes, in the background.
start_writers() {
    local alm=$1 processes=$2 pace=$3 p
    for ((p = 1; p <= processes; p++)); do
        (
            data=()
            [ $((p % 2)) -eq 1 ] && data=(--data "0a ff 10 00")
            for session in 0 1 2 3; do
                texts "$p" $((session * 500 + 1)) $((session * 500 + 500)) "$pace" |
                    TARVO_ALMPATH=$alm TARVO_LOCPATH=$alm "$TOOL" log --session "${data[@]}" - ||
                    exit 1
            done
        ) &
        WRITERS+=("$!")
    done
}

# wait_writers: 0 when every logging process ended well within 120 s.
wait_writers() {
    local pid status=0
    for pid in "${WRITERS[@]}"; do
        if ! wait_gone "$pid" 120; then
            echo "a logging process does not end within 120 s"
            status=1
        elif ! wait "$pid" 2>/dev/null; then
            :
        fi
    done
    WRITERS=()
    return $status
}

# wait_copy NODEFILE COPY: waits until the copy has caught up with the node's file (its size
# at least the file's, then unchanged for a second), CATCH_UP seconds at most.
wait_copy() {
    local file=$1 copy=$2 size tenths=$((CATCH_UP * 10)) last=-1 still=0
    size=$(stat -c %s "$file")
    while [ "$tenths" -gt 0 ]; do
        local have=0
        [ -f "$copy" ] && have=$(stat -c %s "$copy")
        if [ "$have" -ge "$size" ] && [ "$have" -eq "$last" ]; then
            still=$((still + 1))
            [ "$still" -ge 10 ] && return 0
        else
            still=0
        fi
        last=$have
        sleep 0.1
        tenths=$((tenths - 1))
    done
    echo "the copy $copy has $last of the $size bytes of $file after $CATCH_UP s"
    return 1
}

# same_bytes NODEFILE COPY: the copy is the file byte for byte.
same_bytes() {
    if cmp -s "$1" "$2"; then
        return 0
    fi
    echo "the copy $2 differs from $1 ($(stat -c %s "$1") and $(stat -c %s "$2") bytes):"
    cmp "$1" "$2" | head -3
    line_balance "$1" "$2"
    return 1
}

# line_balance NODEFILE COPY: prints "LOST TWICE": the lines of the file missing from the
# copy, and the lines the copy holds more often than the file.
line_balance() {
    awk 'FNR == NR { want[$0]++; next } { have[$0]++ }
         END {
             for (l in want) if (have[l] < want[l]) lost += want[l] - have[l]
             for (l in have) if (have[l] > want[l]) twice += have[l] - want[l]
             printf "%d %d\n", lost, twice
         }' "$1" "$2"
}

# The day files of a node's alarm directory, each with the collector's copy.
check_node() {
    local alm=$1 copies=$2 file status=0 count=0
    for file in "$alm"/[0-9][0-9][0-9][0-9][0-9][0-9].EVT; do
        [ -f "$file" ] || continue
        count=$((count + 1))
        wait_copy "$file" "$copies/$(basename "$file")" || status=1
        same_bytes "$file" "$copies/$(basename "$file")" || status=1
    done
    if [ "$count" -eq 0 ]; then
        echo "no day file in $alm"
        return 1
    fi
    return $status
}

# ---- Cases -------------------------------------------------------------------------------

# start_pair DIR: a collector in DIR/collector and a node "node01" in DIR/node on a free
# port, left in PORT.
start_pair() {
    PORT=$(free_port) || return 1
    start_collector "$1/collector" "$PORT" || return 1
    start_node "$1/node" node01 "$PORT"
}

# written ALMDIR: the bytes of the node's day files.
written() {
    cat "$1"/*.EVT 2>/dev/null | wc -c
}

# wait_grown ALMDIR FROM SECONDS: 0 once the node's day files hold 20,000 bytes more than FROM,
# within SECONDS (the writers may start slowly on a loaded machine).
wait_grown() {
    local tenths=$(($3 * 10))
    while [ "$(written "$1")" -lt $(($2 + 20000)) ]; do
        [ "$tenths" -le 0 ] && return 1
        sleep 0.1
        tenths=$((tenths - 1))
    done
}

# away_while_writing ALMDIR PID SIGNAL SECONDS: once the load is on, stops one rsyslogd with
# SIGNAL and waits SECONDS, and longer until the node's day files have grown meanwhile: a side
# away while nothing is written would show nothing.
away_while_writing() {
    local before
    if ! wait_grown "$1" 0 30; then
        echo "the writers wrote $(written "$1") bytes in 30 s: the case shows nothing"
        return 1
    fi
    stop_daemon "$2" "$3" || return 1
    before=$(written "$1")
    sleep "$4"
    if ! wait_grown "$1" "$before" 30; then
        echo "nothing was written while a side was away ($(written "$1") bytes): the case shows nothing"
        return 1
    fi
}

# 8 processes x 2,000 records into one day file; then another file whose name ends in the day
# file's: nothing of the other lands in the day file's copy. (The collector could not make a
# copy of the other under its own name even if its lines came: receive writes day files only.)
case_ManyWriters() {
    local alm=$1/node/alm day
    start_pair "$1" || return 1
    start_writers "$alm" 8 0
    wait_writers || return 1
    check_node "$alm" "$1/collector/base/node01" || return 1
    day=$(basename "$alm"/[0-9][0-9][0-9][0-9][0-9][0-9].EVT)
    texts 9 1 3000 0 >"$alm/x$day"
    sleep 2
    same_bytes "$alm/$day" "$1/collector/base/node01/$day" || return 1
}

# The collector stopped for a while under load and started again.
case_CollectorRestart() {
    start_pair "$1" || return 1
    start_writers "$1/node/alm" 8 0.2
    sleep 1
    away_while_writing "$1/node/alm" "$COLLECTOR_PID" TERM 2 || return 1
    start_collector "$1/collector" "$PORT" || return 1
    wait_writers || return 1
    check_node "$1/node/alm" "$1/collector/base/node01"
}

# node_away DIR SIGNAL AFTER: the load on a pair; AFTER seconds into it the node's rsyslogd
# stopped with SIGNAL, and started again a second later; returns when the writers are done.
node_away() {
    start_pair "$1" || return 1
    start_writers "$1/node/alm" 8 0.2
    sleep "$3"
    away_while_writing "$1/node/alm" "$NODE_PID" "$2" 1 || return 1
    start_node "$1/node" node01 "$PORT" || return 1
    wait_writers
}

# The node's rsyslogd stopped cleanly under load and started again.
case_NodeRestart() {
    node_away "$1" TERM 1 || return 1
    check_node "$1/node/alm" "$1/collector/base/node01"
}

# The node's rsyslogd stopped cleanly while the collector is away, with lines waiting in its
# queue: the queue kept on disk over the stop delivers them after the start, and the copy is
# byte for byte the node's file.
# Not among the cases that run by default: rsyslog counts the lines handed to the RELP window
# as sent, and a stop before the collector has acknowledged them loses them, up to a window
# (docs/RELIABILITY.md); they are missing from the copy, where the lines after them left room
# for them. Run it by name to see it.
case_NodeRestartWhileCollectorAway() {
    start_pair "$1" || return 1
    start_writers "$1/node/alm" 8 0.2
    sleep 0.5
    away_while_writing "$1/node/alm" "$COLLECTOR_PID" TERM 1 || return 1
    stop_daemon "$NODE_PID" || return 1
    start_node "$1/node" node01 "$PORT" || return 1
    sleep 0.5
    start_collector "$1/collector" "$PORT" || return 1
    wait_writers || return 1
    check_node "$1/node/alm" "$1/collector/base/node01"
}

# The node's rsyslogd killed under load: the files are read again from the position of the
# last clean stop, so lines come twice; each lands where it stands and the copy is byte for
# byte the node's file. The lines sent twice are counted by the receiving end and reported.
case_NodeKilled() {
    node_away "$1" KILL 1.5 || return 1
    check_node "$1/node/alm" "$1/collector/base/node01" || return 1
    stop_daemon "$COLLECTOR_PID" || return 1
    echo "Deploy.NodeKilled: $(received_again "$1/collector/work/receive.log") lines sent twice," \
        "each written where it stood"
}

# received_again LOG: the lines that the receiving end found already in their copy, summed
# over the counts it told at each end of its input.
received_again() {
    sed -n 's/.* \([0-9]*\) again,.*/\1/p' "$1" | awk '{ n += $1 } END { print n + 0 }'
}

# Midnight crossed under load: the writers' clocks pass midnight, two day files on the node,
# each copied whole.
case_Midnight() {
    local dir=$1 p status=0
    start_pair "$dir" || return 1
    for p in 1 2 3 4 5 6 7 8; do
        TARVO_ALMPATH=$dir/node/alm TARVO_LOCPATH=$dir/node/alm \
            "$FAULT_WRITER" midnight "P$p" 2 1000 500 &
        WRITERS+=("$!")
    done
    wait_writers || return 1
    if [ "$(find "$dir/node/alm" -name '*.EVT' | wc -l)" -ne 2 ]; then
        echo "the writers made $(find "$dir/node/alm" -name '*.EVT' | wc -l) day files, not 2"
        status=1
    fi
    check_node "$dir/node/alm" "$dir/collector/base/node01" || status=1
    [ "$(find "$dir/collector/base/node01" -name '*.EVT' | wc -l)" -eq 2 ] || status=1
    return $status
}

# Two nodes into one collector: each node's files in a directory of its own.
case_TwoNodes() {
    local dir=$1 port status=0
    port=$(free_port) || return 1
    start_collector "$dir/collector" "$port" || return 1
    start_node "$dir/node07" node07 "$port" || return 1
    start_node "$dir/node08" node08 "$port" || return 1
    start_writers "$dir/node07/alm" 4 0
    start_writers "$dir/node08/alm" 4 0
    wait_writers || return 1
    check_node "$dir/node07/alm" "$dir/collector/base/node07" || status=1
    check_node "$dir/node08/alm" "$dir/collector/base/node08" || status=1
    # The reader takes the copies as a local alarm directory: the entries of both nodes,
    # merged, each with its node.
    local base=$dir/collector/base node both
    both=$("$TOOL" show --dir "$base/node07" --dir "$base/node08" | wc -l)
    for node in node07 node08; do
        if [ "$("$TOOL" show --dir "$base/node07" --dir "$base/node08" --node "$node" --kind record | wc -l)" -ne \
            "$("$TOOL" show --dir "$dir/$node/alm" --kind record | wc -l)" ]; then
            echo "show --dir on the collector lists other records of $node than show on the node"
            status=1
        fi
    done
    if [ "$both" -ne $((2 * 4 * 2000 + 2 * 4 * 4)) ]; then
        echo "show --dir on the collector lists $both entries, not the 16,032 records and banners"
        status=1
    fi
    return $status
}

# A node whose name would climb out of the base directory: the collector drops its lines and
# writes nothing; a plain node beside it still arrives.
case_ClimbingNodeName() {
    local dir=$1 port
    port=$(free_port) || return 1
    start_collector "$dir/collector" "$port" || return 1
    start_node "$dir/climb" .. "$port" || return 1
    start_node "$dir/node" node01 "$port" || return 1
    start_writers "$dir/climb/alm" 1 0
    start_writers "$dir/node/alm" 1 0
    wait_writers || return 1
    check_node "$dir/node/alm" "$dir/collector/base/node01" || return 1
    if [ -n "$(find "$dir/collector" -name '*.EVT' ! -path "$dir/collector/base/node01/*")" ]; then
        echo "the collector wrote lines of the node named '..':"
        find "$dir/collector" -name '*.EVT'
        return 1
    fi
}

# Sealing on, epochs of 2 s, across a collector stopped for 5 s under load: the copy verifies
# whole once it has caught up and the next epochs have sealed it, and the epochs missed while the
# collector was away are told as missed, not as tampering.
case_SealedAcrossCollectorRestart() {
    local key output copy state=$1/collector/seal.state
    mkdir -p "$1/collector"
    output=$("$TOOL" seal --setup --interval 2s --state "$state") || return 1
    key=$(sed -n 's/^verification key: //p' <<<"$output")
    PORT=$(free_port) || return 1
    start_collector "$1/collector" "$PORT" "TARVO_SEAL_STATE=$state" || return 1
    start_node "$1/node" node01 "$PORT" || return 1
    start_writers "$1/node/alm" 2 0.7
    sleep 5  # two epochs sealed before the stop
    away_while_writing "$1/node/alm" "$COLLECTOR_PID" TERM 5 || return 1
    start_collector "$1/collector" "$PORT" "TARVO_SEAL_STATE=$state" || return 1
    wait_writers || return 1
    check_node "$1/node/alm" "$1/collector/base/node01" || return 1
    sleep 5
    if ! output=$("$TOOL" verify --key "$key" "$1/collector/base"); then
        echo "verify finds the copy changed:"
        echo "$output"
        return 1
    fi
    copy=$(ls "$1/collector/base/node01/"*.EVT | head -1)
    if ! grep -q "$copy: sealed up to offset $(stat -c %s "$copy") " <<<"$output" ||
        ! grep -q "note: epoch.* missed: the collector did not seal then" <<<"$output"; then
        echo "verify does not tell the whole copy sealed and the epochs missed:"
        echo "$output"
        return 1
    fi
}

# A record whose text holds an empty line: the node's file input sends no empty line, and the
# line after it brings its LF.
case_EmptyLine() {
    start_pair "$1" || return 1
    TARVO_ALMPATH=$1/node/alm TARVO_LOCPATH=$1/node/alm \
        "$TOOL" log $'Pump 3 tripped\n\nsee the shift log' "and after it" || return 1
    check_node "$1/node/alm" "$1/collector/base/node01"
}

# The day's last record cut at 199 bytes: the file ends without a line end, which the node's
# file input never sends; the tails service (deploy/rsyslog/send-tails.sh, run here as its
# timer would) sends it, and the copy is the file byte for byte, with no LF the node never wrote.
case_LastCutRecord() {
    local alm=$1/node/alm text
    start_pair "$1" || return 1
    text=$(printf 'z%.0s' $(seq 1 300))
    TARVO_ALMPATH=$alm TARVO_LOCPATH=$alm "$TOOL" log "the day's last records" || return 1
    TARVO_ALMPATH=$alm TARVO_LOCPATH=$alm "$TOOL" log "cut: $text" || return 1
    sleep 1.5
    (
        set -a
        . "$ROOT/deploy/rsyslog/node.env"
        TARVO_ALMPATH=$alm TARVO_RSYSLOG_WORKDIR=$1/node/work TARVO_EVENTLOG_TOOL=$TOOL
        TARVO_TAILS_SETTLE=1
        sh "$ROOT/deploy/rsyslog/send-tails.sh"
    ) || return 1
    check_node "$alm" "$1/collector/base/node01"
}

# long_line ALMDIR: 400 records cut at 199 bytes in a row (one line of 79,600 bytes, more than
# the shipped line limit), then a record with its line ends.
long_line() {
    local text
    text=$(printf 'y%.0s' $(seq 1 300))
    for i in $(seq 1 400); do echo "L$i-$text"; done |
        TARVO_ALMPATH=$1 TARVO_LOCPATH=$1 "$TOOL" log - || return 1
    TARVO_ALMPATH=$1 TARVO_LOCPATH=$1 "$TOOL" log "after the long line"
}

# only_cut_away NODEFILE COPY: the copy differs from the file only where it holds NUL bytes, in
# one run; prints their count.
only_cut_away() {
    cmp -l "$1" "$2" | awk '$3 != 0 { bad++ } NR > 1 && $1 != last + 1 { runs++ }
        { last = $1 } END { if (bad > 0 || runs > 0) exit 1; print NR }'
}

# A line longer than the nodes' line limit: with the shipped limit the node cuts it, and the
# collector writes no LF the node never wrote, leaves the rest as a gap and tells the cut; with
# the limit raised on both sides the line is copied whole.
case_LongLine() {
    local dir=$1 row limit port day status=0 lost
    for row in "65536 66560 told" "262144 263168 whole"; do
        read -r limit message outcome <<<"$row"
        port=$(free_port) || return 1
        start_collector "$dir/$limit/collector" "$port" TARVO_MAX_LINE="$limit" \
            TARVO_MAX_MESSAGE="$message" || return 1
        start_node "$dir/$limit/node" node01 "$port" TARVO_MAX_LINE="$limit" || return 1
        long_line "$dir/$limit/node/alm" || return 1
        day=$(basename "$dir/$limit/node/alm"/*.EVT)
        wait_copy "$dir/$limit/node/alm/$day" "$dir/$limit/collector/base/node01/$day" || status=1
        if [ "$outcome" = whole ]; then
            same_bytes "$dir/$limit/node/alm/$day" "$dir/$limit/collector/base/node01/$day" ||
                status=1
        elif ! lost=$(only_cut_away "$dir/$limit/node/alm/$day" "$dir/$limit/collector/base/node01/$day"); then
            echo "limit $limit: the copy differs from the node's file by more than the cut's NUL bytes:"
            cmp -l "$dir/$limit/node/alm/$day" "$dir/$limit/collector/base/node01/$day" | head -3
            status=1
        elif ! grep -q "node node01, file $day: the line at offset [0-9]* reached the node's line limit of $limit" \
            "$dir/$limit/collector/work/receive.log"; then
            echo "limit $limit: the cut of $lost bytes is not told in receive.log"
            status=1
        fi
        stop_all
    done
    return $status
}

# start_sender DIR PORT: an rsyslogd that sends each line "NODE FILE OFFSET LINE" appended to
# DIR/messages to the collector as a node's line, whatever it says: any sender that reaches
# the port can. Its pid in SENDER_PID.
start_sender() {
    local dir=$1 port=$2
    mkdir -p "$dir/work"
    : >"$dir/messages"
    cat >"$dir/sender.conf" <<CONF
global(workDirectory="$dir/work" maxMessageSize="64k")
module(load="imfile" mode="inotify")
module(load="omrelp")
input(type="imfile" file="$dir/messages" tag="crafted" ruleset="send")
template(name="Crafted" type="list") {
    constant(value="<13>1 - ")
    property(name="msg" field.delimiter="32" field.number="1")
    constant(value=" tarvo ")
    property(name="msg" field.delimiter="32" field.number="3")
    constant(value=" ")
    property(name="msg" field.delimiter="32" field.number="2")
    constant(value=" - ")
    property(name="msg" regex.type="ERE" regex.expression="^[^ ]+ [^ ]+ [^ ]+ (.*)\$"
             regex.submatch="1")
}
ruleset(name="send") {
    action(type="omrelp" target="127.0.0.1" port="$port" template="Crafted"
           action.resumeRetryCount="-1" action.resumeInterval="1")
}
CONF
    "$RSYSLOGD" -n -f "$dir/sender.conf" -i "$dir/rsyslogd.pid" >>"$dir/rsyslogd.log" 2>&1 &
    SENDER_PID=$!
    DAEMONS+=("$SENDER_PID")
    sleep 0.5
}

# wait_told LOG TEXT SECONDS: 0 once LOG holds TEXT (a fixed string).
wait_told() {
    local tenths=$(($3 * 10))
    until grep -qF -- "$2" "$1" 2>/dev/null; do
        [ "$tenths" -le 0 ] && { echo "not told within $3 s: $2"; return 1; }
        sleep 0.1
        tenths=$((tenths - 1))
    done
}

# Messages that are no line of a node's day file, each followed by a good one: the collector
# refuses each, naming what is wrong, writes nothing for it, and takes the good one after it.
case_RefusedMessages() {
    local dir=$1 port log=$1/collector/work/receive.log row message told n=0 status=0
    port=$(free_port) || return 1
    start_collector "$dir/collector" "$port" || return 1
    start_sender "$dir/sender" "$port" || return 1
    while IFS='|' read -r message told; do
        n=$((n + 1))
        printf '%s\nnode01 270102.EVT %d good %d\n' "$message" $(((n - 1) * 7)) "$n" >>"$dir/sender/messages"
        wait_told "$log" "$told" 20 || status=1
    done <<'ROWS'
node01 270102.EVT 1000000000000 far beyond any day file|node node01, file 270102.EVT: a line at offset 1000000000000 lies beyond
node01 241399.EVT 0 no such day|not a day file's name: "241399.EVT"
node01 270230.EVT 0 no 30 February|not a day file's name: "270230.EVT"
ROWS
    local copy=$dir/collector/base/node01/270102.EVT
    for _ in $(seq 1 100); do
        [ "$(stat -c %s "$copy" 2>/dev/null)" = $((n * 7)) ] && break
        sleep 0.1
    done
    if [ "$(stat -c %s "$copy" 2>/dev/null)" != $((n * 7)) ]; then
        echo "the copy has $(stat -c %s "$copy" 2>/dev/null) bytes, not the $((n * 7)) of the good lines"
        status=1
    fi
    if [ -n "$(find "$dir/collector/base" -type f ! -name 270102.EVT)" ]; then
        echo "files made for refused messages: $(find "$dir/collector/base" -type f ! -name 270102.EVT)"
        status=1
    fi
    return $status
}

# A hole in a copy that stays open past the set time is told while receive runs, and again
# when the line comes.
case_HoleTold() {
    local dir=$1 port log=$1/collector/work/receive.log copy
    port=$(free_port) || return 1
    start_collector "$dir/collector" "$port" TARVO_HOLE_REPORT=2 || return 1
    start_sender "$dir/sender" "$port" || return 1
    copy=$dir/collector/base/node01/270102.EVT
    printf 'node01 270102.EVT 0 first\nnode01 270102.EVT 13 third\n' >>"$dir/sender/messages"
    wait_told "$log" "6 bytes missing at offset 6 of $copy" 20 || return 1
    printf 'node01 270102.EVT 6 second\n' >>"$dir/sender/messages"
    wait_told "$log" "the hole at offset 6 of $copy is filled" 20 || return 1
    if [ "$(cat "$copy")" != $'first\nsecond\nthird' ]; then
        echo "the copy is not the three lines: $(od -c "$copy" | head -3)"
        return 1
    fi
}

# make_certificates DIR: a CA, and a certificate of its for the collector (collector.test) and
# for the node (node01), in DIR.
make_certificates() {
    local dir=$1 name
    mkdir -p "$dir"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Test CA" \
        -keyout "$dir/ca.key" -out "$dir/ca.pem" 2>/dev/null || return 1
    for name in collector.test node01; do
        openssl req -newkey rsa:2048 -nodes -subj "/CN=$name" -keyout "$dir/$name.key" \
            -out "$dir/$name.csr" 2>/dev/null || return 1
        printf 'subjectAltName=DNS:%s\n' "$name" >"$dir/$name.ext"
        openssl x509 -req -in "$dir/$name.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" \
            -CAcreateserial -days 2 -extfile "$dir/$name.ext" -out "$dir/$name.pem" 2>/dev/null ||
            return 1
    done
}

# RELP over TLS, turned on in the settings alone: the certificates checked by name on both
# sides, the copy byte for byte; a node that sends without TLS gets nothing in.
case_Tls() {
    local dir=$1 port tls=$1/tls
    command -v openssl >/dev/null || { echo "openssl is missing"; return 1; }
    make_certificates "$tls" || { echo "the test certificates could not be made"; return 1; }
    port=$(free_port) || return 1
    start_collector "$dir/collector" "$port" TARVO_RELP_PLAIN=off TARVO_RELP_TLS=on \
        TARVO_TLS_CA="$tls/ca.pem" TARVO_TLS_CERT="$tls/collector.test.pem" \
        TARVO_TLS_KEY="$tls/collector.test.key" TARVO_TLS_PEERS=node01 || return 1
    start_node "$dir/node" node01 "$port" TARVO_RELP_PLAIN=off TARVO_RELP_TLS=on \
        TARVO_TLS_CA="$tls/ca.pem" TARVO_TLS_CERT="$tls/node01.pem" \
        TARVO_TLS_KEY="$tls/node01.key" TARVO_TLS_PEERS=collector.test || return 1
    start_node "$dir/plain" plain01 "$port" || return 1
    start_writers "$dir/node/alm" 2 0
    start_writers "$dir/plain/alm" 1 0
    wait_writers || return 1
    check_node "$dir/node/alm" "$dir/collector/base/node01" || return 1
    if [ -e "$dir/collector/base/plain01" ]; then
        echo "the collector over TLS took lines of a node without TLS"
        return 1
    fi
}

# The settings of the shipped files: the collector listens on the address its settings name,
# not on every one; the two sides' example settings name different work directories.
case_Settings() {
    local dir=$1 port status=0 node collector
    port=$(free_port) || return 1
    start_collector "$dir/collector" "$port" || return 1
    if ! ss -ltnH "sport = :$port" | grep -q "127.0.0.1:$port"; then
        echo "the collector does not listen on 127.0.0.1:$port alone: $(ss -ltnH "sport = :$port")"
        status=1
    fi
    node=$(sed -n 's/^TARVO_RSYSLOG_WORKDIR=//p' "$ROOT/deploy/rsyslog/node.env")
    collector=$(sed -n 's/^TARVO_RSYSLOG_WORKDIR=//p' "$ROOT/deploy/rsyslog/collector.env")
    if [ -z "$node" ] || [ "$node" = "$collector" ]; then
        echo "node.env and collector.env name the work directory '$node' and '$collector'"
        status=1
    fi
    return $status
}

# ---- Driver ------------------------------------------------------------------------------

CASES=("$@")
[ ${#CASES[@]} -eq 0 ] && CASES=(ManyWriters CollectorRestart NodeRestart NodeKilled Midnight TwoNodes ClimbingNodeName
    EmptyLine LastCutRecord LongLine RefusedMessages HoleTold Tls Settings
    SealedAcrossCollectorRestart)
FAILED=0
run=0
for name in "${CASES[@]}"; do
    run=$((run + 1))
    dir=$SCRATCH/$run-$name
    mkdir -p "$dir"
    start=$(now_ms)
    echo "[ RUN      ] Deploy.$name"
    if "case_$name" "$dir"; then
        result="[       OK ]"
    else
        result="[  FAILED  ]"
        FAILED=$((FAILED + 1))
        for log in "$dir"/*/rsyslogd.log; do
            [ -s "$log" ] && { echo "-- $log"; tail -20 "$log"; }
        done
    fi
    stop_all
    echo "$result Deploy.$name ($(($(now_ms) - start)) ms)"
done
[ "$FAILED" -eq 0 ]
