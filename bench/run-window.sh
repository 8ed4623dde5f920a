#!/usr/bin/env bash
# What presenting frames costs the host in the launcher's real window: starts
# an Xvfb server of its own (Mesa's llvmpipe draws), builds present-frames
# (Release) and runs a guest that rewrites the whole screen every frame, with
# and without the pixel-buffer object (MESA_EXTENSION_OVERRIDE hides it):
#
#   mode 13h on svga_s3, Normal2x:            640 x 400 output
#   mode 12h on svga_s3, "normal2x forced":  1280 x 960 output
#
# in the launcher's 960 x 540 window. Prints per case the host milliseconds
# per presented frame spent in the output (opening the frame buffer and
# presenting: upload, quad, bezels and fade, swap) and the whole process's CPU
# time per frame (the guest runs at fixed 30000 cycles).
#
# Then the cost of an idle DOS prompt in the same window: the Release quarvo
# at the shell's prompt, its whole CPU time (user and system, from /proc) over
# the idle seconds once the fade-in is over, as the share of one core.
#
#   bench/run-window.sh [--build-dir DIR] [--no-build] [--frames N] [--runs N]
#                       [--idle-seconds N]
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR="$REPO/build-release"
BUILD=1
FRAMES=350
RUNS=3
IDLE_SECONDS=10

while [ $# -gt 0 ]; do
    case "$1" in
    --build-dir)
        BUILD_DIR=${2:?--build-dir needs a value}
        shift 2
        ;;
    --no-build)
        BUILD=0
        shift
        ;;
    --frames)
        FRAMES=${2:?--frames needs a value}
        shift 2
        ;;
    --runs)
        RUNS=${2:?--runs needs a value}
        shift 2
        ;;
    --idle-seconds)
        IDLE_SECONDS=${2:?--idle-seconds needs a value}
        shift 2
        ;;
    *)
        sed -n '/^#   bench/p' "$0" | sed 's/^# \{0,1\}//' >&2
        exit 2
        ;;
    esac
done

if [ "$BUILD" = 1 ]; then
    cmake -S "$REPO" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$BUILD_DIR" -j"${QUARVO_JOBS:-$(nproc)}" --target present-frames quarvo \
        >/dev/null
fi
PROGRAM="$(cd "$BUILD_DIR" && pwd)/bench/present-frames"
[ -x "$PROGRAM" ] || { echo "run-window.sh: no present-frames in $BUILD_DIR/bench" >&2; exit 1; }
QUARVO="$(cd "$BUILD_DIR" && pwd)/quarvo"
[ -x "$QUARVO" ] || { echo "run-window.sh: no quarvo in $BUILD_DIR" >&2; exit 1; }

