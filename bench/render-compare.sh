#!/usr/bin/env bash
# The kit's renderer (qvpdf render-all: one process, the pool as it sizes itself, and a fixed pool of QVPDF_POOL
# processes) next to pdftoppm and mutool, all at a width of 1024 pixels, on the same generated corpus, in one run:
#   text      1,000 pages of running text in embedded fonts      photos   300 pages of generated photographs
#   vector    200 pages of dense line art                        typeset  ~117 pages of a typeset report
#   others    30 small files written by other programs: cuts of the above and of two test fixtures, each passed
#             through pdftocairo, mutool convert, mutool clean, qpdf (object streams) and ghostscript
# For each class and renderer: wall time, and user and system CPU per page (the best of RUNS runs by wall time;
# other work on the machine only ever makes a run slower), then whether the goals hold. Inputs stay in a RAM
# folder; the other renderers write their raster output to /dev/null, the kit keeps its bitmaps in memory only.
#   bench/render-compare.sh              builds build/release first
#   BUILD_DIR=build/x RUNS=1 CLASSES="text others" bench/render-compare.sh
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build/release}"
RAM="${RAM_DIR:-/dev/shm}"
RUNS="${RUNS:-3}"
CLASSES="${CLASSES:-text photos vector typeset others}"
POOL="${QVPDF_POOL:-4}"
QVPDF="$BUILD/tools/qvpdf/qvpdf"
export QT_QPA_PLATFORM=offscreen

for tool in mutool pdftoppm pdftocairo qpdf gs bc; do
    command -v "$tool" >/dev/null || { echo "render-compare: $tool is not installed (./dev setup)" >&2; exit 1; }
done

cmake --preset release -B "$BUILD" >/dev/null
cmake --build "$BUILD" --target qvpdf bench_pdf >/dev/null

WORK="$(mktemp -d "$RAM/render-compare.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
"$BUILD/bench/bench_pdf" --write-inputs "$WORK" 2>/dev/null

