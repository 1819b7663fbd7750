#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that building, testing and the tools need. Does nothing when all are present.
set -euo pipefail

packages=(
    cmake g++ make pkg-config ccache      # toolchain (ccache keeps rebuilds of JUCE cheap)
    patch                                 # applies cmake/patches to a copy of JUCE at configure time
    juce-modules-source                   # JUCE 7 with its VST3 SDK and CMake package
    libgtest-dev                          # unit, processor and hosted tests
    libbenchmark-dev                      # bench/
    libcli11-dev                          # velkor-render reads its command line with CLI11 (header-only)
    clang libclang-rt-14-dev              # the state-document fuzzer (libFuzzer, AddressSanitizer, UBSan)
    xvfb xauth fonts-dejavu-core          # editor tests and screenshots on a virtual display
    ardour                                # the DAW test: a real host, headless, through ardour7-lua
    lilv-utils                            # lv2ls and lv2info check the LV2 bundles as a non-JUCE host reads them
    liblilv-dev                           # a small lilv host runs the LV2 bundles as jalv and Qtractor do
    dpkg-dev                              # the .deb package: dpkg-shlibdeps finds what the binaries depend on
    help2man                              # velkor-render's manual page, made from its --help and --version
    lintian file                          # the package test: Debian's checks on the .deb, stripped binaries
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
