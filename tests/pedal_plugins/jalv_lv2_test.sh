#!/usr/bin/env bash
# Checks the pedal's LV2 bundle metadata with serdi, then runs the plug-in in
# jalv on a private JACK server (dummy driver,
# no sound card), feeds it a plucked guitar note and records its output.
# Passes when the output is non-silent, lifted above the input, and finite
# (a NaN or a runaway circuit reaches full scale once converted to integers).
#
# usage: jalv_lv2_test.sh <the .lv2 bundle> <plug-in URI> <scratch folder>
set -euo pipefail

bundle_parent="$(cd "$1/.." && pwd)"
uri="$2"
work="$3"

rm -rf "$work"
mkdir -p "$work/home"
cd "$work"

# A private server and home; the version check stays on this machine.
export JACK_NO_AUDIO_RESERVATION=1
export JACK_DEFAULT_SERVER="pellam-lv2-$$"
export LV2_PATH="$bundle_parent"
export HOME="$work/home"
export XDG_CONFIG_HOME="$work/home/.config"
export HALVORN_SERVICE_ROOT="http://127.0.0.1:9"
export no_proxy="127.0.0.1,localhost"

rate=48000
client="pellam"

pids=()
cleanup()
{
    # Newest first, the server last; each by its own id.
    for ((k = ${#pids[@]} - 1; k >= 0; k--)); do
        kill "${pids[k]}" 2>/dev/null || true
        wait "${pids[k]}" 2>/dev/null || true
    done
}
trap cleanup EXIT

fail()
{
    echo "FAIL: $*"
    for log in jackd.log jalv.log rec.log player.log; do
        [ -f "$log" ] && { echo "--- $log"; tail -n 20 "$log"; }
    done
    exit 1
}

# The bundle's metadata must be well-formed Turtle before any host reads it.
for ttl in "$1"/*.ttl; do
    timeout 30 serdi -q -i turtle -o ntriples "$ttl" > /dev/null || fail "malformed $(basename "$ttl")"
done

# A plucked A (110 Hz) at -26 dBFS peak, about a guitar's level at an interface.
timeout 30 sox -n -r "$rate" -c 1 -b 16 guitar.wav synth 2.5 pluck A2 gain -26

timeout 90 jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r "$rate" -p 512 > jackd.log 2>&1 &
pids+=($!)
timeout 15 jack_wait -w -t 10 > /dev/null 2>&1 || fail "JACK server did not start"

# jalv reads commands from standard input; a fifo held open keeps it running.
mkfifo control
sleep 60 > control &
pids+=($!)
timeout 60 jalv -n "$client" -x "$uri" < control > jalv.log 2>&1 &
pids+=($!)

for _ in $(seq 100); do
    timeout 5 jack_lsp 2>/dev/null | grep -q "^$client:audio_out_2$" && break
    sleep 0.1
done
timeout 5 jack_lsp 2>/dev/null | grep -q "^$client:audio_out_2$" || fail "jalv did not load $uri"

timeout 30 jack_rec -f out.wav -d 4 -b 32 "$client:audio_out_1" "$client:audio_out_2" > rec.log 2>&1 &
recorder=$!
pids+=($recorder)
sleep 0.5
timeout 30 ecasound -q -G:jack,player,notransport -i guitar.wav -o:jack_multi,"$client:audio_in_1" > player.log 2>&1 \
    || fail "could not play the input"
wait "$recorder" || fail "recording failed"

level()   # level <file> <"Pk lev dB"|"RMS lev dB">: the first column of sox's stats
{
    timeout 30 sox "$1" -n stats 2>&1 | awk -v key="$2" 'index($0, key) == 1 { print $4; exit }'
}

in_peak=$(level guitar.wav "Pk lev dB")
out_peak=$(level out.wav "Pk lev dB")
out_rms=$(level out.wav "RMS lev dB")
echo "input peak ${in_peak} dBFS; output peak ${out_peak} dBFS, RMS ${out_rms} dBFS"

awk -v p="$out_peak" 'BEGIN { exit !(p < -1.0) }' || fail "output reaches full scale (non-finite or runaway)"
awk -v r="$out_rms" 'BEGIN { exit !(r > -50.0) }' || fail "output is silent"
awk -v p="$out_peak" -v i="$in_peak" 'BEGIN { exit !(p > i + 6.0) }' || fail "the pedal does not lift the level"

echo "1 passed, 0 failed"
