#!/usr/bin/env bash
# Checks the Debian packages as a Debian developer would before sponsoring them: builds them from
# a copy of the tree with `dpkg-buildpackage -us -uc -b` (and the source package with -S), runs
# lintian --pedantic over them
# (no error and no warning; the infos are printed), and, never installing anything on this
# machine, unpacks them with dpkg-deb -x into a scratch root and checks:
#   - the split: each package holds exactly its files (the shared library alone; the headers,
#     the .so link, the pkg-config file, the CMake package and man 3; the tool with man 1, the
#     completion, the units, the sysusers, tmpfiles and sysctl entries, the site file, the lnav
#     format and the deploy files), with a -dbgsym package beside the library and the tool;
#   - the library: its SONAME, the symbols file with the versioned operations, the ldconfig
#     trigger and no maintainer script of its own; stripped binaries built with the hardening
#     flags (PIE, full RELRO, bind now), the tool linked to libtarvo_eventlog.so.1, compressed
#     man pages, /etc/tarvo/site.conf a conffile;
#   - a C program and a C++17 program built against the unpacked -dev package and run;
#   - the install in the scratch root: systemd-sysusers makes the group "tarvo", systemd-tmpfiles
#     the alarm directory and the lock file, systemd-analyze verifies the units, the tool reads
#     the site file and logs into the alarm directory, the maintainer scripts make the group and
#     the directories, apply the sysctl entry and neither enable nor start a unit;
#   - the lnav format, installed where lnav reads system formats: lnav headless over a planted day
#     file gives every record as one message with its time, node, module and texts, and each
#     banner tagged #open and marked by the format's script.
# Prints one line per check as GoogleTest does, which the test command counts; exits non-zero
# when a check failed.
#
#     scripts/check_package.sh        (TARVO_OUT: where to work, default out/)
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SUITE=Package
# shellcheck source=scripts/check_cases.sh
. "$ROOT/scripts/check_cases.sh"
VERSION=$(dpkg-parsechangelog -l "$ROOT/debian/changelog" -S Version)
UPSTREAM=${VERSION%-*}
ARCH=$(dpkg-architecture -qDEB_HOST_ARCH)
TRIPLET=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
SRC="$WORK/src/tarvo-eventlog-$UPSTREAM"
DEBS="$WORK/src"
ROOTFS="$WORK/root"
MARKER="package-check-$$-$RANDOM"


deb_of() { echo "$DEBS/${1}_${VERSION}_$ARCH.${2:-deb}"; }

