# bash completion for tarvo-eventlog: its commands, and the options of each command.

_tarvo_eventlog() {
    local cur prev command options
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=""
    [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()

    if [ "$COMP_CWORD" -le 1 ]; then
        COMPREPLY=($(compgen -W "log error info queue show report receive tails seal verify --help --version" -- "$cur"))
        return 0
    fi
    command=${COMP_WORDS[1]}

    # The value of an option: nothing to offer but what the option takes. (show's -n may go
    # without its count: a FILE may follow it.)
    case "$command:$prev" in
        log:--event | log:-k | log:--kind | log:--data | log:-t | log:--tag | \
            queue:-c | queue:--count | queue:-t | queue:--timeout | queue:-n | queue:--name | \
            show:-S | show:--since | show:-U | show:--until | show:--module | show:--node | \
            show:-g | show:--grep | show:--after-cursor | \
            show:--date-format | show:--code-page | show:--fields | receive:-l | receive:--log | \
            seal:-i | seal:--interval | verify:-k | verify:--key | \
            report:-S | report:--since | report:-U | report:--until | report:--module | \
            report:--node | report:-g | report:--grep | report:--after-cursor | \
            report:--date-format | report:--code-page | report:--alarm-module | report:--alarm-node | \
            report:--flood-begin | report:--flood-end | report:--rows | report:--fleeting | \
            show:--priority | report:--priority)
            return 0
            ;;
        show:--class | report:--class)
            COMPREPLY=($(compgen -W "alarm event operator-action system unclassified" -- "$cur"))
            return 0
            ;;
        show:--kind | report:--kind)
            COMPREPLY=($(compgen -W "record open unparsed gap" -- "$cur"))
            return 0
            ;;
        show:-o | show:--output)
            COMPREPLY=($(compgen -W "text short-iso short-full cat raw json json-pretty" -- "$cur"))
            return 0
            ;;
        report:-o | report:--output)
            COMPREPLY=($(compgen -W "html json" -- "$cur"))
            return 0
            ;;
        verify:-o | verify:--output)
            COMPREPLY=($(compgen -W "text json" -- "$cur"))
            return 0
            ;;
        show:--cursor-file | report:--html | show:--alarms | report:--alarms | seal:-f | seal:--state | log:-f | log:--file | receive:-s | receive:--seal)
            COMPREPLY=($(compgen -f -- "$cur"))
            return 0
            ;;
        show:--dir | report:--dir | receive:-b | receive:--base | tails:-d | tails:--dir)
            COMPREPLY=($(compgen -d -- "$cur"))
            return 0
            ;;
    esac

    case "$command" in
        log) options="--event -k --kind --data -t --tag -i --id -f --file --session -h --help --" ;;
        error | info) options="-h --help" ;;
        queue) options="-c --count -t --timeout -n --name --create -h --help" ;;
        show)
            options="-S --since -U --until --module --node -g --grep --case-sensitive
                --case-sensitive=yes --case-sensitive=no --kind -n --lines -r --reverse --after-cursor --dir --date-format --code-page -o --output --fields --utc
                -f --follow --no-pager --alarms --class --priority -h --help
                --cursor-file --show-cursor"
            ;;
        report)
            options="-S --since -U --until --module --node -g --grep --case-sensitive
                --case-sensitive=yes --case-sensitive=no --kind --after-cursor
                --dir --date-format --code-page --alarm-module --alarm-node --flood-begin --flood-end
                --html -o --output --rows --alarms --class --priority --fleeting -h --help"
            ;;
        receive) options="-b --base -l --log -w --window -m --max-line -H --hole-report -s --seal
                -h --help" ;;
        tails) options="-d --dir -s --settle -m --max-line -h --help" ;;
        seal) options="-s --setup -i --interval -f --state -h --help" ;;
        verify) options="-k --key -o --output -h --help" ;;
        *) return 0 ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    elif [ "$command" = show ] || [ "$command" = report ]; then
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
    return 0
}

complete -F _tarvo_eventlog tarvo-eventlog
