#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures (once) and builds into build/ (Release): everything, or only the targets named as arguments.
# BUILD_DIR and BUILD_TYPE override the defaults; VELKOR_BUILD_TESTS=OFF and VELKOR_BUILD_BENCHMARKS=OFF leave
# those out of the tree (the main job's first render does not wait for them).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/ccache-env.sh"
build_dir="${BUILD_DIR:-$root/build}"
build_type="${BUILD_TYPE:-Release}"

source "$root/scripts/cmake-tree.sh"
configure_and_build "$build_dir" -DCMAKE_BUILD_TYPE="$build_type" \
    -DVELKOR_BUILD_TESTS="${VELKOR_BUILD_TESTS:-ON}" -DVELKOR_BUILD_BENCHMARKS="${VELKOR_BUILD_BENCHMARKS:-ON}" -- "$@"
