#!/usr/bin/env bash
# Configures (once) and builds everything into build/ (Release). BUILD_DIR and BUILD_TYPE override the defaults.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/ccache-env.sh"
build_dir="${BUILD_DIR:-$root/build}"
build_type="${BUILD_TYPE:-Release}"

cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE="$build_type" > /dev/null
cmake --build "$build_dir" -j "${JOBS:-2}"
