# What the build and the tests need from Debian, and its installation. Sourced by the
# scripts; sets TARVO_HAVE_WINDOWS, TARVO_WINE64 and TARVO_WINESERVER.
# libsystemd-dev: the journal that takes the event-log reports on Linux; systemd: journald and
# journalctl for the tests that read those reports back. clang and libclang-rt-14-dev: the
# libFuzzer targets (scripts/fuzz.sh), whose fuzzer and sanitizer runtimes are in the latter.
# libbenchmark-dev and libspdlog-dev: the benchmarks (bench/) only; spdlog's daily file sink is
# one of the floors the logger is measured against, never part of the library. nlohmann-json3-dev:
# the JSON lines of the reader (`tarvo-eventlog show --output json`), header-only. dpkg-dev: the
# Debian package's dependencies (dpkg-shlibdeps); unzip: the check of the Windows zip. scdoc: the
# man pages (docs/man); bash-completion: the directory the completion is installed to. chromium:
# the browser, headless, that opens the page of `tarvo-eventlog report` in the unit tests (the
# test is skipped without it). rsyslog and rsyslog-relp: the end-to-end test of the collection of
# day files (tests/deploy), which runs its own rsyslogd instances; the system's syslog is left
# alone; iproute2's ss tells the test where the collector listens, openssl makes its TLS
# certificates, and bsdutils' logger sends a node's file ends (deploy/rsyslog/send-tails.sh).
# strace: the count of the system calls of the usual record (tests/cli/syscalls_test.sh).
# libssl-dev: libcrypto's SHA-256 and HMAC for the seals of the collector's copies (the tool's
# seal and verify commands, and receive --seal; never the library).
# debhelper, lintian and file: the Debian packages built with dpkg-buildpackage and checked
# (scripts/check_package.sh); lnav: the check of the lnav format of the day files.
# TARVO_BUILD_PACKAGES: what the library and its tool need to build, and no more (the demo's).
TARVO_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libsystemd-dev nlohmann-json3-dev libssl-dev)
TARVO_PACKAGES=("${TARVO_BUILD_PACKAGES[@]}" googletest libgtest-dev systemd
    g++-mingw-w64-x86-64-posix wine64 clang libclang-rt-14-dev libbenchmark-dev libspdlog-dev
    dpkg-dev unzip scdoc bash-completion chromium rsyslog rsyslog-relp
    strace iproute2 bsdutils openssl debhelper lintian file lnav)

# The packages named (by default TARVO_PACKAGES) that are not installed.
tarvo_missing_packages() {
    local missing=() package
    [ $# -gt 0 ] || set -- "${TARVO_PACKAGES[@]}"
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    echo "${missing[@]}"
}

# Installs the packages named (by default TARVO_PACKAGES) that are missing, as root.
tarvo_install_packages() {
    local missing
    if ! command -v dpkg-query >/dev/null 2>&1; then
        echo "== packages: not a Debian system; using whatever is installed"
    else
        missing=$(tarvo_missing_packages "$@")
        if [ -n "$missing" ]; then
            if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
                echo "== packages: installing $missing"
                export DEBIAN_FRONTEND=noninteractive
                apt-get update -qq >/dev/null 2>&1 || apt-get update
                # shellcheck disable=SC2086
                apt-get install -y -qq --no-install-recommends $missing >/dev/null 2>&1 ||
                    apt-get install -y --no-install-recommends $missing
            else
                echo "== packages: missing: $missing"
                echo "   install them as root: apt-get install $missing"
                echo "   running what can run without them"
            fi
        fi
    fi
    TARVO_WINE64=""
    TARVO_WINESERVER=""
    for candidate in /usr/lib/wine/wine64 "$(command -v wine64 2>/dev/null)"; do
        if [ -n "$candidate" ] && [ -x "$candidate" ]; then
            TARVO_WINE64=$candidate
            break
        fi
    done
    for candidate in /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver "$(command -v wineserver 2>/dev/null)"; do
        if [ -n "$candidate" ] && [ -x "$candidate" ]; then
            TARVO_WINESERVER=$candidate
            break
        fi
    done
    TARVO_HAVE_WINDOWS=""
    if command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 && [ -n "$TARVO_WINE64" ] && [ -n "$TARVO_WINESERVER" ]; then
        TARVO_HAVE_WINDOWS=1
    fi
}
