#!/usr/bin/env bash
# The tool's help, its man pages and its bash completion tell the same commands and options.
#   docs_test.sh TOOL MAN-DIR COMPLETION-FILE
# Each command of the tool's overview prints its help to standard output with exit 0; the
# built man pages exist and name every command and every option of every help text; the
# completion, sourced into bash, offers every command and the options of each.
set -u
TOOL=$1
MAN_DIR=$2
COMPLETION=$3
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The options of a help text's option lines: "  -x, --long-name VALUE  what it does".
options_of() {
    sed -nE 's/^ +((-[a-zA-Z]), )?(--?[a-zA-Z][a-zA-Z-]*).*/\2 \3/p' | tr ' ' '\n' | sed '/^$/d' | sort -u
}

# What the completion offers for the words given (the last one being completed).
complete_words() {
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _tarvo_eventlog
             printf "%s\n" "${COMPREPLY[@]}"' completion "$COMPLETION" "$@"
}

overview=$("$TOOL" --help 2>/dev/null) || fail "--help exits $?"
[ -n "$overview" ] || fail "--help prints nothing on standard output"
commands=$(printf '%s\n' "$overview" | sed -nE 's/^(usage:)? +tarvo-eventlog ([a-z]+).*/\2/p' | sort -u)
[ "$(printf '%s\n' "$commands" | wc -l)" -ge 4 ] || fail "the overview names too few commands: $commands"

for page in tarvo-eventlog.1 tarvo_eventlog.3; do
    [ -s "$MAN_DIR/$page" ] || fail "the man page $page was not built"
done
manual=$(sed -e 's/\\-/-/g' -e 's/\\fB//g; s/\\fI//g; s/\\fR//g' "$MAN_DIR/tarvo-eventlog.1" 2>/dev/null)
for function in TarvoEventLog TarvoEventLogV TarvoEventLogTexts TarvoEventLogOpen \
    TarvoEventLogClose TarvoEventLogWin32; do
    grep -q "$function(" "$MAN_DIR/tarvo_eventlog.3" 2>/dev/null || fail "tarvo_eventlog(3) lacks $function"
done

offered=$(complete_words tarvo-eventlog "")
for command in $commands; do
    help=$("$TOOL" "$command" --help 2>/dev/null)
    status=$?
    [ "$status" -eq 0 ] || fail "$command --help exits $status"
    [ -n "$help" ] || fail "$command --help prints nothing on standard output"
    grep -qE "^\*?tarvo-eventlog ${command}\*?( |$)" <<<"$manual" ||
        grep -qE "^\.?\*?${command}\*?( |$)" <<<"$manual" || fail "the man page lacks the command $command"
    grep -qx "$command" <<<"$offered" || fail "the completion does not offer $command"
    completed=$(complete_words tarvo-eventlog "$command" -)
    for option in $(options_of <<<"$help"); do
        grep -qE -- "(^|[^a-zA-Z-])${option}([^a-zA-Z-]|$)" <<<"$manual" ||
            fail "the man page lacks $command $option"
        grep -qx -- "$option" <<<"$completed" || fail "the completion lacks $command $option"
    done
done
# A long option completed from its start, and a command from its first letters.
[ "$(complete_words tarvo-eventlog queue --cr)" = "--create" ] || fail "queue --cr does not complete"
[ "$(complete_words tarvo-eventlog lo)" = "log" ] || fail "lo does not complete to log"

if [ "$failures" -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "help, man pages and completion agree on: $(echo $commands)"
