#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzzers with clang (AddressSanitizer, UndefinedBehaviorSanitizer, libFuzzer) and runs the state-document
# one for FUZZ_SECONDS (default 60) on a copy of the seed corpus, then the console-table one for a third of that.
# Any crash, leak or sanitizer report fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/ccache-env.sh"
build_dir="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-60}"

flags="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELKOR_BUILD_PLUGINS=OFF -DVELKOR_BUILD_TESTS=OFF -DVELKOR_BUILD_BENCHMARKS=OFF -DVELKOR_BUILD_FUZZERS=ON \
    "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" > /dev/null
cmake --build "$build_dir" -j "${JOBS:-2}" --target velkor_state_fuzzer velkor_console_table_fuzzer

# New inputs go to a scratch folder; the seeds in the repository are only read.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
echo "Fuzzing the state documents for ${seconds} s"
ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1" \
    "$build_dir/tests/fuzz/velkor_state_fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$build_dir/" "$work" "$root/tests/fuzz/corpus"

# The console table as another module leaves it, read by the console page: a whole table's slots an input.
table_seconds=$(( seconds / 3 > 5 ? seconds / 3 : 5 ))
mkdir "$work/table"
echo "Fuzzing the console table for ${table_seconds} s"
ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1" \
    "$build_dir/tests/fuzz/velkor_console_table_fuzzer" -max_total_time="$table_seconds" -timeout=20 -rss_limit_mb=4096 \
    -max_len=8200 -len_control=0 -print_final_stats=1 -artifact_prefix="$build_dir/" "$work/table"