WORK=$(mktemp -d /tmp/quarvo-window-bench-XXXXXX)
XVFB_PID=
QUARVO_PID=
cleanup()
{
    [ -n "$QUARVO_PID" ] && kill "$QUARVO_PID" 2>/dev/null && wait "$QUARVO_PID" 2>/dev/null
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

for mode in 13h 12h; do
    nasm -f bin -DMODE="$mode" -o "$WORK/rewrite-$mode.img" "$REPO/bench/window/rewrite.asm"
done

# Xvfb writes its display number to the descriptor once it accepts clients.
exec 3> >(cat >"$WORK/display")
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
XVFB_PID=$!
exec 3>&-
for _ in $(seq 100); do
    [ -s "$WORK/display" ] && break
    sleep 0.1
done
DISPLAY_NUMBER=$(head -n 1 "$WORK/display")
[ -n "$DISPLAY_NUMBER" ] || { echo "run-window.sh: Xvfb did not start" >&2; exit 1; }

# run MODE SCALER PIXEL_BUFFER: one run's BENCH line.
run()
{
    local mode=$1 scaler=$2 pixel_buffer=$3 home="$WORK/home"
    rm -rf "$home"
    mkdir -p "$home"
    printf '[quarvo]\nmachine=svga_s3\n[cpu]\ncycles=fixed 30000\n[render]\nscaler=%s\n' \
        "$scaler" >"$home/quarvo.conf"
    local override=
    [ "$pixel_buffer" = no ] && override=-GL_ARB_pixel_buffer_object
    (cd "$home" && HOME="$home" DISPLAY=":$DISPLAY_NUMBER" SDL_VIDEODRIVER=x11 \
        SDL_AUDIODRIVER=dummy MESA_EXTENSION_OVERRIDE="$override" \
        timeout 120 "$PROGRAM" "$WORK/rewrite-$mode.img" 70 "$FRAMES" 2>&1) | grep '^BENCH:' \
        || { echo "run-window.sh: mode $mode did not report" >&2; return 1; }
}

median()
{
    sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

printf '%d frames per run, %d runs per case, median of the runs; window 960x540\n' "$FRAMES" "$RUNS"
printf '%-6s %-18s %-6s %12s %10s %10s %12s\n' mode output pbo "output ms" "open ms" "present ms" "process ms"
for mode in 13h 12h; do
    scaler=normal2x
    [ "$mode" = 12h ] && scaler="normal2x forced"
    for pixel_buffer in yes no; do
        : >"$WORK/lines"
        for _ in $(seq "$RUNS"); do run "$mode" "$scaler" "$pixel_buffer" >>"$WORK/lines"; done
        size=$(sed -n 's/^BENCH: \([0-9x]*\) output.*/\1/p' "$WORK/lines" | head -n 1)
        used=$(sed -n 's/.*pixel buffer \([a-z]*\),.*/\1/p' "$WORK/lines" | head -n 1)
        output=$(sed -n 's/.*: output \([0-9.]*\) ms.*/\1/p' "$WORK/lines" | median)
        open=$(sed -n 's/.*(open \([0-9.]*\),.*/\1/p' "$WORK/lines" | median)
        present=$(sed -n 's/.*present \([0-9.]*\)).*/\1/p' "$WORK/lines" | median)
        process=$(sed -n 's/.*process CPU \([0-9.]*\) ms.*/\1/p' "$WORK/lines" | median)
        printf '%-6s %-18s %-6s %12s %10s %10s %12s\n' "$mode" "$size $scaler" "$used" "$output" \
            "$open" "$present" "$process"
    done
done

# The process's user and system time in clock ticks.
cpu_ticks()
{
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}

# One idle run: the share of one core, in per cent, over the idle seconds.
idle_run()
{
    local home="$WORK/home"
    rm -rf "$home"
    mkdir -p "$home"
    (cd "$home" && HOME="$home" DISPLAY=":$DISPLAY_NUMBER" SDL_VIDEODRIVER=x11 \
        SDL_AUDIODRIVER=dummy exec "$QUARVO" </dev/null >/dev/null 2>&1) &
    QUARVO_PID=$!
    DISPLAY=":$DISPLAY_NUMBER" timeout 60 xdotool search --sync --name '^Quarvo SVN' >/dev/null
    # The prompt is up and the fade-in (51 frames) is over well within this.
    sleep 3
    local before after
    before=$(cpu_ticks "$QUARVO_PID")
    sleep "$IDLE_SECONDS"
    after=$(cpu_ticks "$QUARVO_PID")
    kill "$QUARVO_PID"
    wait "$QUARVO_PID" 2>/dev/null || true
    QUARVO_PID=
    awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v s="$IDLE_SECONDS" \
        'BEGIN { printf "%.1f\n", 100 * t / hz / s }'
}

: >"$WORK/idle"
for _ in $(seq "$RUNS"); do idle_run >>"$WORK/idle"; done
printf 'idle DOS prompt, %d s per run: %s %% of one core (median; runs: %s)\n' "$IDLE_SECONDS" \
    "$(median <"$WORK/idle")" "$(tr '\n' ' ' <"$WORK/idle" | sed 's/ $//')"
