#!/usr/bin/env bash
# The one test command: installs what the build needs (on Debian, as root), checks that every
# include points down the folders' layers (scripts/check_layers.sh), builds the library
# natively and for Windows, and runs every test: native, native under ASan+UBSan, the
# concurrency tests under TSan, the shipped rsyslog configurations end to end (tests/deploy),
# the libFuzzer targets briefly, the Windows build under wine,
# and the checks of the install tree with the programs built against it
# (scripts/check_install.sh). Ends with one line
# "N passed, N failed" and exits non-zero when anything failed.
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${TARVO_OUT:-$ROOT/out}
JOBS=${TARVO_JOBS:-$(nproc 2>/dev/null || echo 2)}
mkdir -p "$OUT"

# shellcheck source=scripts/packages.sh
. "$ROOT/scripts/packages.sh"
tarvo_install_packages

PASSED=0
FAILED=0
SKIPPED=0
FAILED_LEGS=()

# Counts the test cases of one leg from the verbose ctest log.
count_leg() {
    local leg=$1 log=$2 ctest_status=$3
    local ok failed skipped
    ok=$(grep -cE '\[       OK \] .* \([0-9]+ ms\)' "$log")
    failed=$(grep -E '\[  FAILED  \] .* \([0-9]+ ms\)' "$log" | sed -E 's/^[0-9]+: //' | sort -u | wc -l)
    skipped=$(grep -cE '\[  SKIPPED \] .* \([0-9]+ ms\)' "$log")
    if [ "$ctest_status" -ne 0 ] && [ "$failed" -eq 0 ]; then
        # A test binary that crashed or could not start reports no case of its own.
        failed=$(grep -cE '\*\*\*(Failed|Exception|Timeout|Not Run)|\(Failed\)|\(Timeout\)|\(SEGFAULT\)|\(Subprocess aborted\)|Not Run' "$log")
        [ "$failed" -eq 0 ] && failed=1
    fi
    PASSED=$((PASSED + ok))
    FAILED=$((FAILED + failed))
    SKIPPED=$((SKIPPED + skipped))
    [ "$ctest_status" -ne 0 ] && FAILED_LEGS+=("$leg")
    echo "== $leg: $ok passed, $failed failed, $skipped skipped (log: $log)"
}

# build_leg NAME CMAKE-ARGS... : configure and build one tree.
build_leg() {
    local name=$1
    shift
    local dir="$OUT/$name"
    echo "== $name: configure and build in $dir"
    if ! cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1; then
        tail -40 "$dir.configure.log"
        return 1
    fi
    if ! cmake --build "$dir" -j "$JOBS" >"$dir.build.log" 2>&1; then
        grep -E 'error|Error' "$dir.build.log" | head -40
        return 1
    fi
}

# run_leg NAME [CTEST-ARGS...] : run the tests of a built tree.
run_leg() {
    local name=$1
    shift
    local dir="$OUT/$name" log="$OUT/$name.test.log"
    (cd "$dir" && ctest -V --timeout 1200 "$@") >"$log" 2>&1
    local status=$?
    count_leg "$name" "$log" "$status"
    if [ "$status" -ne 0 ]; then
        # Each failure with the lines that say what was expected and what was seen.
        grep -E -A6 '\[  FAILED  \]|Failure$|error:|runtime error|ERROR: (Address|Thread|Leak)Sanitizer|WARNING: ThreadSanitizer' "$log" | head -80
    fi
}

leg() {
    local name=$1
    shift
    local ctest_args=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do
        ctest_args+=("$1")
        shift
    done
    shift
    if build_leg "$name" "$@"; then
        run_leg "$name" "${ctest_args[@]}"
    else
        FAILED=$((FAILED + 1))
        FAILED_LEGS+=("$name (build)")
    fi
}

# Every leg of this command holds the code to no warnings and builds its tests; the native leg
# builds the benchmarks too. Named here so that a missing dependency stops the configure with
# its reason rather than leaving a leg without tests.
CHECKED=(-DTARVO_WERROR=ON -DTARVO_BUILD_TESTS=ON)

# The folders' layers: every include points down (scripts/check_layers.sh), before any build.
layers_leg() {
    local log="$OUT/layers.test.log" status=0 start
    echo "== layers: every include points down the layers"
    start=$(date +%s%N)
    "$ROOT/scripts/check_layers.sh" "$ROOT" >"$log" 2>&1 || status=1
    echo "[ $([ "$status" -eq 0 ] && echo "      OK" || echo " FAILED ") ] Layers.Check ($((($(date +%s%N) - start) / 1000000)) ms)" >>"$log"
    count_leg layers "$log" "$status"
    [ "$status" -eq 0 ] || grep -vE '^\[' "$log" | head -40
}
layers_leg
leg native -- -DCMAKE_BUILD_TYPE=RelWithDebInfo "${CHECKED[@]}" -DTARVO_BUILD_BENCH=ON

