#!/usr/bin/env bash
# Checks the install tree: builds the library in Release (natively and, where the cross
# compiler and wine are there, for Windows), installs it into a fresh prefix, and checks what
# lands there and that programs of an installation build and run against it:
#   - the files of the tree, exactly: library, headers, tool, pkg-config file, CMake package,
#     and nothing of the tests or of GoogleTest;
#   - the shared library's SONAME and version links, and its export table (the six operations
#     of tarvo_eventlog.h, nothing else); the DLL's exports, and that it imports no DLL of the
#     mingw runtime;
#   - a C program built with `pkg-config --cflags --libs tarvo_eventlog`, a CMake project with
#     find_package(TarvoEventLog), and programs that load the library at run time and call the
#     operations by name: each logs into an alarm directory of its own, and the day's file
#     must hold its records; the C++ consumer is built at C++17 and at C++20;
#   - a project that takes the library's tree in (FetchContent) gets no tests or benchmarks of
#     it, and the top-level tree configures and builds without GoogleTest, Google Benchmark
#     and spdlog;
#   - the example site file names every key that the library reads, and the installed tool,
#     which finds the installed library by its run path, reads them (the Debian packages are
#     scripts/check_package.sh's);
#   - on Windows, the MSVC import library and the .def beside the DLL, and the zip (cpack -G ZIP)
#     holding exactly the install tree.
# Prints one line per check as GoogleTest does, which the test command counts:
#   [       OK ] Install.Name (N ms)     or     [  FAILED  ] Install.Name (N ms)
# with the reason above a failure. Exits non-zero when a check failed.
#
#     scripts/check_install.sh              (TARVO_OUT: where to work, default out/)
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SUITE=Install
# shellcheck source=scripts/check_cases.sh
. "$ROOT/scripts/check_cases.sh"
# Programs whose full path goes into a record run from a short directory: the record keeps
# 199 bytes, and the whole text must fit.
SHORT=$(mktemp -d /tmp/tarvo-inst.XXXXXX)
trap 'rm -rf "$SHORT"' EXIT

# shellcheck source=scripts/packages.sh
. "$ROOT/scripts/packages.sh"
tarvo_install_packages >/dev/null

MARKER="install-check-$$-$RANDOM"
OPERATIONS="TarvoEventLog
TarvoEventLogClose
TarvoEventLogOpen
TarvoEventLogTexts
TarvoEventLogV
TarvoEventLogWin32"
HAVE_HPP=""
[ -f "$ROOT/eventlog/tarvo_eventlog.hpp" ] && HAVE_HPP=1

# The site configuration of every program run here: an empty site file; the keys come from
# TARVO_<KEY> variables.
: >"$WORK/site.conf"
export TARVO_SITE_CONFIG="$WORK/site.conf"


# build_tree DIR CMAKE-ARGS...: the Release build of the install command. When the whole tree
# does not build, the installed targets are built alone, so that the other checks still run.
build_tree() {
    local dir=$1
    shift
    if ! cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_WERROR=ON "$@" \
        >"$dir.configure.log" 2>&1; then
        tail -20 "$dir.configure.log"
        return 1
    fi
    if ! cmake --build "$dir" -j "$JOBS" >"$dir.build.log" 2>&1; then
        echo "the tree does not build (log: $dir.build.log):"
        grep -E '^FAILED:|error:' "$dir.build.log" | cut -c1-300 | head -20
        cmake --build "$dir" -j "$JOBS" --target tarvo_eventlog tarvo-eventlog >/dev/null 2>&1
        return 1
    fi
}

install_tree() {
    local dir=$1 prefix=$2
    rm -rf "$prefix"
    cmake --install "$dir" --prefix "$prefix"
}

# expect_tree PREFIX FILE...: the tree holds exactly these files and links.
expect_tree() {
    local prefix=$1
    shift
    local expected actual
    expected=$(printf '%s\n' "$@" | sort)
    actual=$(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort)
    if [ "$expected" != "$actual" ]; then
        echo "the install tree differs from what is expected (< expected, > installed):"
        diff <(echo "$expected") <(echo "$actual")
        return 1
    fi
}

# expect_records DIR TEXT...: the day's file in DIR holds a line with each text.
expect_records() {
    local dir=$1
    shift
    local files text
    files=$(find "$dir" -maxdepth 1 -name '??????.EVT')
    if [ -z "$files" ]; then
        echo "no day's file YYMMDD.EVT in $dir:"
        ls -la "$dir"
        return 1
    fi
    for text in "$@"; do
        # shellcheck disable=SC2086
        if ! grep -qiF -- "$text" $files; then
            echo "the day's file has no record with: $text"
            # shellcheck disable=SC2086
            cat $files
            return 1
        fi
    done
}

