#!/usr/bin/env bash
# show's output formats side by side in one run, over one day's file of N MB (default 100) in
# which every record has a second of its own (the most timestamps to format): each format of a
# tool as a ratio to the text and JSON output of a reference build of the tool (an older tree's,
# or the same one), the fastest of three runs each, in the zone Europe/Helsinki.
#   bench/show_formats.sh REFERENCE-TOOL TOOL [MB]
set -eu
REFERENCE=$1
TOOL=$2
MEGABYTES=${3:-100}
SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
FILE="$SCRATCH/270102.EVT"
awk -v limit=$((MEGABYTES * 1048576)) 'BEGIN {
    size = 0
    for (i = 0; size < limit; ++i) {
        texts = "Pump " (i % 50) " started"
        if (i % 2) texts = texts "\r\nOperator request"
        if (i % 3 == 0) texts = texts "\r\nValve 7 open"
        line = sprintf("02.01.27 %02d:%02d:%02d [PUMPCTL.EXE] %s\r\n\r\n", int(i / 3600) % 24,
                       int(i / 60) % 60, i % 60, texts)
        printf "%s", line
        size += length(line)
    }
}' >"$FILE"
export TZ=Europe/Helsinki
FORMAT="--date-format=%d.%m.%y %H:%M:%S"
fastest() {
    local best="" start end took
    for _ in 1 2 3; do
        start=$(date +%s%N)
        "$@" >/dev/null
        end=$(date +%s%N)
        took=$(((end - start) / 1000000))
        if [ -z "$best" ] || [ "$took" -lt "$best" ]; then best=$took; fi
    done
    echo "$best"
}
text=$(fastest "$REFERENCE" show "$FORMAT" "$FILE")
json=$(fastest "$REFERENCE" show "$FORMAT" -o json "$FILE")
echo "| format | x reference text | x reference json |"
echo "|---|---|---|"
for output in text short-iso short-full cat json json-pretty; do
    took=$(fastest "$TOOL" show "$FORMAT" -o "$output" "$FILE")
    awk -v o="$output" -v t="$took" -v a="$text" -v b="$json" \
        'BEGIN { printf "| `-o %s` | %.2f | %.2f |\n", o, t / a, t / b }'
done
