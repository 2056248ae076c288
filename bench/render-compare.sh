#!/usr/bin/env bash
# Pages per second of the kit's renderer (qvpdf render-all, in one process and in a pool of QVPDF_JOBS processes)
# next to pdftoppm and mutool, all at a width of 1024 pixels, on the same generated inputs, in one run. Inputs and outputs stay in a RAM folder; the other renderers
# write their raster output to /dev/null, the kit keeps its bitmaps in memory only.
#   bench/render-compare.sh            builds build/release first
#   BUILD_DIR=build/x bench/render-compare.sh
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build/release}"
RAM="${RAM_DIR:-/dev/shm}"

cmake --preset release -B "$BUILD" >/dev/null
cmake --build "$BUILD" --target qvpdf bench_pdf >/dev/null

WORK="$(mktemp -d "$RAM/render-compare.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
"$BUILD/bench/bench_pdf" --write-inputs "$WORK"

# The best of RUNS runs (default 3): other work on the machine only ever makes a run slower.
seconds() {
    local start end best=""
    for ((run = 0; run < ${RUNS:-3}; run++)); do
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s%N)
        if [[ -z "$best" || $((end - start)) -lt $best ]]; then best=$((end - start)); fi
    done
    echo "scale=3; $best / 1000000000" | bc
}

echo "load average before the run: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
printf '%-20s %-10s %8s %10s %10s\n' document renderer pages seconds pages/s
for name in pages-1000.pdf catalogue-300.pdf; do
    input="$WORK/$name"
    pages=$("$BUILD/tools/qvpdf/qvpdf" info "$input" | sed -n 's/^pages: //p')
    report() {
        local renderer=$1 time=$2
        printf '%-20s %-10s %8d %10.3f %10.1f\n' "$name" "$renderer" "$pages" "$time" "$(echo "$pages / $time" | bc -l)"
    }
    # One process, then the kit's pool of render processes.
    for jobs in ${QVPDF_JOBS:-1 2 4}; do
        report "qvpdf -j$jobs" "$(seconds "$BUILD/tools/qvpdf/qvpdf" render-all "$input" --width 1024 --jobs "$jobs")"
    done
    report pdftoppm "$(seconds pdftoppm -scale-to-x 1024 -scale-to-y -1 "$input")"
    if command -v mutool >/dev/null; then
        report mutool "$(seconds mutool draw -q -w 1024 -F pnm -o /dev/null "$input")"
    else
        printf '%-20s %-10s (not installed: ./dev setup)\n' "$name" mutool
    fi
done
