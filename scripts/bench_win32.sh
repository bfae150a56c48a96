#!/usr/bin/env bash
# The throughput driver on both backends, one right after the other with the same arguments:
# the native Release build (out/bench-build), then the mingw-w64 Release build under wine
# (out/bench-win32, its own wine prefix out/bench-wineprefix). The builds run under nice; the
# measured runs do not. The tables land in out/bench/throughput-native.md and
# out/bench/throughput-win32.md, everything the drivers printed in out/bench/*-win32.log, and the
# machine's load average (uptime) is printed before the first run and after the last. Then the
# requests to wine's server per usual record are counted, the library's against (b)'s
# (out/bench/requests-win32.md; TARVO_TRACE_RECORDS records, default 100).
#   scripts/bench_win32.sh --repeats 5 --records 500 --processes 1,8 --files 0,10000
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${TARVO_OUT:-$ROOT/out}/bench
NATIVE=${TARVO_BENCH_BUILD:-$ROOT/out/bench-build}
WIN=${TARVO_BENCH_WIN32_BUILD:-$ROOT/out/bench-win32}
JOBS=${TARVO_JOBS:-$(nproc 2>/dev/null || echo 2)}
mkdir -p "$OUT"

# shellcheck source=scripts/packages.sh
. "$ROOT/scripts/packages.sh"
tarvo_install_packages
if [ -z "$TARVO_HAVE_WINDOWS" ]; then
    echo "the cross compiler or wine is missing (see above)"
    exit 1
fi

echo "== configure and build (Release) in $NATIVE and $WIN"
for tree in "$NATIVE" "$WIN"; do
    toolchain=()
    [ "$tree" = "$WIN" ] && toolchain=(-DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake")
    nice -n 10 cmake -S "$ROOT" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_BUILD_TESTS=OFF \
        -DTARVO_BUILD_BENCH=ON "${toolchain[@]}" >"$OUT/configure-win32.log" 2>&1 ||
        { tail -40 "$OUT/configure-win32.log"; exit 1; }
    nice -n 10 cmake --build "$tree" -j "$JOBS" --target tarvo_throughput_bench >"$OUT/build-win32.log" 2>&1 ||
        { grep -E 'error|Error' "$OUT/build-win32.log" | head -40; exit 1; }
done

export WINEPREFIX=${WINEPREFIX:-$ROOT/out/bench-wineprefix} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# One wineserver for the whole run, the prefix made before the clock of any run starts.
"$TARVO_WINESERVER" -p >/dev/null 2>&1 || true
"$TARVO_WINE64" cmd /c exit >/dev/null 2>&1 </dev/null || true

echo "== machine: $(nproc) CPUs, kernel $(uname -r); at the start: $(uptime)"
echo "== throughput, native"
"$NATIVE/bin/tarvo_throughput_bench" --markdown "$OUT/throughput-native.md" "$@" 2>&1 |
    tee "$OUT/throughput-native-win32.log"
native=${PIPESTATUS[0]}
echo "== throughput, Win32 under wine"
"$TARVO_WINE64" "$WIN/bin/tarvo_throughput_bench.exe" --markdown "Z:$OUT/throughput-win32.md" "$@" \
    </dev/null 2>&1 | tee "$OUT/throughput-win32.log"
win32=${PIPESTATUS[0]}
echo "== at the end: $(uptime)"
"$TARVO_WINESERVER" -k >/dev/null 2>&1 || true

# The requests to wine's server per usual record, the library's against (b)'s: the driver's
# --requests run under a server of its own prefix started with WINEDEBUG=+server, which traces
# every request of every process (the devices' too); the requests between the driver's marks
# are counted, divided by the records.
TRACE_RECORDS=${TARVO_TRACE_RECORDS:-100}
echo "== wineserver requests per usual record ($TRACE_RECORDS records, 0 and 10,000 files)"
export WINEPREFIX=$ROOT/out/bench-traceprefix
WINEDEBUG=-all "$TARVO_WINE64" cmd /c exit >/dev/null 2>&1 </dev/null || true
"$TARVO_WINESERVER" -w >/dev/null 2>&1 || true
requests=0
WINEDEBUG=+server "$TARVO_WINE64" "$WIN/bin/tarvo_throughput_bench.exe" --requests \
    --records "$TRACE_RECORDS" --files 0,10000 </dev/null >"$OUT/requests-win32.log" \
    2>"$OUT/requests-win32.trace" || requests=$?
"$TARVO_WINESERVER" -w >/dev/null 2>&1 || true
python3 - "$OUT/requests-win32.trace" "$TRACE_RECORDS" <<'PY' | tee "$OUT/requests-win32.md"
import re
import sys

request = re.compile(r"^[0-9a-f]{4}: [a-z_]+\( ")
mark = re.compile(r'open_event\( .*name=L"TarvoBenchMark\.([a-z]+)\.(\d+)"')
records = int(sys.argv[2])
counts = {}
current = None
with open(sys.argv[1], errors="replace") as trace:
    for line in trace:
        found = mark.search(line)
        if found:
            current = (found.group(1), int(found.group(2)))
            counts[current] = 0
        elif current is not None and request.match(line):
            counts[current] += 1
print("| Alarm files | library: requests per record | (b): requests per record | ratio |")
print("|---:|---:|---:|---:|")
for files in sorted({files for _, files in counts}):
    library = counts.get(("library", files), 0) / records
    floor = counts.get(("floor", files), 0) / records
    ratio = library / floor if floor else float("nan")
    print(f"| {files:,} | {library:.2f} | {floor:.2f} | {ratio:.2f} |")
PY
rm -f "$OUT/requests-win32.trace"
echo "== native driver exit status $native, Win32 driver exit status $win32 (the goals are Linux's), requests run $requests"
