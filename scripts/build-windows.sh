#!/usr/bin/env bash
# Cross-builds the Windows x64 plug-ins and their tests into build-win/ (Release) with MinGW-w64; the libraries
# Debian has no MinGW package of are cross-built once and cached (scripts/windows-deps.sh). WIN_BUILD_DIR and
# BUILD_TYPE override the defaults.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/ccache-env.sh"
build_dir="${WIN_BUILD_DIR:-$root/build-win}"
build_type="${BUILD_TYPE:-Release}"
deps="$("$root/scripts/windows-deps.sh")"

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! cmake -S "$root" -B "$build_dir" --toolchain "$root/cmake/toolchains/windows-x64-mingw.cmake" \
        -DCMAKE_BUILD_TYPE="$build_type" -DVELKOR_WINDOWS_DEPS="$deps" -DVELKOR_BUILD_BENCHMARKS=OFF > "$log" 2>&1; then
    cat "$log" >&2
    echo "Configuring $build_dir failed (output above)." >&2
    exit 1
fi
cmake --build "$build_dir" -j "${JOBS:-2}"
