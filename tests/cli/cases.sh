# What the shell tests share: a scratch directory removed at the end, and one line per case as
# the test command counts them. Sourced with SUITE set (the cases' prefix, as "Layers").
SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
failures=0

# report NAME STATUS START: the case's line (START from date +%s%N), and its failure counted.
report() {
    local ms=$((($(date +%s%N) - $3) / 1000000))
    if [ "$2" -eq 0 ]; then
        echo "[       OK ] $SUITE.$1 ($ms ms)"
    else
        echo "[  FAILED  ] $SUITE.$1 ($ms ms)"
        failures=$((failures + 1))
    fi
}
