#!/bin/sh
# Hands each end of a day file of TARVO_ALMPATH that stops without a line end (as
# `tarvo-eventlog tails` prints them: "FILE OFFSET BYTES") to the node's rsyslogd, through the
# socket in its work directory (deploy/rsyslog/node.conf, ruleset tarvo-tails): the file's
# name as the message id, the offset as the process id, the bytes as the message.
# Settings from the environment (node.env): TARVO_ALMPATH, TARVO_RSYSLOG_WORKDIR, TARVO_MAX_LINE;
# TARVO_EVENTLOG_TOOL the tool (default tarvo-eventlog on the PATH), TARVO_TAILS_SETTLE the
# seconds a file stands unchanged first (10).
set -u
tool=${TARVO_EVENTLOG_TOOL:-tarvo-eventlog}
status=0
"$tool" tails --dir "$TARVO_ALMPATH" --settle "${TARVO_TAILS_SETTLE:-10}" \
    --max-line "${TARVO_MAX_LINE:-65536}" >"$TARVO_RSYSLOG_WORKDIR/tails.list" || status=1
while IFS= read -r line; do
    file=${line%% *}
    rest=${line#* }
    offset=${rest%% *}
    bytes=${rest#* }
    logger -u "$TARVO_RSYSLOG_WORKDIR/tails.sock" --socket-errors=on --rfc5424 -t tarvo-tail \
        --msgid "$file" --id="$offset" --size "${TARVO_MAX_LINE:-65536}" -- "$bytes" || status=1
done <"$TARVO_RSYSLOG_WORKDIR/tails.list"
exit $status
