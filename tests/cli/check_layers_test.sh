#!/usr/bin/env bash
# scripts/check_layers.sh passes on this tree, and fails on a scratch copy of a few of its files
# with one breach planted, naming the file and what it includes.
#   check_layers_test.sh ROOT
set -u
ROOT=$1
CHECK="$ROOT/scripts/check_layers.sh"
SUITE=Layers
# shellcheck source=tests/cli/cases.sh
. "$(dirname "$0")/cases.sh"

start=$(date +%s%N)
output=$("$CHECK" "$ROOT" 2>&1)
status=$?
[ "$status" -eq 0 ] || printf 'the tree itself fails:\n%s\n' "$output"
report Tree "$status" "$start"

# A few files of every layer, as they are.
copy_tree() {
    rm -rf "$SCRATCH/tree"
    local file
    for file in os/os.h os/posix/loader.cc services/services.h services/text_catalog.cc \
        support/path.h support/mbtext.cc logfiles/daily_file.cc eventlog/logger_state.h \
        reader/entries.h tools/show.h; do
        mkdir -p "$SCRATCH/tree/$(dirname "$file")"
        cp "$ROOT/$file" "$SCRATCH/tree/$file"
    done
}

# Each case: the file, the line planted at its top, and what the report must name.
CASES=(
    'logfiles/daily_file.cc|#include "eventlog/logger_state.h"|includes "eventlog/logger_state.h", which points up'
    'os/posix/loader.cc|#include "eventlog/logger_state.h"|includes "eventlog/logger_state.h", which points up'
    'os/os.h|#include "services/services.h"|includes "services/services.h", which points up'
    'services/text_catalog.cc|#include "support/mbtext.h"|includes "support/mbtext.h", which points up'
    'support/mbtext.cc|#include "reader/entries.h"|includes "reader/entries.h", which points up'
    'reader/entries.h|#include "tools/show.h"|includes "tools/show.h", which points up'
    'reader/entries.h|#include <getopt.h>|includes <getopt.h>, an operating-system header'
    'eventlog/logger_state.h|#include "os/posix/local_zone.h"|a header of one backend'
    'support/path.h|#include "services/native.h"|which only os/ and services/ see'
    'support/path.h|#include <unistd.h>|includes <unistd.h>, an operating-system header'
    'eventlog/logger_state.h|#ifdef _WIN32|names _WIN32 in the core'
)
for entry in "${CASES[@]}"; do
    IFS='|' read -r file planted expected <<<"$entry"
    start=$(date +%s%N)
    copy_tree
    status=0
    # The untouched copy passes; with the line planted it fails and names the file and line 1.
    "$CHECK" "$SCRATCH/tree" >/dev/null 2>&1 || { echo "the scratch copy fails unplanted"; status=1; }
    { echo "$planted"; cat "$ROOT/$file"; } >"$SCRATCH/tree/$file"
    output=$("$CHECK" "$SCRATCH/tree" 2>&1)
    if [ $? -ne 1 ]; then
        echo "$file with '$planted': the check did not fail with 1"
        status=1
    fi
    if ! grep -qF -- "$file:1: " <<<"$output" || ! grep -qF -- "$expected" <<<"$output"; then
        printf '%s with %s: expected "%s:1: ...%s...", seen:\n%s\n' "$file" "$planted" "$file" \
            "$expected" "$output"
        status=1
    fi
    name=$(sed -E 's/[^A-Za-z0-9]+/_/g' <<<"${file}_${planted}")
    report "Planted.$name" "$status" "$start"
done

[ "$failures" -eq 0 ]
