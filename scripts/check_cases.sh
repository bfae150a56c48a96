# What the check scripts share (scripts/check_install.sh, scripts/check_package.sh): one line per
# check as GoogleTest prints it, which the test command counts, with the check's output as the
# reason of a failure. Sourced with SUITE (the checks' prefix, as "Install") and WORK (where
# each check's log goes) set; FAILURES counts the failed checks.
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
