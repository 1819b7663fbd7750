#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the release packages from a finished build tree, installs the .deb into a scratch root (dpkg -x) and
# uses what got installed as a user would: velkor-render from the package must load the package's own bundles,
# in both formats. The binaries must be stripped and must not name the build or source tree.
#   check-package.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build="$1"
source="$2"
version="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "package check: $*" >&2; exit 1; }

(cd "$build" && cpack -B "$work/out" > "$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb="$(ls "$work"/out/*.deb)"
tgz="$(ls "$work"/out/*.tar.gz)"
dpkg-deb --field "$deb" Version | grep -qx "$version" || fail "the .deb is not version $version"
dpkg-deb --field "$deb" Depends | grep -q "libc6" || fail "the .deb declares no dependencies"

root="$work/root"
dpkg -x "$deb" "$root"
tar tzf "$tgz" > "$work/tgz-contents"
for path in "usr/bin/velkor-render" \
            "usr/lib/vst3/Velkor Channel.vst3/Contents/x86_64-linux/Velkor Channel.so" \
            "usr/lib/vst3/Velkor Bus.vst3/Contents/x86_64-linux/Velkor Bus.so" \
            "usr/lib/lv2/Velkor Channel.lv2/libVelkor Channel.so" "usr/lib/lv2/Velkor Channel.lv2/manifest.ttl" \
            "usr/lib/lv2/Velkor Bus.lv2/libVelkor Bus.so" "usr/lib/lv2/Velkor Bus.lv2/manifest.ttl"; do
    [ -f "$root/$path" ] || fail "the .deb lacks $path"
    grep -qxF "${path#usr/}" "$work/tgz-contents" || fail "the .tar.gz lacks ${path#usr/}"
    if [[ "$path" != *.ttl ]]; then
        file "$root/$path" | grep -q ", stripped" || fail "$path is not stripped"
        if strings -a "$root/$path" | grep -qF -e "$build" -e "$source"; then fail "$path names the build or source tree"; fi
    fi
done

# The installed tool finds the installed bundles (bin/../lib/<format>) and renders through them.
for format in vst3 lv2; do
    "$root/usr/bin/velkor-render" --no-progress --plugin-format "$format" --length 0.5 -o "$work/$format.wav" \
        > "$work/$format.log" 2>&1 || { cat "$work/$format.log" >&2; fail "the installed velkor-render failed ($format)"; }
    grep -qF "$root/usr/bin/../lib/$format/Velkor Channel.$format" "$work/$format.log" \
        || grep -qF "$root/usr/lib/$format/Velkor Channel.$format" "$work/$format.log" \
        || { cat "$work/$format.log" >&2; fail "the installed velkor-render did not use the installed $format bundles"; }
done
echo "package check: $(basename "$deb") and $(basename "$tgz") install and run"
