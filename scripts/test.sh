#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Install what is missing, build, and run every test: engine, registry, in-process plug-in, hosted bundles, the
# render tool and its soak, a real DAW (headless Ardour); the editors on a virtual display; the state-document and
# session-file fuzzers for a bounded time; the JUCE-free and in-process tests, and the render tool's files and
# session, under AddressSanitizer and UBSan; and the
# registry under ThreadSanitizer; and the Windows build, cross-built and tested under Wine. This is the full gate CI
# runs.
#
#   --quick   only the main build's tests without the soak, the DAW, the packages and the editors, and none of the fuzzer and
#             sanitizer builds: a couple of minutes, for the work in between.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/ccache-env.sh"
quick=0
if [ "${1:-}" = "--quick" ]; then
    quick=1
    shift
fi
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build_dir="${BUILD_DIR:-$root/build}"

if [ "$quick" -eq 1 ]; then
    (cd "$build_dir" && ctest --output-on-failure -j "${JOBS:-2}" -LE "gui|soak|daw|package" "$@")
    exit 0
fi

(cd "$build_dir" && ctest --output-on-failure -j "${JOBS:-2}" -LE gui "$@")

# Editors and windows need a display: only these run on a virtual one, large enough for the largest editor.
# They also write the editor screenshots into build/screenshots.
# -noreset: by default the server resets whenever its last client leaves, and a test connecting at that moment
# finds its connection closed under it (SIGPIPE in Xlib), while the tests come and go two at a time.
display=(xvfb-run -a -s "-screen 0 1920x1200x24 -noreset")
(cd "$build_dir" && "${display[@]}" ctest --output-on-failure -j "${JOBS:-2}" -L gui "$@")

# Arbitrary bytes as saved state into both processors, and as a session file into velkor-render's reader
# (AddressSanitizer, UBSan, leak checks).
FUZZ_SECONDS="${FUZZ_SECONDS:-60}" "$root/scripts/fuzz.sh"

# Memory errors and undefined behaviour in the engine, the registry and the processors.
"$root/scripts/sanitize.sh"

# The registry is shared by threads (and by two modules): any data race there is a failure.
tsan_dir="${TSAN_BUILD_DIR:-$root/build-tsan}"
cmake -S "$root" -B "$tsan_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKOR_BUILD_PLUGINS=OFF -DVELKOR_BUILD_BENCHMARKS=OFF \
    -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread > /dev/null
cmake --build "$tsan_dir" -j "${JOBS:-2}" --target velkor_registry_tests
(cd "$tsan_dir" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --output-on-failure -j "${JOBS:-2}" -L registry)

# The Windows x64 build (MinGW-w64), its tests run under Wine; its editors on a virtual display too (and once
# without any).
"$root/scripts/build-windows.sh"
(cd "${WIN_BUILD_DIR:-$root/build-win}" && "${display[@]}" ctest --output-on-failure -j "${JOBS:-2}" "$@")
