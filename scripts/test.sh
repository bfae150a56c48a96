#!/usr/bin/env bash
# The one test command: installs what the build needs (on Debian, as root), then builds and
# runs every leg in turn:
#   layers   every include points down the folders' layers (scripts/check_layers.sh)
#   clang    the library and the tool built with clang++ -Wthread-safety -Werror: every access to
#            data that a lock guards holds the lock
#   native   the tests of a RelWithDebInfo tree, which builds the benchmarks too
#   bench    a short run of that tree's benchmarks, so that they cannot rot (scripts/bench.sh
#            makes the real measurement)
#   deploy   the systemd pieces in a scratch root, and the rsyslog configurations end to end
#            where rsyslog is installed (tests/deploy)
#   asan     the tests under ASan and UBSan
#   tsan     the concurrency tests (ctest -L concurrency) under TSan
#   fuzz     each libFuzzer target briefly (scripts/fuzz.sh; TARVO_FUZZ_SECONDS)
#   windows  the tests of the mingw-w64 build under wine, where both are installed, with a short
#            run of its throughput driver (ctest bench_throughput_quick)
#   install  Release builds installed into fresh prefixes, with programs built against them
#            (scripts/check_install.sh)
#   package  the Debian packages built with dpkg-buildpackage, lintian --pedantic over them, and
#            what they hold unpacked into a scratch root: consumers of the -dev package, the
#            install's group, directories and units, the lnav format (scripts/check_package.sh)
# The legs that ctest runs are counted from GoogleTest's XML report of each test program and
# from ctest's JUnit report, and fail with ctest's exit status; the other legs from the case
# lines that their scripts print. Each leg says "== LEG: N passed, N failed, N skipped" with its
# log in $TARVO_OUT (default out/); a failing leg shows its failures. Ends with the failing
# legs, if any, and one line "N passed, N failed, N skipped", and exits non-zero when anything
# failed. TARVO_JOBS sets the build's parallel jobs.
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

# Adds one leg's counts to the totals and says them: leg, passed, failed, skipped, the leg's
# exit status, its log. A leg that failed without a failed case of its own counts one failure.
add_leg_counts() {
    local leg=$1 ok=$2 failed=$3 skipped=$4 status=$5 log=$6
    if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
        failed=1
    fi
    PASSED=$((PASSED + ok))
    FAILED=$((FAILED + failed))
    SKIPPED=$((SKIPPED + skipped))
    [ "$status" -ne 0 ] && FAILED_LEGS+=("$leg")
    echo "== $leg: $ok passed, $failed failed, $skipped skipped (log: $log)"
}

# Counts the test cases of a leg that a script of this project runs, from the lines in
# GoogleTest's form that the script prints of each case.
count_leg() {
    local leg=$1 log=$2 status=$3
    local ok failed skipped
    ok=$(grep -cE '\[       OK \] .* \([0-9]+ ms\)' "$log")
    failed=$(grep -E '\[  FAILED  \] .* \([0-9]+ ms\)' "$log" | sort -u | wc -l)
    skipped=$(grep -cE '\[  SKIPPED \] .* \([0-9]+ ms\)' "$log")
    add_leg_counts "$leg" "$ok" "$failed" "$skipped" "$status" "$log"
}

