#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The engine, registry and in-process processor tests, and velkor-render's files and session, under AddressSanitizer
# and UndefinedBehaviorSanitizer, in a build tree of their own (no bundles). Any report fails the run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/ccache-env.sh"
build_dir="${ASAN_BUILD_DIR:-$root/build-asan}"

flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKOR_BUILD_PLUGINS=OFF -DVELKOR_BUILD_BENCHMARKS=OFF \
    -DVELKOR_BUILD_PROCESSOR_TESTS_WITHOUT_BUNDLES=ON "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
    "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" > /dev/null
cmake --build "$build_dir" -j "${JOBS:-2}"
(cd "$build_dir" && ASAN_OPTIONS="detect_leaks=1:halt_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --output-on-failure -j "${JOBS:-2}" -L "engine|registry|plugin|tools")
