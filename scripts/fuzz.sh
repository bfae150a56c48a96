#!/usr/bin/env bash
# Runs the libFuzzer targets of tests/fuzz, each for a set time, and fails on a crash, a hang,
# a leak or any sanitizer report.
#
#     scripts/fuzz.sh [SECONDS] [TARGET...]
#
# SECONDS is the time of each target (default: TARVO_FUZZ_SECONDS, else 60); TARGETs are names
# of tests/fuzz/<name>.cc (default: all). The targets are built with clang++ in
# $TARVO_OUT/fuzz (TARVO_OUT default out/, or TARVO_FUZZ_BUILD for another tree) with
# -DTARVO_FUZZ=ON: the fuzzer's coverage, ASan and UBSan. Each target starts from a copy of its
# seed corpus tests/fuzz/<name>/ (the committed corpus is never changed) and runs with
# -timeout=10: an input that takes longer counts as a hang. Up to TARVO_JOBS targets run at
# once. An input that failed lands in $TARVO_OUT/fuzz-artifacts/; put it into the target's
# seed corpus as a regression case once the fault is fixed.
#
# Prints one line per target as GoogleTest does, which the test command counts:
#   [       OK ] Fuzz.<name> (N ms)     or     [  FAILED  ] Fuzz.<name> (N ms)
# and after each the line "fuzz: <name> ran S s, E executions, corpus C inputs". Exits
# non-zero when a target failed.
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${TARVO_OUT:-$ROOT/out}
JOBS=${TARVO_JOBS:-$(nproc 2>/dev/null || echo 2)}
SECONDS_EACH=${TARVO_FUZZ_SECONDS:-60}
if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then
    SECONDS_EACH=$1
    shift
fi
BUILD=${TARVO_FUZZ_BUILD:-$OUT/fuzz}
WORK="$OUT/fuzz-work"
ARTIFACTS="$OUT/fuzz-artifacts"
mkdir -p "$OUT" "$ARTIFACTS"

if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz: clang++ is missing (Debian: apt-get install clang libclang-rt-14-dev)"
    echo "[  FAILED  ] Fuzz.Build (0 ms)"
    exit 1
fi
echo "== fuzz: configure and build in $BUILD"
if ! cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTARVO_FUZZ=ON -DTARVO_BUILD_BENCH=OFF -DTARVO_WERROR=ON \
    >"$OUT/fuzz.configure.log" 2>&1; then
    tail -40 "$OUT/fuzz.configure.log"
    echo "[  FAILED  ] Fuzz.Build (0 ms)"
    exit 1
fi
if ! cmake --build "$BUILD" -j "$JOBS" >"$OUT/fuzz.build.log" 2>&1; then
    grep -E 'error|Error' "$OUT/fuzz.build.log" | head -40
    echo "[  FAILED  ] Fuzz.Build (0 ms)"
    exit 1
fi

TARGETS=("$@")
if [ ${#TARGETS[@]} -eq 0 ]; then
    for source in "$ROOT"/tests/fuzz/*.cc; do
        TARGETS+=("$(basename "$source" .cc)")
    done
fi

# The sanitizers stop at their first report; leaks are looked for after every input.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# run_target NAME: one target; its result and figures go to WORK/NAME.result.
run_target() {
    local name=$1
    local corpus="$WORK/$name" log="$WORK/$name.log" seeds="$ROOT/tests/fuzz/$name"
    rm -rf "$corpus"
    mkdir -p "$corpus"
    [ -d "$seeds" ] && cp "$seeds"/* "$corpus"/ 2>/dev/null
    local start end status
    start=$(date +%s%N)
    "$BUILD/bin/fuzz_$name" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$ARTIFACTS/$name-" "$corpus" >"$log" 2>&1
    status=$?
    end=$(date +%s%N)
    local ms=$(((end - start) / 1000000))
    local executions inputs
    executions=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$log" | grep -oE '[0-9]+$')
    inputs=$(find "$corpus" -type f | wc -l)
    if [ "$status" -eq 0 ] && grep -qE 'runtime error|ERROR: (Address|Leak|UndefinedBehavior)Sanitizer|ERROR: libFuzzer' "$log"; then
        status=1
    fi
    echo "$status $ms ${executions:-0} $inputs" >"$WORK/$name.result"
}

rm -rf "$WORK"
mkdir -p "$WORK"
echo "== fuzz: ${#TARGETS[@]} targets, $SECONDS_EACH s each, up to $JOBS at once"
running=0
for name in "${TARGETS[@]}"; do
    if [ ! -x "$BUILD/bin/fuzz_$name" ]; then
        echo "1 0 0 0" >"$WORK/$name.result"
        echo "fuzz: no target fuzz_$name" >"$WORK/$name.log"
        continue
    fi
    run_target "$name" &
    running=$((running + 1))
    if [ "$running" -ge "$JOBS" ]; then
        wait -n
        running=$((running - 1))
    fi
done
wait

FAILED=0
for name in "${TARGETS[@]}"; do
    read -r status ms executions inputs <"$WORK/$name.result"
    if [ "$status" -eq 0 ]; then
        echo "[       OK ] Fuzz.$name ($ms ms)"
    else
        FAILED=$((FAILED + 1))
        grep -E -A12 'FUZZ CHECK|ERROR:|runtime error|SUMMARY|Test unit written' "$WORK/$name.log" |
            head -40
        echo "[  FAILED  ] Fuzz.$name ($ms ms)"
    fi
    echo "fuzz: $name ran $((ms / 1000)) s, $executions executions, corpus $inputs inputs" \
        "(scripts/fuzz.sh $SECONDS_EACH $name)"
done
[ "$FAILED" -eq 0 ]