# Counts the test cases of a leg that ctest ran, from the reports in the directory given:
# GoogleTest's XML report of each test program (gtest/PROGRAM.xml) and ctest's JUnit report
# (ctest.xml). A ctest test without cases of its own (a script) counts as one case; so does a
# failed test none of whose cases failed (a crash, a sanitizer's report at the exit, a program
# that did not start, a timeout). Prints "passed failed skipped".
ctest_counts() {
    python3 - "$1" <<'PY'
import os
import sys
import xml.etree.ElementTree as ET

results = sys.argv[1]


def root_of(path):
    try:
        return ET.parse(path).getroot()
    except (OSError, ET.ParseError):
        return None  # never written, or cut short


programs = {}  # program: [passed, failed, skipped]
reports = os.path.join(results, "gtest")
for name in sorted(os.listdir(reports)):
    root = root_of(os.path.join(reports, name)) if name.endswith(".xml") else None
    if root is None:
        continue
    counts = [0, 0, 0]
    for case in root.iter("testcase"):
        if case.find("failure") is not None:
            counts[1] += 1
        elif case.get("result") == "skipped" or case.find("skipped") is not None:
            counts[2] += 1
        elif case.get("status") == "run":
            counts[0] += 1
    programs[name[: -len(".xml")]] = counts

totals = [0, 0, 0]
ctest = root_of(os.path.join(results, "ctest.xml"))
for test in [] if ctest is None else ctest.iter("testcase"):
    counts = programs.pop(test.get("name"), [0, 0, 0])
    status = test.get("status")
    if status == "run" and counts == [0, 0, 0]:
        counts[0] = 1
    elif status not in ("run", "disabled") and counts[1] == 0:
        counts[1] = 1
    totals = [a + b for a, b in zip(totals, counts)]
for counts in programs.values():  # a report of a program that no ctest test names
    totals = [a + b for a, b in zip(totals, counts)]
print(*totals)
PY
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

# run_leg NAME [CTEST-ARGS...] : run the tests of a built tree. Each test program writes its
# GoogleTest XML report into $OUT/NAME.results/gtest, ctest its JUnit report beside it; the
# leg's status is ctest's exit status. RESULTS_DRIVE goes before the reports' path for programs
# that take a path without a drive letter for a relative one (Windows programs under wine).
run_leg() {
    local name=$1
    shift
    local dir="$OUT/$name" log="$OUT/$name.test.log" results="$OUT/$name.results"
    rm -rf "$results"
    mkdir -p "$results/gtest"
    (cd "$dir" && GTEST_OUTPUT="xml:${RESULTS_DRIVE:-}$results/gtest/" ctest -V --timeout 1200 \
        --output-junit "$results/ctest.xml" "$@") >"$log" 2>&1
    local status=$?
    local ok failed skipped
    read -r ok failed skipped < <(ctest_counts "$results")
    add_leg_counts "$name" "${ok:-0}" "${failed:-0}" "${skipped:-0}" "$status" "$log"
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

# clang's thread-safety analysis: the library and the tool (not the tests) built with clang++
# and -Wthread-safety -Werror, one case.
clang_leg() {
    local log="$OUT/clang.test.log" status=0 start dir="$OUT/clang"
    echo "== clang: the library and the tool under clang's thread-safety analysis"
    start=$(date +%s%N)
    {
        cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
            -DCMAKE_BUILD_TYPE=Debug -DTARVO_WERROR=ON -DTARVO_THREAD_SAFETY=ON \
            -DTARVO_BUILD_TESTS=OFF -DTARVO_BUILD_BENCH=OFF &&
            cmake --build "$dir" -j "$JOBS" --target tarvo_eventlog tarvo-eventlog
    } >"$log" 2>&1 || status=1
    echo "[ $([ "$status" -eq 0 ] && echo "      OK" || echo " FAILED ") ] Clang.ThreadSafety ($((($(date +%s%N) - start) / 1000000)) ms)" >>"$log"
    count_leg clang "$log" "$status"
    [ "$status" -eq 0 ] || grep -E 'error' "$log" | head -40
}
clang_leg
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
        local seal=0
        start=$(date +%s%N)
        TARVO_SEAL_BENCH_MB=16 "$bin/tarvo_seal_bench" --benchmark_min_time=0.01 || seal=1
        echo "[ $([ "$seal" -eq 0 ] && echo "      OK" || echo " FAILED ") ] Bench.Seal ($((($(date +%s%N) - start) / 1000000)) ms)"
        [ "$seal" -eq 0 ] || status=1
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
    # A first program makes the prefix where there is none, and starts wine's own services
    # (services.exe, winedevice.exe) with their output here, so that they never hold a test's
    # output pipe open after the test has ended (ctest would wait for them until its timeout).
    "$TARVO_WINE64" cmd /c exit >/dev/null 2>&1 || true
    # Wine's drive Z: is the root of this file system.
    RESULTS_DRIVE=Z: leg windows -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" \
        "${CHECKED[@]}" -DTARVO_BUILD_BENCH=ON
    "$TARVO_WINESERVER" -k >/dev/null 2>&1 || true
else
    echo "== windows: skipped, the cross compiler or wine is missing (see above)"
fi

# script_leg NAME SCRIPT DESCRIPTION: a leg that a check script of scripts/ runs, which prints
# its checks' lines as GoogleTest does; a failing leg shows each failure with its reason.
script_leg() {
    local name=$1 script=$2 log="$OUT/$1.test.log"
    echo "== $name: $3"
    TARVO_OUT="$OUT" TARVO_JOBS="$JOBS" "$ROOT/scripts/$script" >"$log" 2>&1
    local status=$?
    count_leg "$name" "$log" "$status"
    if [ "$status" -ne 0 ]; then
        grep -B12 -E '^\[  FAILED  \]' "$log" | head -60
    fi
}
# The install tree, and programs of an installation built against it.
script_leg install check_install.sh "Release builds installed into fresh prefixes, and their consumers"
# The Debian packages, as a Debian developer checks them.
script_leg package check_package.sh "the Debian packages built, linted, unpacked and checked"

if [ ${#FAILED_LEGS[@]} -gt 0 ]; then
    echo "failing: ${FAILED_LEGS[*]}"
fi
echo "$PASSED passed, $FAILED failed, $SKIPPED skipped"
[ "$FAILED" -eq 0 ] && [ ${#FAILED_LEGS[@]} -eq 0 ]
