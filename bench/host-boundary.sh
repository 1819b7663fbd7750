#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What the plug-ins cost a host, Linux and Windows side by side on this machine: velkor-host-bench from the Linux
# build tree and velkor-host-bench.exe from the Windows one (under Wine), each case as its own process, the two
# systems in turn, ROUNDS times. Prints the median share of a core of every case on each system, the Windows /
# Linux ratio (taken round by round, then the median), and each plug-in's small-block cost over its 512-sample
# cost (the same). Needs ./scripts/build.sh velkor-host-bench and ./scripts/build-windows.sh velkor-host-bench.
#
#   bench/host-boundary.sh             ROUNDS=3 CPU_SECONDS=2 by default
#   SYSTEMS=linux bench/host-boundary.sh    one system only
#
# Cases: channel and bus through the VST3 boundary (48 kHz stereo float, nominal and heavy drive, blocks of 512,
# 64, 32 and 16 samples); the engine alone (what the two compilers made of it); and the reference loop, the same
# instructions on both systems, whose ratio is what Wine and the two CPU clocks add by themselves.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
linux_tree="${BUILD_DIR:-$root/build}"
windows_tree="${WIN_BUILD_DIR:-$root/build-win}"
rounds="${ROUNDS:-3}"
cpu="${CPU_SECONDS:-2}"
systems="${SYSTEMS:-linux windows}"

linux_bench="$linux_tree/bench/velkor-host-bench"
windows_bench="$windows_tree/bench/velkor-host-bench.exe"
wine=(env WINEPREFIX="$windows_tree/wine-prefix" WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=" /usr/lib/wine/wine64)
for system in $systems; do
    bench="${system}_bench"
    if [ ! -x "${!bench}" ] && [ ! -f "${!bench}" ]; then
        echo "missing ${!bench}: build it first (see the top of this script)" >&2
        exit 1
    fi
done
if [[ " $systems " == *" windows "* ]] && [ ! -d "$windows_tree/wine-prefix" ]; then
    "${wine[@]}" wineboot --init > /dev/null 2>&1
fi

cases=(
    "channel nominal 512" "bus nominal 512" "channel heavy 512" "bus heavy 512"
    "channel nominal 64" "bus nominal 64" "channel nominal 32" "bus nominal 32" "channel nominal 16" "bus nominal 16"
    "channel-engine nominal 512" "bus-engine nominal 512" "channel-engine heavy 512" "bus-engine heavy 512"
    "reference nominal 512"
)

results="$(mktemp)"
trap 'rm -f "$results"' EXIT
echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start; $rounds rounds of ${cpu} s of CPU a case" >&2
for round in $(seq "$rounds"); do
    for case in "${cases[@]}"; do
        for system in $systems; do
            if [ "$system" = linux ]; then
                line="$("$linux_bench" $case "$cpu")"
            else
                line="$("${wine[@]}" "$windows_bench" $case "$cpu" | tr -d '\r')"
            fi
            echo "$round $system $line" >> "$results"
            echo "round $round $system: $line" >&2
        done
    done
done
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end" >&2

# Fields: round system subject level block core%=x ...
awk -v systems="$systems" '
    function median(list,    n, a, i, j, t) {
        n = split(list, a, " ")
        for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    {
        core = $6; sub(/core%=/, "", core)
        key = $3 " " $4 " " $5
        value[$1, $2, key] = core
        all[$2, key] = all[$2, key] " " core
        if (!(key in seen)) { seen[key] = 1; order[++count] = key }
        last = $1
    }
    END {
        split(systems, sys, " ")
        printf "%-28s", "case (% of one core)"
        for (s = 1; sys[s] != ""; s++) printf " %10s", sys[s]
        if (sys[2] != "") printf " %15s", sys[2] "/" sys[1]
        printf "\n"
        for (k = 1; k <= count; k++) {
            key = order[k]
            printf "%-28s", key
            for (s = 1; sys[s] != ""; s++) printf " %10.3f", median(all[sys[s], key])
            if (sys[2] != "") {
                ratios = ""
                for (r = 1; r <= last; r++)
                    if (value[r, sys[1], key] > 0) ratios = ratios " " value[r, sys[2], key] / value[r, sys[1], key]
                printf " %15.3f", median(ratios)
            }
            printf "\n"
        }
        printf "\nsmall blocks over 512-sample blocks (nominal level), median of the rounds\n"
        for (s = 1; sys[s] != ""; s++)
            for (p = 1; p <= 2; p++) {
                plugin = p == 1 ? "channel" : "bus"
                for (b = 1; b <= 3; b++) {
                    block = b == 1 ? 64 : b == 2 ? 32 : 16
                    ratios = ""
                    for (r = 1; r <= last; r++) {
                        base = value[r, sys[s], plugin " nominal 512"]
                        if (base > 0) ratios = ratios " " value[r, sys[s], plugin " nominal " block] / base
                    }
                    printf "%-8s %-8s %3d / 512: %.3f\n", sys[s], plugin, block, median(ratios)
                }
            }
    }' "$results"
