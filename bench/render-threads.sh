#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# velkor-render with one thread and with two, as whole processes: the two commands in turn, RUNS counted pairs
# after one warm-up pair, the 16-track demo session LENGTH seconds long written to /dev/null. Prints each
# pair's wall times and their ratio, then the median ratio: a pair runs close together in time, so what else
# the machine is doing weighs on both of its runs alike.
#   bench/render-threads.sh [path/to/velkor-render]      (RUNS=5 LENGTH=60 by default)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tool="${1:-$root/build/tools/velkor-render}"
runs="${RUNS:-5}"
length="${LENGTH:-60}"

seconds() {
    local start end
    start=$(date +%s%N)
    "$tool" --tracks 16 --length "$length" --threads "$1" --no-progress -o - > /dev/null 2>&1
    end=$(date +%s%N)
    echo $(( (end - start) / 1000000 ))
}

seconds 1 > /dev/null
seconds 2 > /dev/null
ratios=()
printf '%-6s %12s %12s %8s\n' pair "1 thread ms" "2 threads ms" ratio
for ((i = 1; i <= runs; i++)); do
    one=$(seconds 1)
    two=$(seconds 2)
    ratio=$(awk -v a="$two" -v b="$one" 'BEGIN { printf "%.3f", a / b }')
    ratios+=("$ratio")
    printf '%-6s %12s %12s %8s\n' "$i" "$one" "$two" "$ratio"
done
printf '%s\n' "${ratios[@]}" | sort -n | awk '{ r[NR] = $1 } END { printf "median ratio 2 / 1: %s (min %s, max %s)\n", r[int((NR + 1) / 2)], r[1], r[NR] }'
