#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds the Windows x64 plug-ins, velkor-render and the tests into build-win/ (Release) with MinGW-w64, or only
# the targets named as arguments. The libraries Debian has no MinGW package of are cross-built once and cached
# (scripts/windows-deps.sh). WIN_BUILD_DIR and BUILD_TYPE override the defaults. The Linux build tree (BUILD_DIR,
# default build/) is named to the Windows one, whose tests compare the Windows velkor-render with the Linux one.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/ccache-env.sh"
build_dir="${WIN_BUILD_DIR:-$root/build-win}"
build_type="${BUILD_TYPE:-Release}"
deps="$("$root/scripts/windows-deps.sh")"

source "$root/scripts/cmake-tree.sh"
configure_and_build "$build_dir" --toolchain "$root/cmake/toolchains/windows-x64-mingw.cmake" \
    -DCMAKE_BUILD_TYPE="$build_type" -DVELKOR_WINDOWS_DEPS="$deps" -DVELKOR_BUILD_BENCHMARKS=ON \
    -DVELKOR_LINUX_BUILD_DIR="${BUILD_DIR:-$root/build}" -- "$@"