# run_logged ALMDIR PROGRAM ARGS...: runs a program with its own alarm directory.
run_logged() {
    local alm=$1
    shift
    mkdir -p "$alm"
    TARVO_ALMPATH="$alm" TARVO_LOCPATH="$alm" "$@"
}

# The files of the doc directory, and the deploy files where the tree has them.
shared_files() {
    echo share/doc/tarvo-eventlog/LICENSE share/doc/tarvo-eventlog/site.conf
    if [ -d "$ROOT/deploy" ]; then
        (cd "$ROOT/deploy" && find . -type f | sed 's|^\./|share/tarvo-eventlog/deploy/|')
    fi
}

# tree_files PREFIX: every file and link of a tree, sorted.
tree_files() { (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort); }

# ---- Native -------------------------------------------------------------------------------

NATIVE_BUILD="$WORK/native-build"
NATIVE="$WORK/native-prefix"

native_tree() {
    local files=(bin/tarvo-eventlog include/tarvo_eventlog.h
        lib/libtarvo_eventlog.so lib/libtarvo_eventlog.so.1 lib/libtarvo_eventlog.so.1.0.0
        lib/pkgconfig/tarvo_eventlog.pc
        lib/cmake/TarvoEventLog/TarvoEventLogConfig.cmake
        lib/cmake/TarvoEventLog/TarvoEventLogConfigVersion.cmake
        lib/cmake/TarvoEventLog/TarvoEventLogTargets.cmake
        lib/cmake/TarvoEventLog/TarvoEventLogTargets-release.cmake
        share/doc/tarvo-eventlog/copyright share/bash-completion/completions/tarvo-eventlog)
    [ -n "$HAVE_HPP" ] && files+=(include/tarvo_eventlog.hpp)
    # The man pages are built where scdoc is installed.
    command -v scdoc >/dev/null 2>&1 &&
        files+=(share/man/man1/tarvo-eventlog.1 share/man/man3/tarvo_eventlog.3)
    # shellcheck disable=SC2207
    files+=($(shared_files))
    expect_tree "$NATIVE" "${files[@]}"
}

