#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that building, testing and the tools need. Does nothing when all are present.
#
#   --build   only what building the plug-ins and velkor-render needs (the main job): no test hosts, sanitizers,
#             Windows toolchain or Wine, which a first render would otherwise wait for.
set -euo pipefail

build_only=0
if [ "${1:-}" = "--build" ]; then
    build_only=1
fi

packages=(
    cmake g++ make pkg-config ccache      # toolchain (ccache keeps rebuilds of JUCE cheap)
    patch                                 # applies cmake/patches to a copy of JUCE at configure time
    juce-modules-source                   # JUCE 7 with its VST3 SDK and CMake package
    libcli11-dev                          # velkor-render reads its command line with CLI11 (header-only)
    nlohmann-json3-dev                    # ... and its session files with nlohmann/json (header-only)
    help2man                              # velkor-render's manual page, made from its --help and --version
)
test_packages=(
    libgtest-dev                          # unit, processor and hosted tests
    libbenchmark-dev                      # bench/
    clang libclang-rt-14-dev              # the state-document fuzzer (libFuzzer, AddressSanitizer, UBSan)
    xvfb xauth fonts-dejavu-core          # editor tests and screenshots on a virtual display
    libxtst-dev                           # the editor tests click through the display as a user does (XTest)
    ardour                                # the DAW test: a real host, headless, through ardour7-lua
    lilv-utils                            # lv2ls and lv2info check the LV2 bundles as a non-JUCE host reads them
    liblilv-dev                           # a small lilv host runs the LV2 bundles as jalv and Qtractor do
    dpkg-dev                              # the .deb package: dpkg-shlibdeps finds what the binaries depend on
    lintian file                          # the package test: Debian's checks on the .deb, stripped binaries
    g++-mingw-w64-x86-64-posix            # the Windows x64 build (cmake/toolchains/windows-x64-mingw.cmake)
    libz-mingw-w64-dev                    # zlib for it; scripts/windows-deps.sh cross-builds the rest from source
    wine wine64                           # runs the Windows build's tests and tools
    nsis                                  # the Windows installer (the zip of the bundles needs only CMake)
)

if [ "$build_only" -eq 0 ]; then
    packages+=("${test_packages[@]}")
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

# scripts/windows-deps.sh builds libraries from Debian's source packages: that needs a deb-src entry for the
# archive this machine already uses (deb822 Debian 12 style, or a classic sources.list).
need_update=0
if [ "$build_only" -eq 0 ] && ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
            $sudo tee /etc/apt/sources.list.d/velkor-deb-src.sources > /dev/null
    else
        grep -hs '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
            $sudo tee /etc/apt/sources.list.d/velkor-deb-src.list > /dev/null
    fi
    need_update=1
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    if [ "$need_update" -eq 1 ]; then
        $sudo apt-get update -qq
    fi
    exit 0
fi

echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
