#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows installer under Wine, in a Wine prefix of its own made anew, as on a machine that never had Velkor:
# a silent install puts every staged file in place and lists the program under the 64-bit uninstall key; a host
# finds the installed bundles where Windows hosts look and runs them; a silent uninstall leaves nothing of Velkor
# behind; an older version (made by the same build script, with a file this version no longer has) is replaced
# whole by installing this one over it. Another maker's plug-in in the VST3 folder survives all of it.
#
#   check-installer.sh BUILD_DIR VERSION WINE INSTALLER INSTALLED_BUNDLES_TESTS STAGE OLDER_INSTALLER MAKE_OLDER...
# MAKE_OLDER... is the command that writes OLDER_INSTALLER, version 0.0.1, which also installs
# Program Files\Velkor\CHANGELOG.md.
set -euo pipefail
build_dir="$1" version="$2" wine="$3" installer="$4" installed_tests="$5" stage="$6" older="$7"
shift 7
wineserver="$(dirname "$wine")/wineserver"

export WINEPREFIX="$build_dir/installer-wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velkor'
vst3="$WINEPREFIX/drive_c/Program Files/Common Files/VST3"
program="$WINEPREFIX/drive_c/Program Files/Velkor"
foreign="$vst3/Other Maker.vst3/Contents/x86_64-win/Other Maker.vst3"

fail() {
    echo "FAILED: $*" >&2
    exit 1
}
# Runs a Windows program and waits until every process it started has ended (the uninstaller hands over to a
# copy of itself in the temporary folder and returns at once), so the files and the registry are settled.
run() {
    local rc=0
    timeout 300 "$wine" "$@" || rc=$?
    timeout 300 "$wineserver" -w
    return "$rc"
}
registry_value() {
    "$wine" reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | awk -v name="$1" '$1 == name { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'
}
# Every staged file installed as built, the uninstaller, the uninstall key with this version in the 64-bit view.
expect_installed() {
    local file
    while IFS= read -r -d '' file; do
        local relative="${file#"$stage/"}"
        case "$relative" in
            VST3/*) cmp -s "$file" "$vst3/${relative#VST3/}" || fail "$relative not installed as built" ;;
            Velkor/*) cmp -s "$file" "$program/${relative#Velkor/}" || fail "$relative not installed as built" ;;
        esac
    done < <(find "$stage/VST3" "$stage/Velkor" -type f -print0)
    [ -f "$program/uninstall.exe" ] || fail "no uninstaller in Program Files\\Velkor"
    [ "$(registry_value DisplayVersion)" = "$version" ] || fail "DisplayVersion is '$(registry_value DisplayVersion)'"
    [ "$(registry_value Publisher)" = "Zemdo" ] || fail "Publisher is '$(registry_value Publisher)'"
    [ "$(registry_value UninstallString)" = '"C:\Program Files\Velkor\uninstall.exe"' ] ||
        fail "UninstallString is '$(registry_value UninstallString)'"
    if "$wine" reg query 'HKLM\Software\Wow6432Node\Microsoft\Windows\CurrentVersion\Uninstall\Velkor' > /dev/null 2>&1; then
        fail "the uninstall key is in the 32-bit registry view"
    fi
    [ "$(cat "$foreign")" = "not ours" ] || fail "another maker's plug-in was changed"
}

[ -x "$wineserver" ] || fail "no wineserver beside $wine"
if [ -d "$WINEPREFIX" ]; then
    "$wineserver" -k 2> /dev/null || true
    rm -rf "$WINEPREFIX"
fi
run wineboot --init
mkdir -p "$(dirname "$foreign")"
echo "not ours" > "$foreign"

expect_removed() {
    [ ! -e "$program" ] || fail "Program Files\\Velkor is still there: $(ls -A "$program")"
    [ ! -e "$vst3/Velkor Channel.vst3" ] && [ ! -e "$vst3/Velkor Bus.vst3" ] || fail "a bundle is still there"
    "$wine" reg query "$key" > /dev/null 2>&1 && fail "the uninstall key is still there"
    [ "$(cat "$foreign")" = "not ours" ] || fail "another maker's plug-in did not survive the uninstall"
    local left
    # Paths inside the prefix only: the prefix's own path (the build tree, wherever the project is cloned) may hold
    # the name too.
    left="$(cd "$WINEPREFIX/drive_c" && find . -ipath '*velkor*' -not -path '*/Temp/*')"
    [ -z "$left" ] || fail "left behind: $left"
}

echo "== silent install"
run "$installer" /S
expect_installed
if find "$vst3" -mindepth 1 -maxdepth 1 | grep -v -e '/Velkor Channel.vst3$' -e '/Velkor Bus.vst3$' -e '/Other Maker.vst3$'; then
    fail "the installer put something else into the VST3 folder"
fi

echo "== the installed bundles in a host"
run "$installed_tests" || fail "the installed bundles did not load or process"

if [ -f "$stage/Velkor/velkor-render.exe" ]; then
    echo "== the installed velkor-render.exe"
    printed="$(run 'C:\Program Files\Velkor\velkor-render.exe' --version | tr -d '\r')" || fail "velkor-render.exe --version failed"
    [ "$printed" = "velkor-render $version" ] || fail "velkor-render.exe --version printed '$printed'"
fi

echo "== silent uninstall"
run 'C:\Program Files\Velkor\uninstall.exe' /S
expect_removed

echo "== install over an older version"
"$@" > /dev/null || fail "could not make the older installer"
run "$older" /S
[ -f "$program/CHANGELOG.md" ] || fail "the older version did not install"
[ "$(registry_value DisplayVersion)" = "0.0.1" ] || fail "the older version is not listed"
echo "an older build" > "$vst3/Velkor Channel.vst3/Contents/x86_64-win/Velkor Channel.vst3"
run "$installer" /S
expect_installed
[ ! -e "$program/CHANGELOG.md" ] || fail "a file of the older version stayed behind"

run 'C:\Program Files\Velkor\uninstall.exe' /S
expect_removed
echo "installed, used, uninstalled, upgraded and uninstalled again cleanly"
