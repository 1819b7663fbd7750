# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the build scripts: configures a build tree (quietly, but showing everything CMake said when it fails:
# that is where the reason is) and builds it, whole or only the targets named.
#
#   configure_and_build BUILD_DIR [CMAKE_ARGS...] -- [TARGETS...]
configure_and_build() {
    local build_dir="$1"
    shift
    local configure=()
    while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do
        configure+=("$1")
        shift
    done
    [ "$#" -gt 0 ] && shift
    local targets=()
    for target in "$@"; do
        targets+=(--target "$target")
    done

    local log
    log="$(mktemp)"
    if ! cmake -S "$root" -B "$build_dir" "${configure[@]}" > "$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log"
        echo "Configuring $build_dir failed (output above)." >&2
        return 1
    fi
    rm -f "$log"
    cmake --build "$build_dir" -j "${JOBS:-2}" "${targets[@]}"
}