# The tree as git knows it (with what is not committed yet), built where its outputs cannot land
# beside the clone.
build_packages() {
    mkdir -p "$SRC"
    (cd "$ROOT" && git ls-files -z --cached --others --exclude-standard |
        xargs -0 tar -cf - --ignore-failed-read) | tar -xf - -C "$SRC" || return 1
    # The source package too, from the tree without debian/ as its upstream tarball, so that
    # lintian sees the source as a sponsor does.
    tar -cJf "$DEBS/tarvo-eventlog_$UPSTREAM.orig.tar.xz" -C "$WORK/src" --exclude="tarvo-eventlog-$UPSTREAM/debian" \
        "tarvo-eventlog-$UPSTREAM" || return 1
    (cd "$SRC" && dpkg-buildpackage -us -uc -S -d) >"$WORK/dpkg-source.log" 2>&1 ||
        { tail -20 "$WORK/dpkg-source.log"; return 1; }
    (cd "$SRC" && DEB_BUILD_OPTIONS="parallel=$JOBS" dpkg-buildpackage -us -uc -b) \
        >"$WORK/dpkg-buildpackage.log" 2>&1 || { tail -40 "$WORK/dpkg-buildpackage.log" | cut -c1-300; return 1; }
    ls -l "$DEBS"/*.deb
}

# No error and no warning; every info is shown for the note that judges it.
lintian_clean() {
    local said
    said=$(lintian --pedantic --display-info --tag-display-limit 0 "$DEBS/tarvo-eventlog_${VERSION}_source.changes" \
        "$DEBS/tarvo-eventlog_${VERSION}_$ARCH.changes" 2>&1)
    echo "$said"
    if echo "$said" | grep -qE '^[EW]: '; then
        echo "lintian: $(echo "$said" | grep -cE '^E: ') errors, $(echo "$said" | grep -cE '^W: ') warnings"
        return 1
    fi
}

# package_files PACKAGE [EXT]: the files and links of a package, without the leading ./
package_files() { dpkg-deb -c "$(deb_of "$1" "${2:-deb}")" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort; }

# The split: each package holds exactly the files it should.
split() {
    local status=0 package expected actual doc deploy
    deploy=$(cd "$ROOT/deploy" && find . -type f | sed 's|^\./|usr/share/tarvo-eventlog/deploy/|' | sort)
    for package in libtarvo-eventlog1 libtarvo-eventlog-dev tarvo-eventlog; do
        doc="usr/share/doc/$package/changelog.Debian.gz
usr/share/doc/$package/copyright
usr/share/lintian/overrides/$package"
        case $package in
            libtarvo-eventlog1)
                expected="usr/lib/$TRIPLET/libtarvo_eventlog.so.1
usr/lib/$TRIPLET/libtarvo_eventlog.so.$UPSTREAM" ;;
            libtarvo-eventlog-dev)
                expected="usr/include/tarvo_eventlog.h
usr/include/tarvo_eventlog.hpp
usr/lib/$TRIPLET/libtarvo_eventlog.so
usr/lib/$TRIPLET/pkgconfig/tarvo_eventlog.pc
usr/lib/$TRIPLET/cmake/TarvoEventLog/TarvoEventLogConfig.cmake
usr/lib/$TRIPLET/cmake/TarvoEventLog/TarvoEventLogConfigVersion.cmake
usr/lib/$TRIPLET/cmake/TarvoEventLog/TarvoEventLogTargets.cmake
usr/lib/$TRIPLET/cmake/TarvoEventLog/TarvoEventLogTargets-none.cmake
usr/share/man/man3/tarvo_eventlog.3.gz" ;;
            tarvo-eventlog)
                expected="etc/lnav/formats/tarvo/tarvo-mark-banners.lnav
etc/lnav/formats/tarvo/tarvo_eventlog.json
etc/tarvo/site.conf
lib/systemd/system/tarvo-eventlog-queue.service
lib/systemd/system/tarvo-eventlog-reader.service
usr/bin/tarvo-eventlog
usr/lib/sysctl.d/60-tarvo-eventlog.conf
usr/lib/sysusers.d/tarvo-eventlog.conf
usr/lib/tmpfiles.d/tarvo-eventlog.conf
usr/share/bash-completion/completions/tarvo-eventlog
usr/share/doc/tarvo-eventlog/examples/site.conf
usr/share/man/man1/tarvo-eventlog.1.gz
$deploy" ;;
        esac
        expected=$(printf '%s\n%s\n' "$expected" "$doc" | sort)
        actual=$(package_files "$package")
        if [ "$expected" != "$actual" ]; then
            echo "$package differs (< expected, > packaged):"
            diff <(echo "$expected") <(echo "$actual")
            status=1
        fi
    done
    # The debug symbols of the library and of the tool, each in its -dbgsym package.
    for package in libtarvo-eventlog1 tarvo-eventlog; do
        package_files "$package-dbgsym" | grep -E '^usr/lib/debug/\.build-id/.*\.debug$' ||
            { echo "no debug symbols in $package-dbgsym"; status=1; }
    done
    return "$status"
}

unpack() {
    rm -rf "$ROOTFS"
    mkdir -p "$ROOTFS"
    local package
    for package in libtarvo-eventlog1 libtarvo-eventlog-dev tarvo-eventlog; do
        dpkg-deb -x "$(deb_of "$package")" "$ROOTFS" || return 1
    done
}

# control_file PACKAGE FILE: a file of the package's control archive, or nothing.
control_file() { dpkg-deb --ctrl-tarfile "$(deb_of "$1")" | tar -xOf - "./$2" 2>/dev/null; }

binaries() {
    local status=0 lib="$ROOTFS/usr/lib/$TRIPLET/libtarvo_eventlog.so.$UPSTREAM" tool="$ROOTFS/usr/bin/tarvo-eventlog"
    local soname symbols file headers
    soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    [ "$soname" = libtarvo_eventlog.so.1 ] || { echo "SONAME: $soname"; status=1; }
    # The symbols file: every operation with its version node, and nothing unversioned.
    symbols=$(control_file libtarvo-eventlog1 symbols)
    echo "$symbols"
    for operation in TarvoEventLog TarvoEventLogOpen TarvoEventLogClose TarvoEventLogWin32 TarvoEventLogV \
        TarvoEventLogTexts; do
        echo "$symbols" | grep -qE "^ $operation@TARVO_EVENTLOG_1 $UPSTREAM\$" || { echo "symbols: no $operation@TARVO_EVENTLOG_1"; status=1; }
    done
    echo "$symbols" | grep -qE '^\* Build-Depends-Package: libtarvo-eventlog-dev$' || { echo "symbols: no Build-Depends-Package"; status=1; }
    # ldconfig through debhelper's trigger, no maintainer script of the library's own.
    control_file libtarvo-eventlog1 triggers | grep -qx 'activate-noawait ldconfig' || { echo "no ldconfig trigger"; status=1; }
    for script in preinst postinst prerm postrm; do
        [ -z "$(control_file libtarvo-eventlog1 $script)" ] || { echo "the library has a $script"; status=1; }
    done
    # The tool logs through the shared library.
    readelf -d "$tool" | grep -qF '(NEEDED)             Shared library: [libtarvo_eventlog.so.1]' ||
        { readelf -d "$tool" | grep NEEDED; echo "the tool does not link libtarvo_eventlog.so.1"; status=1; }
    readelf -d "$tool" | grep -qE 'R(UN)?PATH' && { echo "the tool carries a run path"; status=1; }
    for file in "$lib" "$tool"; do
        file -L "$file" | grep -q ', stripped' || { file "$file"; status=1; }
        headers=$(readelf -lWd "$file")
        echo "$headers" | grep -q 'GNU_RELRO' || { echo "$file: no RELRO"; status=1; }
        echo "$headers" | grep -qE '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' || { echo "$file: not bound now"; status=1; }
        readelf --dyn-syms -W "$file" | grep -v __stack_chk | grep -qE ' __[a-z]+_chk@' || { echo "$file: no fortified calls"; status=1; }
    done
    readelf -h "$tool" | grep -q 'DYN (Position-Independent Executable' || { echo "the tool is no PIE"; status=1; }
    for page in usr/share/man/man1/tarvo-eventlog.1.gz usr/share/man/man3/tarvo_eventlog.3.gz; do
        gzip -t "$ROOTFS/$page" || status=1
    done
    control_file tarvo-eventlog conffiles | grep -qx /etc/tarvo/site.conf || { echo "/etc/tarvo/site.conf is no conffile"; status=1; }
    return "$status"
}

# consumer NAME: builds and runs a program of an installation against the unpacked packages.
consumers() {
    local alm="$WORK/alm-consumers" flags libdir="$ROOTFS/usr/lib/$TRIPLET" build="$WORK/cmake-consumer"
    mkdir -p "$alm"
    flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs tarvo_eventlog) || return 1
    echo "pkg-config: $flags"
    [ "$(realpath "$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --variable=includedir tarvo_eventlog)")" = "$ROOTFS/usr/include" ] ||
        { echo "the pkg-config file does not name the unpacked headers"; return 1; }
    # shellcheck disable=SC2086
    cc -std=c99 -pedantic -Wall -Wextra -Werror -o "$WORK/log_event" "$ROOT/tests/consumers/log_event.c" $flags || return 1
    cmake -S "$ROOT/tests/consumers/cmake" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_PREFIX_PATH="$ROOTFS/usr" -DCONSUMER_CXX_STANDARD=17 || return 1
    cmake --build "$build" || return 1
    grep -q -- '-std=c++17' "$build/compile_commands.json" 2>/dev/null || grep -rq -- '-std=c++17' "$build/build.ninja" ||
        { echo "the C++ consumer was not built at C++17"; return 1; }
    (
        export TARVO_SITE_CONFIG=/dev/null TARVO_ALMPATH="$alm" TARVO_LOCPATH="$alm" LD_LIBRARY_PATH="$libdir"
        ldd "$build/log_event_cpp" | grep -F "$libdir/libtarvo_eventlog.so.1" &&
            "$WORK/log_event" "$MARKER c" && "$build/log_event_cpp" "$MARKER c++17"
    ) || return 1
    for text in "[log_event] $MARKER c" "[log_event_cpp] $MARKER c++17" "a vector alone" "from a list" "C++17"; do
        grep -qF -- "$text" "$alm"/*.EVT || { echo "no record with: $text"; cat "$alm"/*.EVT; return 1; }
    done
}

# The install in the scratch root, as far as it can be made without a package manager: the
# entries that the maintainer scripts hand to systemd, run with --root.
install_root() {
    local status=0 group_id got postinst tool="$ROOTFS/usr/bin/tarvo-eventlog" alm info
    mkdir -p "$ROOTFS/etc"
    systemd-sysusers --root="$ROOTFS" || return 1
    group_id=$(awk -F: '$1 == "tarvo" {print $3}' "$ROOTFS/etc/group")
    [ -n "$group_id" ] || { echo "no group tarvo in the root's /etc/group"; cat "$ROOTFS/etc/group"; return 1; }
    grep -E '^tarvo-reader:' "$ROOTFS/etc/passwd" || { echo "no account tarvo-reader"; status=1; }
    systemd-tmpfiles --create --root="$ROOTFS" || status=1
    for expected in "var/lib/tarvo-eventlog/alm 2770 0 $group_id directory" \
        "dev/shm/EvntLogSem 444 0 0 regular empty file"; do
        read -r path mode owner owning kind <<<"$expected"
        got=$(stat -c "%a %u %g %F" "$ROOTFS/$path" 2>&1)
        [ "$got" = "$mode $owner $owning $kind" ] || { echo "$path: $got, not $mode $owner $owning $kind"; status=1; }
    done
    # The units, beside the system's own, verified with the tool at its packaged path.
    mkdir -p "$ROOTFS/usr/lib/systemd"
    cp -r /lib/systemd/system "$ROOTFS/usr/lib/systemd/"
    cp "$ROOTFS"/lib/systemd/system/tarvo-eventlog-*.service "$ROOTFS/usr/lib/systemd/system/"
    got=$(systemd-analyze --root="$ROOTFS" --man=no verify "$ROOTFS"/lib/systemd/system/tarvo-eventlog-*.service 2>&1)
    [ -z "$got" ] || { echo "systemd-analyze verify: $got"; status=1; }
    # The site file names the directory that the tmpfiles entry made; the tool logs into it.
    info=$(LD_LIBRARY_PATH="$ROOTFS/usr/lib/$TRIPLET" TARVO_SITE_CONFIG="$ROOTFS/etc/tarvo/site.conf" "$tool" info 2>&1)
    echo "$info"
    echo "$info" | grep -qx 'alarm directory     /var/lib/tarvo-eventlog/alm' || status=1
    echo "$info" | grep -qF 'no site file' && status=1
    alm="$ROOTFS/var/lib/tarvo-eventlog/alm"
    LD_LIBRARY_PATH="$ROOTFS/usr/lib/$TRIPLET" TARVO_SITE_CONFIG="$ROOTFS/etc/tarvo/site.conf" \
        TARVO_ALMPATH="$alm" "$tool" log -t INSTALL "$MARKER installed" || status=1
    grep -qF "[INSTALL] $MARKER installed" "$alm"/*.EVT || { echo "no record in $alm"; status=1; }
    [ "$(stat -c %g "$alm"/*.EVT)" = "$group_id" ] || { echo "the day's file is not of the group tarvo"; status=1; }
    # The maintainer scripts: sysusers before tmpfiles, the sysctl entry applied, no unit
    # enabled or started.
    postinst=$(control_file tarvo-eventlog postinst)
    echo "$postinst" | grep -n -E 'systemd-sysusers|systemd-tmpfiles|systemd-sysctl|deb-systemd-invoke|systemctl|enable'
    [ "$(echo "$postinst" | grep -n -m1 'systemd-sysusers' | cut -d: -f1)" -lt \
        "$(echo "$postinst" | grep -n -m1 'systemd-tmpfiles' | cut -d: -f1)" ] 2>/dev/null ||
        { echo "the postinst does not make the group before the directories"; status=1; }
    echo "$postinst" | grep -qF 'systemd-sysctl 60-tarvo-eventlog.conf' || { echo "the sysctl entry is not applied"; status=1; }
    # A unit is enabled again only where the administrator had enabled it, and none is started.
    echo "$postinst" | grep -qF deb-systemd-invoke && { echo "the postinst starts a unit"; status=1; }
    echo "$postinst" | awk '/^[[:space:]]*if / {condition = $0}
        /deb-systemd-helper enable/ && condition !~ /was-enabled/ {found = 1} END {exit !found}' &&
        { echo "the postinst enables a unit"; status=1; }
    return "$status"
}

# A day file as a node writes it: banners, records of one and more texts, one with data, one
# under terminal services; lnav headless over it, with the packaged format.
lnav_format() {
    local day="$WORK/lnav/240305.EVT" said expected
    mkdir -p "$WORK/lnav/home"
    {
        printf '\r\n\r\n%s\r\nKESTRAN eLUM, EVENT LOG  03/05/24 09:05:00\r\n%s\r\n\r\n' \
            "$(printf -- '-%.0s' {1..56})" "$(printf -- '-%.0s' {1..56})"
        printf '03/05/24 09:05:00 [PUMPCTL.EXE] Pump 3 started\r\nOperator request\r\n\r\n'
        printf '03/05/24 09:05:07 [PUMPCTL.EXE] Pressure reading\r\n\r\n[DATA (Intel byte order): 0xA 0xFF ]\r\n\r\n'
        printf '\r\n\r\n%s\r\nKESTRAN eLUM, EVENT LOG  03/05/24 10:00:00\r\n%s\r\n\r\n' \
            "$(printf -- '-%.0s' {1..56})" "$(printf -- '-%.0s' {1..56})"
        printf '03/05/24 10:00:01 [NODE07::VALVES.EXE] Valve 7 closed\r\n\r\n'
        printf '03/05/24 10:00:02 [tarvo-eventlog[4242]] From a script\r\n\r\n'
    } >"$day"
    # Every record one message: its time, node, module, first text and the texts after it.
    said=$(HOME="$WORK/lnav/home" lnav -W -I "$ROOTFS/etc/lnav" -n -c ';SELECT log_time, ifnull(node, "-") AS node, module, text, length(log_body) - length(replace(log_body, char(10), "")) AS lines FROM tarvo_eventlog WHERE module IS NOT NULL ORDER BY log_line' "$day" 2>&1)
    echo "$said"
    expected="log_time node module text lines
2024-03-05 09:05:00.000 - PUMPCTL.EXE Pump 3 started 2
2024-03-05 09:05:07.000 - PUMPCTL.EXE Pressure reading 6
2024-03-05 10:00:01.000 NODE07 VALVES.EXE Valve 7 closed 1
2024-03-05 10:00:02.000 - tarvo-eventlog[4242] From a script 1"
    [ "$(echo "$said" | sed -E 's/^ +//; s/ +/ /g; s/ $//')" = "$expected" ] || { echo "expected:"; echo "$expected"; return 1; }
    # The second text and the data are in their record's message.
    said=$(HOME="$WORK/lnav/home" lnav -I "$ROOTFS/etc/lnav" -n -c ';SELECT count(*) FROM tarvo_eventlog WHERE (text = "Pump 3 started" AND log_body LIKE "%Operator request%") OR log_body LIKE "%[DATA (Intel byte order): 0xA 0xFF ]%"' "$day" 2>&1)
    [ "$(echo "$said" | tail -1 | tr -d ' ')" = 2 ] || { echo "texts after the first: $said"; return 1; }
    # Each banner tagged #open, and marked by the format's script.
    said=$(HOME="$WORK/lnav/home" lnav -I "$ROOTFS/etc/lnav" -n -c '|tarvo-mark-banners' -c ';SELECT log_time, log_tags, log_mark FROM tarvo_eventlog WHERE log_mark = 1 OR log_tags IS NOT NULL' "$day" 2>&1)
    echo "$said"
    expected='log_time log_tags log_mark
2024-03-05 09:05:00.000 ["#open"] 1
2024-03-05 10:00:00.000 ["#open"] 1'
    [ "$(echo "$said" | sed -E 's/^ +//; s/ +/ /g; s/ $//')" = "$expected" ] || { echo "expected:"; echo "$expected"; return 1; }
}

if check Build build_packages; then
    check Lintian lintian_clean
    # What lintian tells beside errors and warnings, each judged in the packaging's notes.
    grep -E '^[IPO]: ' "$WORK/Lintian.log" | sed 's/^/    lintian /'
    check Split split
    if check Unpack unpack; then
        check Binaries binaries
        check Consumers consumers
        check InstallInScratchRoot install_root
        if command -v lnav >/dev/null 2>&1; then
            check LnavFormat lnav_format
        else
            echo "[  SKIPPED ] Package.LnavFormat (0 ms)"
        fi
    fi
fi
echo "== package: $FAILURES failed"
[ "$FAILURES" -eq 0 ]
