#!/usr/bin/env bash
# Guest throughput: builds bare-machine (Release), assembles the images in
# bench/guest/ and runs each one several times flat out, with a cycle count per
# emulated millisecond far above what the host delivers. Prints per image the
# median host seconds and guest million instructions per second: the count the
# image carries (see bench/guest/bench.inc) over the median time, less the time
# the runner needs to start and stop a machine (measured with an image that
# exits at once). The last column is the same for the fastest run.
#
#   bench/run-guest.sh [--core normal|simple|full|dynamic|prefetch] [--set S.P=V]...
#                      [--runs N] [--build-dir DIR] [--no-build] [--qemu] [--bochs]
#                      [--verify-counts] [IMAGE...]
#
# IMAGE names are the file names in bench/guest/ without ".asm" (default: all).
# --set hands a setting to every bare-machine run (repeatable), for instance
# --core prefetch --set cpu.cputype=486_prefetch for the 80486's queue.
# --qemu runs the same images under qemu-system-i386 as well (TCG, no display,
# isa-debugcon at E9h and isa-debug-exit at F4h, where the guest's status 0 is
# qemu's exit status 1), less qemu's own start-up, and prints its columns
# beside the core's. Images that need this machine's own DOS kernel, XMS or EMS
# are left out there. CI never runs it.
# --bochs does the same under Bochs (its BIOS, no display: the VNC display
# without waiting for a viewer, the debugger told to go on at once, port E9h
# to stdout). Bochs has no exit port: past the OUT to F4h the images print
# "<0>" on E9h and write "Shutdown" to port 8900h, which ends Bochs; a run
# counts only with that "<0>" in its output. CI never runs it either.
# --verify-counts assembles every image with -DSMALL and counts its
# instructions by running one cycle per emulated millisecond, then compares the
# count with the one the image stores.
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
CORE=normal
RUNS=5
BUILD_DIR="$REPO/build-release"
BUILD=1
VERIFY=0
QEMU=0
BOCHS=0
CYCLES=2000000000
IMAGES=()
# The EMS and XMS images call the DOS kernel's drivers, which bare-machine
# leaves off unless asked.
SETTINGS=(--set dos.xms=true --set dos.ems=true)

usage()
{
    sed -n '/^#   bench/,/^# IMAGE/p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

while [ $# -gt 0 ]; do
    case "$1" in
    --core)
        CORE=${2:?--core needs a value}
        shift 2
        ;;
    --set)
        SETTINGS+=(--set "${2:?--set needs a value}")
        shift 2
        ;;
    --runs)
        RUNS=${2:?--runs needs a value}
        shift 2
        ;;
    --build-dir)
        BUILD_DIR=${2:?--build-dir needs a value}
        shift 2
        ;;
    --no-build)
        BUILD=0
        shift
        ;;
    --verify-counts)
        VERIFY=1
        shift
        ;;
    --qemu)
        QEMU=1
        shift
        ;;
    --bochs)
        BOCHS=1
        shift
        ;;
    -h | --help) usage ;;
    -*)
        echo "run-guest.sh: unknown option '$1'" >&2
        usage
        ;;
    *)
        IMAGES+=("$1")
        shift
        ;;
    esac
done

case "$CORE" in
normal | simple | full | dynamic | prefetch) ;;
*)
    echo "run-guest.sh: --core takes normal, simple, full, dynamic or prefetch, not '$CORE'" >&2
    exit 2
    ;;
esac
if ! [[ "$RUNS" =~ ^[1-9][0-9]*$ ]]; then
    echo "run-guest.sh: --runs needs a positive whole number" >&2
    exit 2
fi

QEMU_BIN=qemu-system-i386
if [ "$QEMU" = 1 ] && ! command -v "$QEMU_BIN" >/dev/null 2>&1; then
    echo "run-guest.sh: --qemu needs $QEMU_BIN; install it with: apt-get install -y qemu-system-x86" >&2
    exit 1
fi