# The small files from other producers: cuts of the corpus and two fixtures, each rewritten by five programs.
mkdir -p "$WORK/others" "$WORK/cuts"
qpdf --empty --pages "$WORK/text-1000.pdf" 1-8 -- "$WORK/cuts/text.pdf"
qpdf --empty --pages "$WORK/photos-300.pdf" 1-3 -- "$WORK/cuts/photos.pdf"
qpdf --empty --pages "$WORK/vector-200.pdf" 1-3 -- "$WORK/cuts/vector.pdf"
qpdf --empty --pages "$WORK/typeset-117.pdf" 1-8 -- "$WORK/cuts/typeset.pdf"
cp "$WORK/geometry.pdf" "$WORK/rulers.pdf" "$WORK/cuts/"
for source in "$WORK"/cuts/*.pdf; do
    name="$(basename "$source" .pdf)"
    pdftocairo -pdf "$source" "$WORK/others/$name-cairo.pdf" 2>/dev/null || true
    mutool convert -o "$WORK/others/$name-muconvert.pdf" "$source" 2>/dev/null || true
    mutool clean -ggg -z "$source" "$WORK/others/$name-muclean.pdf" 2>/dev/null || true
    qpdf --object-streams=generate "$source" "$WORK/others/$name-objstm.pdf" 2>/dev/null || true
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$WORK/others/$name-gs.pdf" "$source" \
        >/dev/null 2>&1 || true
done
# A file a producer could not write, or one the kit cannot open, is left out for every renderer alike.
for file in "$WORK"/others/*.pdf; do
    "$QVPDF" info "$file" >/dev/null 2>&1 || { echo "left out: $(basename "$file")"; rm -f "$file"; }
done
OTHERS=("$WORK"/others/*.pdf)

input_of() {
    case "$1" in
        text) echo "$WORK/text-1000.pdf" ;;
        photos) echo "$WORK/photos-300.pdf" ;;
        vector) echo "$WORK/vector-200.pdf" ;;
        typeset) echo "$WORK/typeset-117.pdf" ;;
    esac
}

pages_of() {
    "$QVPDF" info "$1" | sed -n 's/^pages: //p'
}

# One renderer on one file: its command line into CMD.
renderer_command() {
    local renderer=$1 file=$2
    case "$renderer" in
        qvpdf-1) CMD=("$QVPDF" render-all "$file" --width 1024 --jobs 1) ;;
        qvpdf-sized) CMD=("$QVPDF" render-all "$file" --width 1024) ;;
        qvpdf-pool) CMD=("$QVPDF" render-all "$file" --width 1024 --jobs "$POOL") ;;
        pdftoppm) CMD=(pdftoppm -scale-to-x 1024 -scale-to-y -1 "$file") ;;
        mutool) CMD=(mutool draw -q -w 1024 -F pnm -o /dev/null "$file") ;;
    esac
}

# Runs `renderer` over every file of the class once; prints "wall user system" in seconds (CPU of all processes).
run_once() {
    local renderer=$1 class=$2 files=() file
    if [[ "$class" == others ]]; then files=("${OTHERS[@]}"); else files=("$(input_of "$class")"); fi
    local script=""
    for file in "${files[@]}"; do
        renderer_command "$renderer" "$file"
        script+="$(printf '%q ' "${CMD[@]}") >/dev/null 2>&1 || exit 1;"
    done
    /usr/bin/time -f "%e %U %S" -o "$WORK/time" bash -c "$script" || { echo "failed"; return; }
    cat "$WORK/time"
}

# The best of RUNS runs by wall time: "wall user system".
measure() {
    local best="" line
    for ((run = 0; run < RUNS; run++)); do
        line="$(run_once "$1" "$2")"
        [[ "$line" == failed ]] && { echo failed; return; }
        if [[ -z "$best" || $(echo "${line%% *} < ${best%% *}" | bc) -eq 1 ]]; then best="$line"; fi
    done
    echo "$best"
}

declare -A WALL USER SYS
GOALS=()
echo "load average before the run: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors, best of $RUNS"
printf '%-8s %6s %-12s %9s %12s %12s %12s\n' class pages renderer wall_s user_ms/pg sys_ms/pg cpu_ms/pg
for class in $CLASSES; do
    if [[ "$class" == others ]]; then
        pages=0
        for file in "${OTHERS[@]}"; do pages=$((pages + $(pages_of "$file"))); done
        label="others (${#OTHERS[@]} files)"
    else
        pages=$(pages_of "$(input_of "$class")")
        label="$class"
    fi
    for renderer in qvpdf-1 qvpdf-sized qvpdf-pool mutool pdftoppm; do
        read -r wall user sys <<<"$(measure "$renderer" "$class")"
        if [[ "$wall" == failed ]]; then
            printf '%-8s %6d %-12s %9s\n' "$class" "$pages" "$renderer" failed
            continue
        fi
        WALL[$class,$renderer]=$wall
        USER[$class,$renderer]=$user
        SYS[$class,$renderer]=$sys
        printf '%-8s %6d %-12s %9.2f %12.2f %12.2f %12.2f\n' "$class" "$pages" "$renderer" "$wall" \
            "$(echo "1000 * $user / $pages" | bc -l)" "$(echo "1000 * $sys / $pages" | bc -l)" \
            "$(echo "1000 * ($user + $sys) / $pages" | bc -l)"
    done
    # The goals, judged on what a user gets by default (the sized pool) and on one process for CPU.
    verdict() { if [[ $(echo "$1" | bc -l) -eq 1 ]]; then echo holds; else echo misses; fi; }
    mutool_wall=${WALL[$class,mutool]:-}
    sized_wall=${WALL[$class,qvpdf-sized]:-}
    one_cpu=$(echo "${USER[$class,qvpdf-1]:-0} + ${SYS[$class,qvpdf-1]:-0}" | bc -l)
    mutool_cpu=$(echo "${USER[$class,mutool]:-0} + ${SYS[$class,mutool]:-0}" | bc -l)
    if [[ -n "$mutool_wall" && -n "$sized_wall" ]]; then
        if ((pages >= 100)); then
            GOALS+=("$(printf '%-22s wall %.2f s <= mutool %.2f s: %s' "$label" "$sized_wall" "$mutool_wall" \
                "$(verdict "$sized_wall <= $mutool_wall")")")
        fi
        GOALS+=("$(printf '%-22s CPU/page one process %.2f ms <= 2 x mutool %.2f ms: %s' "$label" \
            "$(echo "1000 * $one_cpu / $pages" | bc -l)" "$(echo "1000 * $mutool_cpu / $pages" | bc -l)" \
            "$(verdict "$one_cpu <= 2 * $mutool_cpu")")")
        GOALS+=("$(printf '%-22s system %.2f s <= 10%% of user %.2f s (one process): %s' "$label" \
            "${SYS[$class,qvpdf-1]}" "${USER[$class,qvpdf-1]}" \
            "$(verdict "${SYS[$class,qvpdf-1]} <= 0.1 * ${USER[$class,qvpdf-1]}")")")
    fi
done
echo "load average after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "goals (wall judged on render-all as it sizes itself; CPU and system time on one process):"
printf '  %s\n' "${GOALS[@]}"
