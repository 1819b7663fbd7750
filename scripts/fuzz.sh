#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzzers with clang (AddressSanitizer, UndefinedBehaviorSanitizer, libFuzzer) and runs them for
# FUZZ_SECONDS in all (default 60), each from its seed corpus (new inputs go to a scratch folder): the state documents both plug-ins take from a
# host for half of the time, velkor-render's session files and the console table as another module leaves it (read
# by the console page) for a quarter each. Any crash, leak or sanitizer report fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/ccache-env.sh"
build_dir="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-60}"
quarter=$((seconds / 4 > 0 ? seconds / 4 : 1))
state_seconds=$((seconds - 2 * quarter > 0 ? seconds - 2 * quarter : 1))

flags="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELKOR_BUILD_PLUGINS=OFF -DVELKOR_BUILD_TESTS=OFF -DVELKOR_BUILD_BENCHMARKS=OFF -DVELKOR_BUILD_FUZZERS=ON \
    "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" > /dev/null
cmake --build "$build_dir" -j "${JOBS:-2}" --target velkor_state_fuzzer velkor_session_fuzzer velkor_console_table_fuzzer

# New inputs go to a scratch folder; the seeds in the repository are only read.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fuzz() {
    local name="$1" fuzzer="$2" time="$3" seeds="$4"
    shift 4
    echo "Fuzzing the $name for ${time} s"
    mkdir -p "$work/$fuzzer"
    ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1" \
        "$build_dir/tests/fuzz/$fuzzer" -max_total_time="$time" -timeout=20 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$build_dir/$fuzzer-" "$@" "$work/$fuzzer" ${seeds:+"$seeds"}
}
fuzz "state documents" velkor_state_fuzzer "$state_seconds" "$root/tests/fuzz/corpus"
fuzz "session files" velkor_session_fuzzer "$quarter" "$root/tests/fuzz/session-corpus"
# A whole table's slots are one input: no seeds, and inputs start at that length.
fuzz "console table" velkor_console_table_fuzzer "$quarter" "" -max_len=8200 -len_control=0
