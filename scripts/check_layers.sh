#!/usr/bin/env bash
# Keeps the folders' layers: every include points down, never up.
#   check_layers.sh [ROOT]   (ROOT: the tree to check, this repository by default)
#
#   tools/ -> reader/ -> eventlog/ -> logfiles/ -> support/ -> services/ -> os/
#
# A file of a layer includes headers of its own layer and of the layers below it; tests/ and
# bench/ may include anything. Outside os/ and services/ nothing includes a header of a
# backend's own (os/posix/..., services/win32/...), nor the real implementations behind the
# seams (native.h). The core (reader/, eventlog/, logfiles/, support/) includes no operating-system
# header (only the C and C++ standard library's) and never names _WIN32. Each breach is one
# line "FILE: what it does"; the exit status is 1 when there is any, else 0.
set -u
ROOT=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$ROOT" || exit 2

LAYERS=(os services support logfiles eventlog reader tools)
CORE=" reader eventlog logfiles support "
# The C standard library's headers; the C++ library's have no ".h" (checked below).
C_HEADERS=" assert.h complex.h ctype.h errno.h fenv.h float.h inttypes.h iso646.h limits.h"
C_HEADERS+=" locale.h math.h setjmp.h signal.h stdalign.h stdarg.h stdatomic.h stdbool.h"
C_HEADERS+=" stddef.h stdint.h stdio.h stdlib.h stdnoreturn.h string.h tgmath.h threads.h time.h"
C_HEADERS+=" uchar.h wchar.h wctype.h "

rank() {
    local i
    for i in "${!LAYERS[@]}"; do
        if [ "${LAYERS[$i]}" = "$1" ]; then
            echo "$i"
            return
        fi
    done
    echo -1
}

breaches=0
breach() {
    echo "$1: $2"
    breaches=$((breaches + 1))
}

for layer in "${LAYERS[@]}"; do
    [ -d "$layer" ] || continue
    own=$(rank "$layer")
    while IFS= read -r file; do
        # Quoted includes: the folder they name, or the including file's own folder.
        while IFS= read -r line; do
            number=${line%%:*}
            header=$(sed -E 's/^[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$line")
            if [[ "$header" == */* ]]; then
                target=${header%%/*}
            else
                target=$layer
            fi
            where="$file:$number"
            case "$target" in
                tests | bench)
                    breach "$where" "includes \"$header\": $target/ is no layer of the library"
                    continue
                    ;;
            esac
            their=$(rank "$target")
            [ "$their" -ge 0 ] || continue
            if [ "$their" -gt "$own" ]; then
                breach "$where" "includes \"$header\", which points up from $layer/ to $target/"
            fi
            if [ "$layer" != os ] && [ "$layer" != services ]; then
                if [[ "$header" =~ ^(os|services)/(posix|win32)/ ]]; then
                    breach "$where" "includes \"$header\", a header of one backend's own"
                elif [[ "$header" =~ ^(os|services)/native\.h$ ]]; then
                    breach "$where" "includes \"$header\", which only os/ and services/ see"
                fi
            fi
        done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file")
        [[ "$CORE" == *" $layer "* ]] || continue
        # The core: the standard library's headers only, and no branch on the system.
        while IFS= read -r line; do
            number=${line%%:*}
            header=$(sed -E 's/^[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*<([^>]+)>.*/\1/' <<<"$line")
            if [[ "$header" =~ ^[a-z_]+$ ]] || [[ "$C_HEADERS" == *" $header "* ]]; then
                continue
            fi
            breach "$file:$number" "includes <$header>, an operating-system header, in the core"
        done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<' "$file")
        while IFS= read -r line; do
            breach "$file:${line%%:*}" "names _WIN32 in the core"
        done < <(grep -nwE '_WIN32' "$file")
    done < <(find "$layer" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cc' -o -name '*.c' \) | sort)
done

if [ "$breaches" -ne 0 ]; then
    echo "check_layers: $breaches breaches of the layers"
    exit 1
fi
echo "check_layers: every include points down the layers"