native_soname() {
    local lib="$NATIVE/lib" soname
    soname=$(readelf -d "$lib/libtarvo_eventlog.so.1.0.0" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    echo "SONAME: $soname"
    [ "$soname" = "libtarvo_eventlog.so.1" ] || return 1
    [ "$(readlink "$lib/libtarvo_eventlog.so")" = "libtarvo_eventlog.so.1" ] || return 1
    [ "$(readlink "$lib/libtarvo_eventlog.so.1")" = "libtarvo_eventlog.so.1.0.0" ]
}

# Every defined dynamic symbol is a function: the operations in the version node
# TARVO_EVENTLOG_1, and the tool's own two in TARVO_EVENTLOG_PRIVATE; nothing else.
native_exports() {
    local symbols names private
    symbols=$(nm -D --defined-only "$NATIVE/lib/libtarvo_eventlog.so.1.0.0" | grep -v ' A ')
    echo "$symbols"
    names=$(echo "$symbols" | awk '{print $NF}' | sed -n 's/@@TARVO_EVENTLOG_1$//p' | sort)
    [ "$names" = "$OPERATIONS" ] || { echo "TARVO_EVENTLOG_1 is not exactly the six operations"; return 1; }
    private=$(echo "$symbols" | awk '{print $NF}' | grep -v '@@TARVO_EVENTLOG_1$' | sort | tr '\n' ' ')
    [ "$private" = "TarvoEventLogToolAttach@@TARVO_EVENTLOG_PRIVATE TarvoEventLogToolOutcome@@TARVO_EVENTLOG_PRIVATE " ] ||
        { echo "exports beside the operations: $private"; return 1; }
    if echo "$symbols" | awk '{print $2}' | grep -qv '^T$'; then
        echo "an export is not a function of the library"
        return 1
    fi
}

native_pkgconfig_build() {
    local flags
    flags=$(PKG_CONFIG_PATH="$NATIVE/lib/pkgconfig" pkg-config --cflags --libs tarvo_eventlog) || return 1
    echo "pkg-config: $flags"
    # shellcheck disable=SC2086
    cc -std=c99 -pedantic -Wall -Wextra -Werror -o "$WORK/log_event" \
        "$ROOT/tests/consumers/log_event.c" $flags
}

native_pkgconfig_run() {
    local alm="$WORK/alm-pkgconfig"
    # The program must find the installed library, not one of the build tree or the system.
    LD_LIBRARY_PATH="$NATIVE/lib" ldd "$WORK/log_event" | grep -F "$NATIVE/lib/libtarvo_eventlog.so.1" ||
        { LD_LIBRARY_PATH="$NATIVE/lib" ldd "$WORK/log_event"; return 1; }
    LD_LIBRARY_PATH="$NATIVE/lib" run_logged "$alm" "$WORK/log_event" "$MARKER pkg-config" || return 1
    expect_records "$alm" "[log_event] $MARKER pkg-config" "Operator request" \
        "[DATA (Intel byte order): 0xA 0xFF ]"
}

# The pkg-config file names the tree it lies in, wherever the tree was moved.
native_pkgconfig_relocatable() {
    local moved="$WORK/moved-prefix" includedir
    rm -rf "$moved"
    cp -a "$NATIVE" "$moved"
    includedir=$(PKG_CONFIG_PATH="$moved/lib/pkgconfig" pkg-config --variable=includedir tarvo_eventlog)
    echo "includedir: $includedir"
    [ "$(cd "$includedir" 2>/dev/null && pwd -P)" = "$(cd "$moved/include" && pwd -P)" ]
}

# cmake_consumer BUILD PREFIX CMAKE-ARGS...
cmake_consumer() {
    local build=$1 prefix=$2
    shift 2
    rm -rf "$build"
    cmake -S "$ROOT/tests/consumers/cmake" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_PREFIX_PATH="$prefix" "$@" || return 1
    cmake --build "$build" || return 1
    if [ -n "$HAVE_HPP" ] && [ ! -e "$build/log_event_cpp" ] && [ ! -e "$build/log_event_cpp.exe" ]; then
        echo "the C++ wrapper is installed, yet the C++ consumer was not built"
        return 1
    fi
}

# native_cmake_run BUILD STANDARD
native_cmake_run() {
    local build=$1 standard=$2 alm="$WORK/alm-cmake-$2"
    run_logged "$alm" "$build/log_event_cmake" "$MARKER cmake" || return 1
    local texts=("[log_event_cmake] $MARKER cmake")
    if [ -n "$HAVE_HPP" ]; then
        run_logged "$alm" "$build/log_event_cpp" "$MARKER c++$standard" || return 1
        texts+=("[log_event_cpp] $MARKER c++$standard" "from a vector" "C++$standard" "from a std::array"
            "[DATA (Intel byte order): 0xA ]" "from an array" "a vector alone" "from a list")
    fi
    expect_records "$alm" "${texts[@]}"
}

native_dynamic_load() {
    local alm="$WORK/alm-dlopen"
    cc -std=c99 -pedantic -Wall -Wextra -Werror -I"$NATIVE/include" -o "$SHORT/dynamic_load" \
        "$ROOT/tests/consumers/dynamic_load.c" -ldl || return 1
    run_logged "$alm" "$SHORT/dynamic_load" "$NATIVE/lib/libtarvo_eventlog.so.1" "$MARKER" || return 1
    expect_records "$alm" "[dynamic_load] $MARKER variadic" "$MARKER va_list" \
        "$MARKER array" "second text" "[DATA (Intel byte order): 0x0 0x9 0xA 0xFF ]" \
        "$MARKER system error   Process: $SHORT/dynamic_load   Win32 error: No such file or directory"
}


# A project that builds the library's tree inside its own: the library and its tool, none of
# the tests or benchmarks, and the package's target name.
native_subproject() {
    local build="$WORK/subproject" alm="$WORK/alm-subproject"
    rm -rf "$build"
    cmake -S "$ROOT/tests/consumers/subproject" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DTARVO_SOURCE_DIR="$ROOT" || return 1
    cmake --build "$build" -j "$JOBS" || return 1
    run_logged "$alm" "$build/log_event_sub" "$MARKER subproject" || return 1
    run_logged "$alm" "$build/log_event_cpp_sub" "$MARKER subproject c++" || return 1
    expect_records "$alm" "[log_event_sub] $MARKER subproject" "[log_event_cpp_sub] $MARKER subproject c++"
}

# A machine without GoogleTest, Google Benchmark and spdlog: the plain configure and build of
# the tree still work, say why the tests and benchmarks are left out, and build neither.
native_without_test_dependencies() {
    local build="$WORK/no-test-deps"
    rm -rf "$build"
    cmake -S "$ROOT" -B "$build" -G Ninja -DTARVO_GTEST_SOURCE_DIR="$WORK/no-googletest" \
        -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DCMAKE_DISABLE_FIND_PACKAGE_spdlog=ON \
        >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; return 1; }
    grep -F "the tests are not built" "$build.configure.log" || return 1
    grep -F "the benchmarks are not built" "$build.configure.log" || return 1
    cmake --build "$build" -j "$JOBS" >"$build.build.log" 2>&1 || { tail -20 "$build.build.log"; return 1; }
    [ -x "$build/bin/tarvo-eventlog" ] || { echo "no tool built"; return 1; }
    if ls "$build/bin" | grep -E 'unit_tests|concurrency_tests|bench'; then
        echo "tests or benchmarks were built"
        return 1
    fi
    # Asked for by name, the tests stop the configure with the reason.
    if cmake -S "$ROOT" -B "$build" -DTARVO_BUILD_TESTS=ON >"$build.on.log" 2>&1; then
        echo "TARVO_BUILD_TESTS=ON configured without GoogleTest"
        return 1
    fi
    grep -F "TARVO_BUILD_TESTS is ON but" "$build.on.log"
}

