#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The main job: install what is missing, build the plug-ins and velkor-render (the tool brings its bundles; the
# tests and benchmarks are left to the test command), and render through the built bundles.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" --build
VELKOR_BUILD_TESTS=OFF VELKOR_BUILD_BENCHMARKS=OFF "$root/scripts/build.sh" velkor-render
"${BUILD_DIR:-$root/build}/tools/velkor-render" "$@"
