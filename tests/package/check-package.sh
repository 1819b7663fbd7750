#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the release packages from a finished build tree as a user would, with the packages' staging folder under
# the home folder, and checks what they hold and where they write: nothing outside the staging folder, a .tar.gz
# of bin/, lib/vst3/ and lib/lv2/, and a .deb that Debian's lintian passes without an error or a warning.
# Installs the .deb into a scratch root (dpkg -x) and uses it there: velkor-render from the package must load the
# package's own bundles, in both formats. The binaries must be stripped and must not name the build or source
# tree. Then cmake --install into the per-user and other prefixes, each with its own scratch home.
#   check-package.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build="$1"
source="$2"
version="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "package check: $*" >&2; exit 1; }

# Lists what lies in a scratch home besides the folders named after it, one path a line.
strays() {
    local home="$1"
    shift
    local keep=()
    for name in "$@"; do keep+=(! -path "$home/$name" ! -path "$home/$name/*"); done
    find "$home" -mindepth 1 "${keep[@]}"
}

home="$work/home"
mkdir -p "$home"
(cd "$build" && HOME="$home" cpack -B "$home/packages" > "$work/cpack.log" 2>&1) \
    || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
[ -z "$(strays "$home" packages)" ] || fail "cpack wrote outside its folder: $(strays "$home" packages)"
deb="$(ls "$home"/packages/*.deb)"
tgz="$(ls "$home"/packages/*.tar.gz)"
dpkg-deb --field "$deb" Version | grep -qx "$version" || fail "the .deb is not version $version"
dpkg-deb --field "$deb" Depends | grep -q "libc6" || fail "the .deb declares no dependencies"

# Debian's own checks, as a user's apt would meet the package. Overrides would need a comment saying why.
lintian --fail-on error,warning "$deb" > "$work/lintian.log" 2>&1 \
    || { cat "$work/lintian.log" >&2; fail "lintian found errors or warnings in $(basename "$deb")"; }

root="$work/root"
dpkg -x "$deb" "$root"
tar tzf "$tgz" > "$work/tgz-contents"
grep -v -E '^(\./)?((bin|lib|share|share/man|share/doc)/?|(bin|lib/vst3|lib/lv2|share/man/man1|share/doc/velkor)/.*)$' \
    "$work/tgz-contents" && fail "the .tar.gz holds the paths above, outside bin/, lib/ and share/"
for path in "usr/bin/velkor-render" \
            "usr/lib/vst3/Velkor Channel.vst3/Contents/x86_64-linux/Velkor Channel.so" \
            "usr/lib/vst3/Velkor Bus.vst3/Contents/x86_64-linux/Velkor Bus.so" \
            "usr/lib/lv2/Velkor Channel.lv2/libVelkor Channel.so" "usr/lib/lv2/Velkor Channel.lv2/manifest.ttl" \
            "usr/lib/lv2/Velkor Bus.lv2/libVelkor Bus.so" "usr/lib/lv2/Velkor Bus.lv2/manifest.ttl" \
            "usr/share/man/man1/velkor-render.1.gz" "usr/share/doc/velkor/copyright" \
            "usr/share/doc/velkor/changelog.gz"; do
    [ -f "$root/$path" ] || fail "the .deb lacks $path"
    grep -qxF "${path#usr/}" "$work/tgz-contents" || fail "the .tar.gz lacks ${path#usr/}"
    if [[ "$path" == *.so || "$path" == */bin/* ]]; then
        file "$root/$path" | grep -q ", stripped" || fail "$path is not stripped"
        if strings -a "$root/$path" | grep -qF -e "$build" -e "$source"; then fail "$path names the build or source tree"; fi
    fi
done

# The licence's text travels with the binaries in the .tar.gz; the .deb leaves it to /usr/share/common-licenses.
grep -qxF "share/doc/velkor/LICENSE" "$work/tgz-contents" || fail "the .tar.gz lacks the licence's text"
cmp -s <(tar xzOf "$tgz" share/doc/velkor/LICENSE) "$source/LICENSE" || fail "the .tar.gz's LICENSE is not the GPL text of the source"
[ ! -e "$root/usr/share/doc/velkor/LICENSE" ] || fail "the .deb carries a copy of the GPL"

# The manual page is the tool's own --help, and the changelog's newest entry is this version.
man -l "$root/usr/share/man/man1/velkor-render.1.gz" 2> /dev/null | grep -q -- "--plugin-format" \
    || fail "the manual page does not list velkor-render's options"
zcat "$root/usr/share/doc/velkor/changelog.gz" | head -1 | grep -qF "velkor ($version)" \
    || fail "the changelog's newest entry is not $version"

# The installed tool finds the installed bundles (bin/../lib/<format>) and renders through them.
for format in vst3 lv2; do
    "$root/usr/bin/velkor-render" --no-progress --plugin-format "$format" --length 0.5 -o "$work/$format.wav" \
        > "$work/$format.log" 2>&1 || { cat "$work/$format.log" >&2; fail "the installed velkor-render failed ($format)"; }
    grep -qF "$root/usr/bin/../lib/$format/Velkor Channel.$format" "$work/$format.log" \
        || grep -qF "$root/usr/lib/$format/Velkor Channel.$format" "$work/$format.log" \
        || { cat "$work/$format.log" >&2; fail "the installed velkor-render did not use the installed $format bundles"; }
done

# cmake --install follows the prefix it is given: only ~/.local itself means the per-user plug-in folders (which
# hosts search); a prefix elsewhere under the home folder, or a staged install (DESTDIR), keeps to the prefix.
# @H@ stands for each case's scratch home, @W@ for the scratch folder outside it.
#   case | prefix | DESTDIR | where the VST3 bundles must land | the LV2 bundles | what else may be in the home
cases=(
    "per-user|@H@/.local||@H@/.vst3|@H@/.lv2|.local .vst3 .lv2"
    "under-home|@H@/opt/velkor||@H@/opt/velkor/lib/vst3|@H@/opt/velkor/lib/lv2|opt"
    "staged|@H@/.local|@W@/stage|@W@/stage@H@/.local/lib/vst3|@W@/stage@H@/.local/lib/lv2|"
)
for row in "${cases[@]}"; do
    home="$work/install-${row%%|*}"
    row="${row//@H@/$home}"
    IFS='|' read -r name prefix destdir vst3 lv2 allowed <<< "${row//@W@/$work}"
    mkdir -p "$home"
    HOME="$home" DESTDIR="$destdir" cmake --install "$build" --strip --prefix "$prefix" > "$work/install.log" 2>&1 \
        || { cat "$work/install.log" >&2; fail "cmake --install ($name) failed"; }
    for bundle in "$vst3/Velkor Channel.vst3" "$vst3/Velkor Bus.vst3" "$lv2/Velkor Channel.lv2" "$lv2/Velkor Bus.lv2"; do
        [ -d "$bundle" ] || fail "cmake --install ($name) did not put $bundle"
    done
    [ -f "$destdir$prefix/share/man/man1/velkor-render.1.gz" ] || fail "cmake --install ($name) left out the manual page"
    # shellcheck disable=SC2086 # the allowed names are a list
    [ -z "$(strays "$home" $allowed)" ] || fail "cmake --install ($name) wrote into the home folder: $(strays "$home" $allowed)"
done
echo "package check: $(basename "$deb") and $(basename "$tgz") pass lintian, install and run; cmake --install keeps to its prefix"
