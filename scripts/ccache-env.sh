# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the build scripts: lets ccache reuse objects between checkouts in different folders (a CI clone,
# a second work tree), which matters for the sanitizer and fuzzer trees that rebuild JUCE.
root="${root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
