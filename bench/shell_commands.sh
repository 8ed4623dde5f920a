#!/usr/bin/env bash
# The shell's file commands in the Release binary, headless: COPY of a 16 MB
# host file and DIR of a folder of 10,000 files into a file on another drive.
# Each figure is the median wall time of the run with the command less the
# median of the same run without it (start-up and shut-down), so what is left
# is the command's own time.
#
#   bench/shell_commands.sh [--runs N] [--build-dir DIR] [--no-build]
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
RUNS=5
BUILD_DIR="$REPO/build-release"
BUILD=1
while [ $# -gt 0 ]; do
    case "$1" in
    --runs) RUNS="$2"; shift 2 ;;
    --build-dir) BUILD_DIR="$2"; shift 2 ;;
    --no-build) BUILD=0; shift ;;
    *) echo "usage: $0 [--runs N] [--build-dir DIR] [--no-build]" >&2; exit 2 ;;
    esac
done

BUILD_DIR=$(mkdir -p "$BUILD_DIR" && cd "$BUILD_DIR" && pwd)
if [ "$BUILD" = 1 ]; then
    cmake -S "$REPO" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$BUILD_DIR" -j"${QUARVO_JOBS:-$(nproc)}" --target quarvo >/dev/null
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/DIR" "$WORK/OUT" "$WORK/MANY"
head -c 16777216 /dev/urandom > "$WORK/DIR/BIG.BIN"
(cd "$WORK/MANY" && seq -f 'F%05g.TXT' 1 10000 | xargs touch)

# Median microseconds of RUNS runs with the -c line given (after the mounts).
median_run()
{
    local times=()
    for _ in $(seq "$RUNS"); do
        rm -f "$WORK/DIR/COPY.BIN" "$WORK/OUT/LIST.TXT"
        local start end
        start=$(date +%s%N)
        (cd "$WORK" && HOME="$WORK" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TZ=UTC \
            "$BUILD_DIR/quarvo" -noconsole -c "mount c $WORK/DIR" -c "mount d $WORK/OUT" \
            -c "mount e $WORK/MANY" -c "c:" -c "$1" -exit </dev/null >/dev/null 2>&1)
        end=$(date +%s%N)
        times+=($(((end - start) / 1000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'
}

base=$(median_run "rem")
copy=$(median_run "copy big.bin copy.bin")
cmp -s "$WORK/DIR/BIG.BIN" "$WORK/DIR/COPY.BIN" || { echo "COPY gave a different file" >&2; exit 1; }
dir=$(median_run "dir e: > d:\\list.txt")
grep -q '10000 File(s)' "$WORK/OUT/LIST.TXT" || { echo "DIR did not list 10000 files" >&2; exit 1; }

copy_us=$((copy > base ? copy - base : 1))
dir_us=$((dir > base ? dir - base : 0))
printf 'start and shut-down, median of %d runs: %d ms\n' "$RUNS" $((base / 1000))
printf 'COPY of 16 MB: %d ms, %d MB/s\n' $((copy_us / 1000)) $((16 * 1000000 / copy_us))
printf 'DIR of 10,000 files into a file: %d ms\n' $((dir_us / 1000))
