#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them: the Google Benchmark program for the parts of
# a record's way without I/O, then the throughput driver (1, 4 and 8 processes; alarm
# directories of 0, 1,000 and 10,000 files; the floors (a) to (e) in the same run). Takes
# a few minutes. Then the reader's driver (show over a day's file of 100 MB beside cat and grep,
# and the follow delay: out/bench/reader.md). The driver's table and goals land in
# out/bench/throughput.md, everything it
# printed in out/bench/*.log. Arguments go to the throughput driver, for example --records 2000.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${TARVO_OUT:-$ROOT/out}/bench
BUILD=${TARVO_BENCH_BUILD:-$ROOT/out/bench-build}
JOBS=${TARVO_JOBS:-$(nproc 2>/dev/null || echo 2)}
mkdir -p "$OUT"

# shellcheck source=scripts/packages.sh
. "$ROOT/scripts/packages.sh"
tarvo_install_packages

echo "== configure and build (Release) in $BUILD"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_BUILD_TESTS=OFF -DTARVO_BUILD_BENCH=ON \
    >"$OUT/configure.log" 2>&1 || { tail -40 "$OUT/configure.log"; exit 1; }
cmake --build "$BUILD" -j "$JOBS" --target tarvo_micro_bench tarvo_throughput_bench tarvo_reader_bench tarvo_seal_bench \
    >"$OUT/build.log" 2>&1 || { grep -E 'error|Error' "$OUT/build.log" | head -40; exit 1; }

echo "== machine: $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg), kernel $(uname -r)"
echo "== micro benchmarks"
"$BUILD/bin/tarvo_micro_bench" --benchmark_min_time=0.2 2>&1 | tee "$OUT/micro.log"
echo "== seals: verification beside reading and hashing the same day file"
"$BUILD/bin/tarvo_seal_bench" --benchmark_min_time=1 2>&1 | tee "$OUT/seal.log"
echo "== reading back"
"$BUILD/bin/tarvo_reader_bench" --markdown "$OUT/reader.md" 2>&1 | tee "$OUT/reader.log"
reader=${PIPESTATUS[0]}
echo "== throughput"
"$BUILD/bin/tarvo_throughput_bench" --markdown "$OUT/throughput.md" "$@" 2>&1 |
    tee "$OUT/throughput.log"
throughput=${PIPESTATUS[0]}
[ "$reader" -eq 0 ] && [ "$throughput" -eq 0 ]