BOCHS_BIN=bochs
BOCHS_SHARE=/usr/share/bochs
if [ "$BOCHS" = 1 ] && { ! command -v "$BOCHS_BIN" >/dev/null 2>&1 \
    || [ ! -f "$BOCHS_SHARE/BIOS-bochs-latest" ] || [ ! -f "$BOCHS_SHARE/VGABIOS-lgpl-latest" ]; }; then
    echo "run-guest.sh: --bochs needs bochs and its BIOS images; install them with:" \
        "apt-get install -y bochs bochsbios vgabios" >&2
    exit 1
fi

if [ "$BUILD" = 1 ]; then
    cmake -S "$REPO" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$BUILD_DIR" -j"$(nproc)" --target bare-machine >/dev/null
fi
BARE="$BUILD_DIR/bare-machine"
if [ ! -x "$BARE" ]; then
    echo "run-guest.sh: no bare-machine in $BUILD_DIR" >&2
    exit 1
fi

GUEST_SRC="$REPO/bench/guest"
OUT="$BUILD_DIR/bench-guest"
mkdir -p "$OUT"
if [ ${#IMAGES[@]} -eq 0 ]; then
    for src in "$GUEST_SRC"/*.asm; do
        IMAGES+=("$(basename "$src" .asm)")
    done
fi

# assemble NAME OUTPUT [nasm options...]
assemble()
{
    local name=$1 output=$2
    shift 2
    if [ ! -f "$GUEST_SRC/$name.asm" ]; then
        echo "run-guest.sh: no image '$name' in bench/guest" >&2
        exit 2
    fi
    nasm -f bin -I "$GUEST_SRC/" "$@" -o "$output" "$GUEST_SRC/$name.asm"
}

# The instruction count stored before the boot signature.
stored_count()
{
    od -An -t u8 -j 502 -N 8 "$1" | tr -d ' '
}

# run IMAGE [bare-machine options...]: prints the host seconds; fails with the
# machine's status when the guest did not exit with 0.
run()
{
    local image=$1
    shift
    local start end status=0
    start=$EPOCHREALTIME
    "$BARE" --floppy "$image" --core "$CORE" "${SETTINGS[@]}" "$@" >/dev/null 2>"$OUT/last.err" || status=$?
    end=$EPOCHREALTIME
    if [ "$status" != 0 ]; then
        echo "run-guest.sh: $(basename "$image") exited with $status under the $CORE core" >&2
        tail -n 5 "$OUT/last.err" >&2
        return "$status"
    fi
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f\n", e - s }'
}

# run_qemu IMAGE: the host seconds of one qemu run; fails when the guest did
# not exit with 0 (qemu status 1).
run_qemu()
{
    local image=$1 start end status=0
    start=$EPOCHREALTIME
    "$QEMU_BIN" -accel tcg -display none -nodefaults -no-reboot \
        -drive file="$image",format=raw,if=floppy -boot a \
        -chardev null,id=debugcon -device isa-debugcon,iobase=0xe9,chardev=debugcon \
        -device isa-debug-exit,iobase=0xf4 >/dev/null 2>"$OUT/last-qemu.err" || status=$?
    end=$EPOCHREALTIME
    if [ "$status" != 1 ]; then
        echo "run-guest.sh: $(basename "$image") under qemu ended with status $status" >&2
        tail -n 5 "$OUT/last-qemu.err" >&2
        return 1
    fi
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f\n", e - s }'
}

# run_bochs IMAGE: the host seconds of one Bochs run; fails when the guest did
# not report status 0 on port E9h before its shutdown.
run_bochs()
{
    local image=$1 start end
    cat >"$OUT/bochsrc" <<EOF
megs: 16
romimage: file=$BOCHS_SHARE/BIOS-bochs-latest
vgaromimage: file=$BOCHS_SHARE/VGABIOS-lgpl-latest
floppya: 1_44="$image", status=inserted
boot: floppy
display_library: rfb, options="timeout=0"
port_e9_hack: enabled=1
clock: sync=none
speaker: enabled=0
sound: driver=dummy
log: /dev/null
panic: action=fatal
error: action=ignore
info: action=ignore
debug: action=ignore
EOF
    start=$EPOCHREALTIME
    # Bochs ends with status 1 after the shutdown request; the image's report
    # decides.
    printf 'continue\nquit\n' | timeout 600 "$BOCHS_BIN" -q -f "$OUT/bochsrc" >"$OUT/last-bochs.out" \
        2>"$OUT/last-bochs.err" || true
    end=$EPOCHREALTIME
    if ! grep -q '<0>' "$OUT/last-bochs.out"; then
        echo "run-guest.sh: $(basename "$image") under bochs did not report status 0" >&2
        tail -n 5 "$OUT/last-bochs.err" >&2
        return 1
    fi
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f\n", e - s }'
}

# Images that call this machine's DOS kernel or its XMS and EMS drivers
# (INT 21h, INT 2Fh, INT 67h), which qemu and Bochs do not have.
needs_own_dos()
{
    grep -qiE "^[[:space:]]*int 0x(21|2f|67)\b" "$GUEST_SRC/$1.asm"
}

median()
{
    sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.6f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Counts the instructions of IMAGE to its exit: the smallest emulated time, at
# one cycle per millisecond, in which the guest reaches its exit. The machine's
# first millisecond holds the start-up cycle count, not one cycle, so the
# offset comes from a calibration loop of known length that runs past it.
instructions_run()
{
    local image=$1 low=1 high=1
    while ! "$BARE" --floppy "$image" --core "$CORE" "${SETTINGS[@]}" --cycles 1 --max-ms "$high" \
        >/dev/null 2>&1; do
        low=$high
        high=$((high * 2))
        if [ "$high" -gt 4194304 ]; then
            echo "run-guest.sh: $(basename "$image") does not exit" >&2
            return 1
        fi
    done
    while [ $((high - low)) -gt 1 ]; do
        local mid=$(((low + high) / 2))
        if "$BARE" --floppy "$image" --core "$CORE" "${SETTINGS[@]}" --cycles 1 --max-ms "$mid" \
            >/dev/null 2>&1; then
            high=$mid
        else
            low=$mid
        fi
    done
    echo "$high"
}

# calibration_image OUTPUT: DEC CX / JNZ 4000 times; 8004 instructions. Like
# the images it starts with CLI, so no interrupt pending at boot runs.
calibration_image()
{
    printf 'bits 16\norg 0x7C00\n    cli\n    mov cx, 4000\nagain:\n    dec cx\n    jnz again\n    mov al, 0\n    out 0xF4, al\n    times 510 - ($ - $$) db 0\n    dw 0xAA55\n' \
        >"$OUT/calibration.asm"
    nasm -f bin -o "$1" "$OUT/calibration.asm"
}

EXIT_IMAGE="$OUT/exit-at-once.img"
# Ends at once through bench.inc's finish, so it stops Bochs as the images do.
printf 'bits 16\norg 0x7C00\n%%include "bench.inc"\n    cli\n    finish\n    times 510 - ($ - $$) db 0\n    dw 0xAA55\n' \
    >"$OUT/exit-at-once.asm"
nasm -f bin -I "$GUEST_SRC/" -o "$EXIT_IMAGE" "$OUT/exit-at-once.asm"

if [ "$VERIFY" = 1 ]; then
    calibration_image "$OUT/calibration.img"
    offset=$(($(instructions_run "$OUT/calibration.img") - 8004))
    failed=0
    for name in "${IMAGES[@]}"; do
        assemble "$name" "$OUT/$name-small.img" -DSMALL
        want=$(stored_count "$OUT/$name-small.img")
        got=$(($(instructions_run "$OUT/$name-small.img") - offset))
        if [ "$got" = "$want" ]; then
            printf '%-10s %8s instructions, as stored\n' "$name" "$got"
        else
            printf '%-10s %8s instructions, but the image stores %s\n' "$name" "$got" "$want"
            failed=1
        fi
    done
    exit "$failed"
fi

# A core this bare-machine does not know is refused as a usage error, after
# the property's own reason.
if ! "$BARE" --floppy "$EXIT_IMAGE" --core "$CORE" "${SETTINGS[@]}" >/dev/null 2>"$OUT/last.err"; then
    echo "run-guest.sh: this build cannot run the $CORE core:" >&2
    grep -E "not a valid value|^bare-machine:|Exit to error" "$OUT/last.err" >&2 \
        || tail -n 1 "$OUT/last.err" >&2
    exit 1
fi

startup=$(for _ in $(seq "$RUNS"); do run "$EXIT_IMAGE"; done | median)
printf '%s core%s, %s runs per image, cycles %s; start-up %.3f s (subtracted)\n' \
    "$CORE" "${SETTINGS[*]:+ (${SETTINGS[*]})}" "$RUNS" "$CYCLES" "$startup"
# A core this build does not contain yet is replaced by the normal core, and the
# machine says so in its log ("... is not built, the normal core runs instead").
if grep -q "is not built.*the normal core runs instead" "$OUT/last.err"; then
    echo "note: this build has no $CORE core; the figures are the normal core's"
fi
header=$(printf '%-10s %14s %10s %10s %10s' image instructions seconds "M instr/s" "best")
if [ "$QEMU" = 1 ]; then
    qemu_startup=$(for _ in $(seq "$RUNS"); do run_qemu "$EXIT_IMAGE"; done | median)
    printf 'qemu: %s, TCG; start-up %.3f s (subtracted)\n' "$("$QEMU_BIN" --version | head -n 1)" \
        "$qemu_startup"
    header+=$(printf ' %10s %10s' "qemu s" "qemu M/s")
fi
if [ "$BOCHS" = 1 ]; then
    bochs_startup=$(for _ in $(seq "$RUNS"); do run_bochs "$EXIT_IMAGE"; done | median)
    printf 'bochs: %s; start-up %.3f s (subtracted)\n' \
        "$("$BOCHS_BIN" --help 2>&1 | grep -o 'Bochs x86 Emulator [0-9.]*' | head -n 1)" "$bochs_startup"
    header+=$(printf ' %10s %10s %10s' "bochs s" "bochs M/s" "x bochs")
fi
echo "$header"
for name in "${IMAGES[@]}"; do
    image="$OUT/$name.img"
    assemble "$name" "$image"
    count=$(stored_count "$image")
    others=0
    if ! needs_own_dos "$name"; then
        others=1
    fi
    # The references run interleaved with the core's runs, so that a load on
    # the host falls on all of them alike.
    : >"$OUT/times"
    : >"$OUT/times-qemu"
    : >"$OUT/times-bochs"
    for _ in $(seq "$RUNS"); do
        run "$image" --cycles "$CYCLES" >>"$OUT/times"
        if [ "$others" = 1 ] && [ "$QEMU" = 1 ]; then
            run_qemu "$image" >>"$OUT/times-qemu"
        fi
        if [ "$others" = 1 ] && [ "$BOCHS" = 1 ]; then
            run_bochs "$image" >>"$OUT/times-bochs"
        fi
    done
    seconds=$(median <"$OUT/times")
    fastest=$(sort -g "$OUT/times" | head -n 1)
    qemu_seconds=-
    bochs_seconds=-
    if [ -s "$OUT/times-qemu" ]; then
        qemu_seconds=$(median <"$OUT/times-qemu")
    fi
    if [ -s "$OUT/times-bochs" ]; then
        bochs_seconds=$(median <"$OUT/times-bochs")
    fi
    # "best" is the fastest run: on a busy host it shows what the median hides.
    # "x bochs" is the core's median rate over Bochs's.
    awk -v n="$name" -v c="$count" -v s="$seconds" -v f="$fastest" -v z="$startup" \
        -v q="$QEMU" -v qs="$qemu_seconds" -v qz="${qemu_startup:-0}" \
        -v b="$BOCHS" -v bs="$bochs_seconds" -v bz="${bochs_startup:-0}" '
        function rate(seconds, startup) {
            seconds -= startup
            if (seconds <= 0) seconds = 1e-6
            return c / seconds / 1e6
        }
        BEGIN {
        own = rate(s, z)
        printf "%-10s %14d %10.3f %10.1f %10.1f", n, c, s, own, rate(f, z)
        if (q == 1) {
            if (qs == "-") printf " %10s %10s", "-", "-"
            else printf " %10.3f %10.1f", qs, rate(qs, qz)
        }
        if (b == 1) {
            if (bs == "-") printf " %10s %10s %10s", "-", "-", "-"
            else printf " %10.3f %10.1f %10.2f", bs, rate(bs, bz), own / rate(bs, bz)
        }
        printf "\n"
    }'
done
