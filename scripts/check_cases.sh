# What the check scripts share (scripts/check_install.sh, scripts/check_package.sh): a fresh work
# directory, and one line per check as GoogleTest prints it, which the test command counts, with
# the check's output as the reason of a failure. Sourced with ROOT and SUITE (the checks' prefix,
# as "Install") set; sets OUT (TARVO_OUT, default out/), JOBS (TARVO_JOBS), WORK (OUT/suite, made
# anew: each check's log goes there) and FAILURES, the count of failed checks.
OUT=${TARVO_OUT:-$ROOT/out}
JOBS=${TARVO_JOBS:-$(nproc 2>/dev/null || echo 2)}
WORK="$OUT/${SUITE,,}"
rm -rf "$WORK"
mkdir -p "$WORK"
FAILURES=0

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# check NAME FUNCTION [ARGS...]: runs one check; its output becomes the reason of a failure.
check() {
    local name=$1
    shift
    local log="$WORK/$name.log" start status
    start=$(now_ms)
    "$@" >"$log" 2>&1
    status=$?
    if [ "$status" -eq 0 ]; then
        echo "[       OK ] $SUITE.$name ($(($(now_ms) - start)) ms)"
    else
        sed -e 's/^/    /' "$log" | tail -40
        echo "[  FAILED  ] $SUITE.$name ($(($(now_ms) - start)) ms)"
        FAILURES=$((FAILURES + 1))
    fi
    return "$status"
}