# The example site file names every key that the library looks up, and with its lines
# uncommented the CLI reads the example's values.
native_site_example() {
    local example=$1 tool=$2 key keys site="$WORK/site-example.conf" info
    keys=$(grep -rhoE 'ConfigTableGet\("[A-Z_]+"\)' "$ROOT/eventlog" "$ROOT/logfiles" "$ROOT/support" \
        "$ROOT/services" "$ROOT/os" | sed -E 's/.*\("([A-Z_]+)"\)/\1/' | sort -u)
    echo "keys the library reads:" $keys
    [ -n "$keys" ] || return 1
    for key in $keys; do
        grep -qE "^#$key=" "$example" || { echo "the example site file has no line #$key=..."; return 1; }
        grep -qE "^# $key[ :]|^# .*\b$key\b.*:" "$example" || { echo "no comment on $key"; return 1; }
    done
    sed -E 's/^#([A-Z_]+=)/\1/' "$example" >"$site"
    info=$(TARVO_SITE_CONFIG="$site" "$tool" info) || return 1
    echo "$info"
    for line in "alarm directory     $(sed -n 's/^ALMPATH=//p' "$site")" \
        "local configuration $(sed -n 's/^LOCPATH=//p' "$site")" \
        "node name           $(sed -n 's/^NODENAME=//p' "$site")" "terminal services   on"; do
        echo "$info" | grep -qxF -- "$line" || { echo "info does not show: $line"; return 1; }
    done
}

if check NativeReleaseBuild build_tree "$NATIVE_BUILD" || [ -f "$NATIVE_BUILD/build.ninja" ]; then
    if check NativeInstall install_tree "$NATIVE_BUILD" "$NATIVE"; then
        check NativeTree native_tree
        check NativeSoname native_soname
        check NativeExports native_exports
        check NativePkgConfigRelocatable native_pkgconfig_relocatable
        check NativePkgConfigBuild native_pkgconfig_build && check NativePkgConfigRun native_pkgconfig_run
        for standard in 17 20; do
            check "NativeCMakeConsumerCxx${standard}Build" cmake_consumer "$WORK/cmake-consumer-$standard" \
                "$NATIVE" -DCONSUMER_CXX_STANDARD=$standard &&
                check "NativeCMakeConsumerCxx${standard}Run" native_cmake_run "$WORK/cmake-consumer-$standard" \
                    $standard
        done
        check NativeDynamicLoad native_dynamic_load
        # The installed tool finds the installed library beside it (its run path), with no
        # LD_LIBRARY_PATH.
        check NativeSiteExample native_site_example \
            "$NATIVE/share/doc/tarvo-eventlog/site.conf" "$NATIVE/bin/tarvo-eventlog"
    fi
fi
check NativeSubproject native_subproject
check NativeWithoutTestDependencies native_without_test_dependencies

# ---- Windows ------------------------------------------------------------------------------

WIN_BUILD="$WORK/windows-build"
WIN="$WORK/windows-prefix"
WIN_RUN="$SHORT/win"
MINGW_CC=x86_64-w64-mingw32-gcc-posix

# The Windows form of a path of this machine, under wine's drive Z:.
wine_path() { echo "Z:${1//\//\\}"; }

