#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds, for 64-bit Windows, the libraries JUCE and velkor-render need that Debian has no MinGW package of:
# libpng and libjpeg-turbo (JUCE's image loaders; Debian's JUCE uses the system's copies), FLAC and Ogg
# (velkor-render reads and writes FLAC). Each comes from Debian's own source package, with Debian's patches,
# built statically. The result is cached: a prefix named after the source versions, the compiler and this
# script, so a second run (or another clone on this machine) reuses it and a change to any of them rebuilds.
#
# Prints the prefix on standard output. VELKOR_CACHE_DIR overrides where the cache lives.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
toolchain="$root/cmake/toolchains/windows-x64-mingw.cmake"
cache="${VELKOR_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/velkor}"
sources=(libpng1.6 libjpeg-turbo flac libogg)

# Every version the archives list, newest first: a mirror may list a version whose files it does not carry yet.
source_versions() {
    apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/ { print $2 }' | sort -u -r -V | tr '\n' ' '
}

key="$(x86_64-w64-mingw32-g++-posix -dumpfullversion)"
for package in "${sources[@]}"; do
    version="$(source_versions "$package")"
    if [ -z "$version" ]; then
        echo "No source package $package: scripts/setup.sh adds the deb-src entry it needs." >&2
        exit 1
    fi
    key+=" $package=$version"
done
key+=" $(sha256sum "$0" "$toolchain" | awk '{ print $1 }' | tr '\n' ' ')"
prefix="$cache/mingw-w64-deps-$(echo "$key" | sha256sum | cut -c1-16)"
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# apt-get source drops root to _apt to download: let it write here.
chmod 755 "$work"
rm -rf "$prefix"
mkdir -p "$prefix"
log="$work/build.log"

build() {
    local package="$1"
    shift
    local version fetched=0
    for version in $(source_versions "$package"); do
        if (cd "$work" && apt-get source -qq "$package=$version" > /dev/null 2>&1); then
            fetched=1
            break
        fi
    done
    if [ "$fetched" -eq 0 ]; then
        echo "apt-get source $package failed for every listed version" >&2
        exit 1
    fi
    local dir
    dir="$(find "$work" -maxdepth 1 -mindepth 1 -type d -name "${package%1.6}*" | head -1)"
    echo "Cross-building $(basename "$dir") for Windows x64" >&2
    if ! { cmake -S "$dir" -B "$dir/build-win" --toolchain "$toolchain" -DCMAKE_BUILD_TYPE=Release \
               -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DVELKOR_WINDOWS_DEPS="$prefix" \
               -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@" &&
           cmake --build "$dir/build-win" -j "${JOBS:-2}" &&
           cmake --install "$dir/build-win"; } > "$log" 2>&1; then
        tail -40 "$log" >&2
        echo "Cross-building $package failed (end of its log above)." >&2
        exit 1
    fi
}

build libpng1.6 -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
build libjpeg-turbo -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
# JUCE's JPEG loader includes libjpeg's internal header, which the library does not install.
cp "$(find "$work" -maxdepth 2 -name jpegint.h | head -1)" "$prefix/include/"
build libogg -DINSTALL_DOCS=OFF
build flac -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF -DBUILD_CXXLIBS=OFF -DINSTALL_MANPAGES=OFF \
    -DWITH_OGG=ON -DWITH_STACK_PROTECTOR=OFF
touch "$prefix/.complete"
echo "$prefix"
