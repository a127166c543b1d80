#!/usr/bin/env bash
# Races both products' LV2 plug-ins against plug-ins Linux guitarists already
# use, from Debian's packages:
#
#   Tamber Stack 88 - Core, both slots on the built-in response (the defaults),
#       against LSP Impulse Responses Mono (lsp-plugins-lv2) on a 4096-tap
#       response, wet only;
#   Pellam Lift 9 Pedal at x2 (the default) against guitarix's fuzz face
#       (guitarix-lv2);
#
# at host blocks of 1, 16, 64 and 256 samples, 48 kHz. Each figure is the CPU
# time per second of audio (RTF: 0.001 is 0.1 % of one core) of the best of
# RACE_PASSES passes over RACE_SECONDS seconds of a plucked low E string, taken by
# lv2_timing_host.cpp beside this script, which the script builds. The ratio
# is ours over the peer's: below 1, ours costs less. The two of a pair run
# back to back; the machine's load moves every figure, so compare ratios
# from one run, and run it more than once.
#
# Usage: bench/peers/race.sh [BUILD_DIR]    (default build/release)
#        RACE_SECONDS=20 RACE_PASSES=5 bench/peers/race.sh    (defaults 60 and 3)
#
# Installs what is missing (the peers, lilv's headers) with apt-get, as
# ./run.sh does, configures BUILD_DIR if it is not yet, and builds the two
# LV2 targets there.
set -euo pipefail

source "$(dirname "$0")/../../scripts/common.sh"
BUILD_DIR="$(realpath -m "${1:-$BUILD_DIR}")"
SECONDS_OF_AUDIO="${RACE_SECONDS:-60}"
PASSES="${RACE_PASSES:-3}"

PACKAGES+=(lsp-plugins-lv2 guitarix-lv2 liblilv-dev)
install_missing_packages

if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$BUILD_DIR" --target TamberStack88Core_LV2 PellamLift9_LV2

WORK="$BUILD_DIR/peers"
mkdir -p "$WORK"
HOST="$WORK/lv2_timing_host"
# shellcheck disable=SC2046 # pkg-config's flags are words
g++ -O2 -std=c++17 -o "$HOST" "$ROOT/bench/peers/lv2_timing_host.cpp" $(pkg-config --cflags --libs lilv-0)

# A cabinet-like response for LSP: 4096 samples of noise with an exponential
# decay, 24-bit, at the processing rate (fixed seed: the same file every run).
IMPULSE="$WORK/noise4096.wav"
python3 - "$IMPULSE" <<'EOF'
import math, random, struct, sys, wave

random.seed(4096)
length = 4096
frames = bytearray()
for n in range(length):
    value = max(-1.0, min(1.0, 0.25 * random.gauss(0.0, 1.0) * math.exp(-5.0 * n / length)))
    frames += struct.pack("<i", round(value * 8388607))[:3]
with wave.open(sys.argv[1], "wb") as out:
    out.setnchannels(1)
    out.setsampwidth(3)
    out.setframerate(48000)
    out.writeframes(bytes(frames))
EOF

ARTEFACTS="$BUILD_DIR/products"
export LV2_PATH="$ARTEFACTS/cabinet/TamberStack88Core_artefacts/Release/LV2:$ARTEFACTS/pedal/PellamLift9_artefacts/Release/LV2:/usr/lib/lv2"

CABINET=https://www.halvorn-audio.com/plugins/tamber-stack-88-core
PEDAL=https://www.halvorn-audio.com/plugins/pellam-lift-9
LSP=http://lsp-plug.in/plugins/lv2/impulse_responses_mono
FUZZ="http://guitarix.sourceforge.net/plugins/gx_fuzzface_#_fuzzface_"

# LSP 1.2.5 takes its file under its own plug-in URI (its TTL names another
# one); its channel source must be the file's first channel, or it convolves
# nothing. It says the file is loaded by reporting the response's length.
LSP_SETUP=(--control dry=0 --control cs=1 --file "$LSP/ports#ifn" "$IMPULSE" --ready ifl)

rtf() {
    local block=$1 uri=$2
    shift 2
    "$HOST" "$uri" --block "$block" --seconds "$SECONDS_OF_AUDIO" --passes "$PASSES" "$@" | awk '{ print $2 }'
}

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "${SECONDS_OF_AUDIO} s of audio at 48 kHz, best of ${PASSES} passes; RTF = CPU seconds per second of audio"
echo
printf '| %-32s | %-10s | %-10s | %-34s | %-10s | %-5s |\n' product "host block" RTF peer "peer RTF" ratio
printf '|%s|%s|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..34})" "------------" "------------" "$(printf -- '-%.0s' {1..36})" "------------" "-------"

for block in 1 16 64 256; do
    ours=$(rtf "$block" "$CABINET")
    peer=$(rtf "$block" "$LSP" "${LSP_SETUP[@]}")
    printf '| %-32s | %10s | %10s | %-34s | %10s | %5.2f |\n' "Tamber Stack 88 - Core, 2 slots" "$block" "$ours" "LSP Impulse Responses Mono, 4096" "$peer" \
        "$(awk -v a="$ours" -v b="$peer" 'BEGIN { print a / b }')"

    ours=$(rtf "$block" "$PEDAL")
    peer=$(rtf "$block" "$FUZZ")
    printf '| %-32s | %10s | %10s | %-34s | %10s | %5.2f |\n' "Pellam Lift 9 Pedal, x2" "$block" "$ours" "guitarix fuzz face" "$peer" \
        "$(awk -v a="$ours" -v b="$peer" 'BEGIN { print a / b }')"
done