# run_wine ALMDIR PROGRAM ARGS...: a Windows program with its own alarm directory.
run_wine() {
    local alm=$1
    shift
    mkdir -p "$alm"
    TARVO_ALMPATH="$(wine_path "$alm")" TARVO_LOCPATH="$(wine_path "$alm")" \
        TARVO_SITE_CONFIG="$(wine_path "$WORK/site.conf")" "$TARVO_WINE64" "$@"
}

windows_tree() {
    local files=(bin/tarvo-eventlog.exe bin/tarvo_eventlog.dll include/tarvo_eventlog.h
        lib/libtarvo_eventlog.dll.a lib/pkgconfig/tarvo_eventlog.pc
        lib/cmake/TarvoEventLog/TarvoEventLogConfig.cmake
        lib/cmake/TarvoEventLog/TarvoEventLogConfigVersion.cmake
        lib/cmake/TarvoEventLog/TarvoEventLogTargets.cmake
        lib/cmake/TarvoEventLog/TarvoEventLogTargets-release.cmake
        bin/tarvo_eventlog.def lib/tarvo_eventlog.lib)
    [ -n "$HAVE_HPP" ] && files+=(include/tarvo_eventlog.hpp)
    # shellcheck disable=SC2207
    files+=($(shared_files))
    expect_tree "$WIN" "${files[@]}"
}

windows_exports() {
    local names
    names=$(x86_64-w64-mingw32-objdump -p "$WIN/bin/tarvo_eventlog.dll" |
        sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\] //p' | sort)
    echo "$names"
    [ "$names" = "$OPERATIONS" ]
}

# The DLL loads alone: it imports system DLLs only, none of the mingw runtime.
windows_imports() {
    local imports
    imports=$(x86_64-w64-mingw32-objdump -p "$WIN/bin/tarvo_eventlog.dll" | sed -n 's/^[[:space:]]*DLL Name: //p')
    echo "imports:" $imports
    [ -n "$imports" ] || return 1
    if echo "$imports" | grep -qiE 'winpthread|libstdc\+\+|libgcc|libssp|libatomic'; then
        echo "the DLL needs a DLL of the mingw runtime"
        return 1
    fi
}

windows_import_library() {
    local flags alm="$WIN_RUN/alm-import"
    flags=$(PKG_CONFIG_PATH="$WIN/lib/pkgconfig" PKG_CONFIG_LIBDIR= pkg-config --cflags --libs tarvo_eventlog) || return 1
    echo "pkg-config: $flags"
    # shellcheck disable=SC2086
    $MINGW_CC -std=c99 -pedantic -Wall -Wextra -Werror -o "$WIN_RUN/log_event.exe" \
        "$ROOT/tests/consumers/log_event.c" $flags || return 1
    run_wine "$alm" "$WIN_RUN/log_event.exe" "$MARKER import library" || return 1
    expect_records "$alm" "[log_event.exe] $MARKER import library" "Operator request"
}

# windows_cmake_run BUILD STANDARD
windows_cmake_run() {
    local build=$1 standard=$2 alm="$WIN_RUN/alm-cmake-$2"
    cp "$WIN/bin/tarvo_eventlog.dll" "$build/" || return 1
    run_wine "$alm" "$build/log_event_cmake.exe" "$MARKER cmake" || return 1
    local texts=("[log_event_cmake.exe] $MARKER cmake")
    if [ -n "$HAVE_HPP" ]; then
        run_wine "$alm" "$build/log_event_cpp.exe" "$MARKER c++$standard" || return 1
        texts+=("[log_event_cpp.exe] $MARKER c++$standard" "from a vector" "C++$standard"
            "from a std::array" "[DATA (Intel byte order): 0xA ]" "from an array" "a vector alone" "from a list")
    fi
    expect_records "$alm" "${texts[@]}"
}

windows_dynamic_load() {
    local alm="$WIN_RUN/alm-loadlibrary"
    $MINGW_CC -std=c99 -pedantic -Wall -Wextra -Werror -I"$WIN/include" \
        -o "$WIN_RUN/dynamic_load_win32.exe" "$ROOT/tests/consumers/dynamic_load_win32.c" || return 1
    run_wine "$alm" "$WIN_RUN/dynamic_load_win32.exe" tarvo_eventlog.dll "$MARKER" || return 1
    expect_records "$alm" "[dynamic_load_win32.exe] $MARKER variadic" "$MARKER va_list" \
        "$MARKER array" "[DATA (Intel byte order): 0x0 0x9 0xA 0xFF ]" \
        "$MARKER system error   Process: " "dynamic_load_win32.exe   Win32 error: "
}