# The benchmarks of the native tree, a short run so that they cannot rot (scripts/bench.sh makes
# the real measurement): the micro benchmarks once, and the throughput driver's --quick run,
# which checks that every record lands and that a first pass lists the directory once.
bench_leg() {
    local bin="$OUT/native/bin" log="$OUT/bench.test.log" status=0 start
    echo "== bench: a short run of the benchmarks of the native tree"
    {
        start=$(date +%s%N)
        "$bin/tarvo_micro_bench" --benchmark_min_time=0.01 || status=1
        echo "[ $([ "$status" -eq 0 ] && echo "      OK" || echo " FAILED ") ] Bench.Micro ($((($(date +%s%N) - start) / 1000000)) ms)"
        "$bin/tarvo_throughput_bench" --quick || status=1
        "$bin/tarvo_reader_bench" --quick || status=1
    } >"$log" 2>&1
    count_leg bench "$log" "$status"
    if [ "$status" -ne 0 ]; then
        grep -E '\[  FAILED  \]|NOT MET|MISSING' "$log" | head -20
    fi
}
bench_leg
# The deploy files end to end: the systemd pieces in a scratch root, and the rsyslog
# configurations with a node's and a collector's rsyslogd on loopback, fed by logging processes
# of the native tree (tests/deploy).
deploy_leg() {
    local log="$OUT/deploy.test.log" status=0
    echo "== deploy: the systemd pieces in a scratch root; a node's and a collector's rsyslogd"
    "$ROOT/tests/deploy/systemd_test.sh" "$OUT/native/bin" >"$log" 2>&1 || status=1
    if command -v rsyslogd >/dev/null 2>&1 && compgen -G "/usr/lib/*/rsyslog/imrelp.so" >/dev/null; then
        "$ROOT/tests/deploy/rsyslog_test.sh" "$OUT/native/bin" >>"$log" 2>&1 || status=1
    else
        echo "== deploy: the rsyslog cases skipped, rsyslog or rsyslog-relp is not installed (as root: apt-get install rsyslog rsyslog-relp)"
    fi
    count_leg deploy "$log" "$status"
    grep -E '^Deploy\.' "$log"
    if [ "$status" -ne 0 ]; then
        grep -B20 -E '^\[  FAILED  \]' "$log" | head -60
    fi
}
deploy_leg
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
leg asan -- -DCMAKE_BUILD_TYPE=Debug -DTARVO_SANITIZE=address,undefined "${CHECKED[@]}"
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
leg tsan -L concurrency -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVO_SANITIZE=thread "${CHECKED[@]}"

# The libFuzzer targets under ASan and UBSan, a short run each (scripts/fuzz.sh; longer runs by
# hand with its SECONDS argument).
fuzz_leg() {
    local log="$OUT/fuzz.test.log" seconds=${TARVO_FUZZ_SECONDS:-30}
    echo "== fuzz: every libFuzzer target for $seconds s"
    TARVO_OUT="$OUT" TARVO_JOBS="$JOBS" "$ROOT/scripts/fuzz.sh" "$seconds" >"$log" 2>&1
    local status=$?
    count_leg fuzz "$log" "$status"
    grep -E '^fuzz: ' "$log"
    if [ "$status" -ne 0 ]; then
        grep -B20 -E '^\[  FAILED  \]' "$log" | head -60
    fi
}
fuzz_leg

if [ -n "$TARVO_HAVE_WINDOWS" ]; then
    export WINEPREFIX="$OUT/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    # One wineserver for the whole run: each wine start is then cheap.
    "$TARVO_WINESERVER" -p >/dev/null 2>&1 || true
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        "$TARVO_WINE64" cmd /c exit >/dev/null 2>&1 || true
    fi
    leg windows -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" \
        "${CHECKED[@]}"
    "$TARVO_WINESERVER" -k >/dev/null 2>&1 || true
else
    echo "== windows: skipped, the cross compiler or wine is missing (see above)"
fi

# The install tree, and programs of an installation built against it (scripts/check_install.sh).
install_leg() {
    local log="$OUT/install.test.log"
    echo "== install: Release builds installed into fresh prefixes, and their consumers"
    TARVO_OUT="$OUT" TARVO_JOBS="$JOBS" "$ROOT/scripts/check_install.sh" >"$log" 2>&1
    local status=$?
    count_leg install "$log" "$status"
    if [ "$status" -ne 0 ]; then
        grep -B12 -E '^\[  FAILED  \]' "$log" | head -60
    fi
}
install_leg

if [ ${#FAILED_LEGS[@]} -gt 0 ]; then
    echo "failing: ${FAILED_LEGS[*]}"
fi
echo "$PASSED passed, $FAILED failed, $SKIPPED skipped"
[ "$FAILED" -eq 0 ] && [ ${#FAILED_LEGS[@]} -eq 0 ]