# The import library for the Microsoft linker names the DLL and the six operations; a program
# linked against it (by mingw's linker, which reads that format too) logs through the DLL.
windows_msvc_import_library() {
    local symbols alm="$WIN_RUN/alm-msvc-lib" names
    symbols=$(x86_64-w64-mingw32-nm "$WIN/lib/tarvo_eventlog.lib") || return 1
    names=$(echo "$symbols" | sed -n 's/.* I __imp_\(TarvoEventLog[A-Za-z0-9]*\)$/\1/p' | sort)
    echo "imports: " $names
    [ "$names" = "$OPERATIONS" ] || { echo "the import library does not name exactly the six operations"; return 1; }
    x86_64-w64-mingw32-objdump -s "$WIN/lib/tarvo_eventlog.lib" | grep -qF "tarvo_eventlog.d" ||
        { echo "the import library does not name tarvo_eventlog.dll"; return 1; }
    diff "$ROOT/eventlog/tarvo_eventlog.def" "$WIN/bin/tarvo_eventlog.def" || return 1
    $MINGW_CC -std=c99 -Wall -Wextra -Werror -I"$WIN/include" -o "$WIN_RUN/log_event_msvc_lib.exe" \
        "$ROOT/tests/consumers/log_event.c" "$WIN/lib/tarvo_eventlog.lib" || return 1
    run_wine "$alm" "$WIN_RUN/log_event_msvc_lib.exe" "$MARKER msvc import library" || return 1
    expect_records "$alm" "[log_event_msvc_lib.exe] $MARKER msvc import library"
}

# The Windows zip holds exactly the install tree, under one folder named with the version.
windows_zip() {
    local zip contents expected
    rm -rf "$WIN_BUILD/packages"
    (cd "$WIN_BUILD" && cpack -G ZIP) || return 1
    zip="$WIN_BUILD/packages/tarvo-eventlog-1.0.0-win64.zip"
    [ -f "$zip" ] || { ls "$WIN_BUILD/packages"; return 1; }
    contents=$(unzip -Z1 "$zip" | grep -v '/$' | sort)
    expected=$(tree_files "$WIN" | sed 's|^|tarvo-eventlog-1.0.0-win64/|')
    echo "$contents"
    if [ "$contents" != "$expected" ]; then
        echo "the zip differs from the install tree (< install tree, > zip):"
        diff <(echo "$expected") <(echo "$contents")
        return 1
    fi
    for file in bin/tarvo_eventlog.dll bin/tarvo_eventlog.def lib/tarvo_eventlog.lib \
        lib/libtarvo_eventlog.dll.a include/tarvo_eventlog.h bin/tarvo-eventlog.exe \
        share/doc/tarvo-eventlog/LICENSE; do
        echo "$contents" | grep -qxF "tarvo-eventlog-1.0.0-win64/$file" || { echo "no $file"; return 1; }
    done
}

if [ -n "$TARVO_HAVE_WINDOWS" ]; then
    export WINEPREFIX=${WINEPREFIX:-$OUT/wineprefix} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    if check WindowsReleaseBuild build_tree "$WIN_BUILD" \
        -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" || [ -f "$WIN_BUILD/build.ninja" ]; then
        if check WindowsInstall install_tree "$WIN_BUILD" "$WIN"; then
            mkdir -p "$WIN_RUN"
            # The programs run with the DLL beside them, and with nothing else.
            cp "$WIN/bin/tarvo_eventlog.dll" "$WIN_RUN/"
            check WindowsTree windows_tree
            check WindowsDllExports windows_exports
            check WindowsDllImports windows_imports
            check WindowsImportLibrary windows_import_library
            for standard in 17 20; do
                check "WindowsCMakeConsumerCxx${standard}Build" cmake_consumer \
                    "$WORK/windows-cmake-consumer-$standard" "$WIN" -DCONSUMER_CXX_STANDARD=$standard \
                    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" &&
                    check "WindowsCMakeConsumerCxx${standard}Run" windows_cmake_run \
                        "$WORK/windows-cmake-consumer-$standard" $standard
            done
            check WindowsMsvcImportLibrary windows_msvc_import_library
            check WindowsZip windows_zip
            check WindowsDynamicLoad windows_dynamic_load
        fi
    fi
else
    echo "== install: the Windows checks are left out: the cross compiler or wine is missing"
fi

echo "== install: $FAILURES failed"
[ "$FAILURES" -eq 0 ]
