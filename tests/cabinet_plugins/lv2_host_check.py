#!/usr/bin/env python3
"""The cabinet's LV2 bundle in hosts that are not ours.

lilv finds it through LV2_PATH, serdi parses its .ttl files, which must declare
the 29 parameters, and jalv runs it on a private JACK server (dummy driver,
started and stopped here): ecasound plays a tone into the left input only and
records both outputs, which must be finite, not silent and equal (the input is
summed to mono).

Every external program runs with a time limit; whatever this script started
is stopped again by process id, whatever happens.
"""

import argparse
import math
import os
import signal
import struct
import subprocess
import sys
import time
import wave

RATE = 48000
PERIOD = 512
TONE_HZ = 440.0
TONE_AMPLITUDE = 0.25
SIGNAL_SECONDS = 8
RECORD_SECONDS = 5
# Part of the recording analysed: connections are made while it runs, so the
# first seconds may hold silence on either side.
WINDOW_START_S, WINDOW_END_S = 2.5, 4.5
SILENCE_RMS = 1.0e-3

PARAMETER_IDS = {
    "preGain", "postGain", "tightInput", "gateOutput", "bypassPedals", "bypassAmplifier",
    "bypassCabinet", "bypassEffects", "cab1_impulse", "cab2_impulse", "cab1_gain", "cab2_gain",
    "cab1_pan", "cab2_pan", "cab1_lpf", "cab1_hpf", "cab2_lpf", "cab2_hpf", "cab1_active",
    "cab2_active", "cab1_phase", "cab2_phase", "cab1_raw", "cab2_raw", "mic1_distance",
    "mic1_position", "mic2_distance", "mic2_position", "interface_scale",
}

RDF_TYPE = "<http://www.w3.org/1999/02/22-rdf-syntax-ns#type>"
LV2_PARAMETER = "<http://lv2plug.in/ns/lv2core#Parameter>"

JALV_CLIENT = "tamber-lv2-check"
ECASOUND_CLIENT = "tamber-lv2-feed"


class Failure(Exception):
    pass


def run(command, env, timeout=20):
    result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                            text=True, timeout=timeout)
    if result.returncode != 0:
        raise Failure(f"{command[0]} failed ({result.returncode}): {result.stderr.strip()}")
    return result.stdout


def wait_until(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.1)
    raise Failure(f"timed out waiting for {what}")


class Processes:
    """Processes started here, each in its own session so it can be stopped with its children."""

    def __init__(self):
        self.started = []

    def start(self, command, env, log_path, keep_stdin_open=False):
        log = open(log_path, "w")
        process = subprocess.Popen(command, env=env, stdout=log, stderr=subprocess.STDOUT,
                                   stdin=subprocess.PIPE if keep_stdin_open else subprocess.DEVNULL,
                                   start_new_session=True)
        self.started.append((process, log))
        return process

    def stop_all(self):
        for process, log in reversed(self.started):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                    process.wait(timeout=5)
                except (ProcessLookupError, subprocess.TimeoutExpired):
                    try:
                        os.killpg(process.pid, signal.SIGKILL)
                        process.wait(timeout=5)
                    except (ProcessLookupError, subprocess.TimeoutExpired):
                        pass
            if process.stdin:
                process.stdin.close()
            log.close()


def unused_display():
    """A display name with no X server behind it: the plug-in then runs without
    one, whatever servers other tests start and stop meanwhile."""
    for number in range(900, 1000):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}"):
            return f":{number}"
    raise Failure("no free display number")


def check_listed(uri, env):
    listed = run(["lv2ls"], env).split()
    if uri not in listed:
        raise Failure(f"lv2ls does not list {uri}: {listed}")


def check_turtle(bundle, uri, env):
    declared = set()
    for name in sorted(os.listdir(bundle)):
        if not name.endswith(".ttl"):
            continue
        triples = run(["serdi", "-i", "turtle", "-o", "ntriples", os.path.join(bundle, name)], env)
        for line in triples.splitlines():
            parts = line.split(" ", 2)
            if len(parts) == 3 and parts[1] == RDF_TYPE and parts[2].startswith(LV2_PARAMETER):
                subject = parts[0].strip("<>")
                if not subject.startswith(uri + ":"):
                    raise Failure(f"parameter outside the plug-in's namespace: {subject}")
                declared.add(subject[len(uri) + 1:])
    if declared != PARAMETER_IDS:
        raise Failure(f"declared parameters differ: missing {sorted(PARAMETER_IDS - declared)}, "
                      f"extra {sorted(declared - PARAMETER_IDS)}")


def write_signal(path):
    """Left: a tone; right: silence."""
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(RATE)
        frames = bytearray()
        for i in range(RATE * SIGNAL_SECONDS):
            left = int(TONE_AMPLITUDE * 32767 * math.sin(2 * math.pi * TONE_HZ * i / RATE))
            frames += struct.pack("<hh", left, 0)
        out.writeframes(bytes(frames))


def read_float_wav(path):
    """Channels of a 32-bit float WAV file."""
    with open(path, "rb") as f:
        data = f.read()
    if data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise Failure("recording is not a WAV file")
    position, channels, samples = 12, 0, None
    while position + 8 <= len(data):
        chunk, size = data[position:position + 4], struct.unpack("<I", data[position + 4:position + 8])[0]
        body = data[position + 8:position + 8 + size]
        if chunk == b"fmt ":
            tag, channels, _, _, _, bits = struct.unpack("<HHIIHH", body[:16])
            if tag not in (3, 0xFFFE) or bits != 32:
                raise Failure(f"recording is not 32-bit float (tag {tag}, {bits} bits)")
        elif chunk == b"data":
            count = len(body) // 4
            samples = struct.unpack(f"<{count}f", body[:count * 4])
        position += 8 + size + (size & 1)
    if samples is None or channels != 2:
        raise Failure("recording has no stereo data")
    return samples[0::2], samples[1::2]


def check_recording(path):
    left, right = read_float_wav(path)
    if len(left) < int(WINDOW_END_S * RATE):
        raise Failure(f"recording too short: {len(left)} frames")
    if not all(math.isfinite(v) for v in left + right):
        raise Failure("recording holds non-finite samples")
    start, end = int(WINDOW_START_S * RATE), int(WINDOW_END_S * RATE)
    rms = math.sqrt(sum(v * v for v in left[start:end]) / (end - start))
    if rms < SILENCE_RMS:
        raise Failure(f"output is silent (rms {rms})")
    worst = max(abs(a - b) for a, b in zip(left[start:end], right[start:end]))
    if worst > 0.0:
        raise Failure(f"output channels differ by up to {worst}")
    print(f"recording: rms {rms:.4f}, channels equal")


def check_in_jalv(uri, work, env, processes):
    server = f"tamber-lv2-check-{os.getpid()}"
    env = dict(env, JACK_DEFAULT_SERVER=server, JACK_NO_AUDIO_RESERVATION="1",
               JACK_NO_START_SERVER="1", DISPLAY=unused_display())

    jackd = processes.start(["jackd", "--no-realtime", "-n", server, "-d", "dummy",
                             "-r", str(RATE), "-p", str(PERIOD)], env, os.path.join(work, "jackd.log"))

    def ports():
        if jackd.poll() is not None:
            raise Failure("jackd stopped; see jackd.log")
        result = subprocess.run(["jack_lsp"], env=env, capture_output=True, text=True, timeout=10,
                                stdin=subprocess.DEVNULL)
        return result.stdout.split() if result.returncode == 0 else []

    wait_until(lambda: "system:playback_1" in ports(), 20, "the JACK server")

    # jalv reads commands from its input; an open pipe keeps it waiting quietly.
    jalv = processes.start(["jalv", "-n", JALV_CLIENT, "-x", uri], env, os.path.join(work, "jalv.log"),
                           keep_stdin_open=True)
    outputs = [f"{JALV_CLIENT}:audio_out_1", f"{JALV_CLIENT}:audio_out_2"]
    inputs = [f"{JALV_CLIENT}:audio_in_1", f"{JALV_CLIENT}:audio_in_2"]

    def jalv_ready():
        if jalv.poll() is not None:
            raise Failure("jalv stopped; see jalv.log")
        return all(p in ports() for p in inputs + outputs)

    wait_until(jalv_ready, 30, "jalv's ports")

    signal_path, recording = os.path.join(work, "signal.wav"), os.path.join(work, "recording.wav")
    write_signal(signal_path)
    if os.path.exists(recording):
        os.remove(recording)

    # One ecasound process plays into the plug-in and records its outputs; its
    # ports are connected by hand ("jack,," leaves them unconnected).
    feed = processes.start(["ecasound", "-q", f"-G:jack,{ECASOUND_CLIENT},notransport",
                            "-a:play", f"-i:{signal_path}", "-o:jack,,play",
                            "-a:rec", f"-f:f32_le,2,{RATE}", "-i:jack,,rec", f"-o:{recording}",
                            f"-t:{RECORD_SECONDS}"], env, os.path.join(work, "ecasound.log"))
    feed_ports = [f"{ECASOUND_CLIENT}:play_1", f"{ECASOUND_CLIENT}:play_2",
                  f"{ECASOUND_CLIENT}:rec_1", f"{ECASOUND_CLIENT}:rec_2"]
    wait_until(lambda: all(p in ports() for p in feed_ports), 20, "ecasound's ports")

    for source, destination in zip(feed_ports[:2], inputs):
        run(["jack_connect", source, destination], env)
    for source, destination in zip(outputs, feed_ports[2:]):
        run(["jack_connect", source, destination], env)

    try:
        feed.wait(timeout=RECORD_SECONDS + 30)
    except subprocess.TimeoutExpired:
        raise Failure("ecasound did not finish")
    if feed.returncode != 0:
        raise Failure(f"ecasound failed ({feed.returncode}); see ecasound.log")
    if jalv.poll() is not None:
        raise Failure("jalv stopped while playing; see jalv.log")

    check_recording(recording)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True, help="the plug-in's shared object inside its bundle")
    parser.add_argument("--uri", required=True)
    parser.add_argument("--work", required=True, help="folder for logs and recordings")
    args = parser.parse_args()

    bundle = os.path.dirname(os.path.abspath(args.binary))
    os.makedirs(args.work, exist_ok=True)
    env = dict(os.environ, LV2_PATH=os.path.dirname(bundle))

    processes = Processes()
    try:
        check_listed(args.uri, env)
        check_turtle(bundle, args.uri, env)
        print(f"lv2ls lists the plug-in; its .ttl files parse and declare {len(PARAMETER_IDS)} parameters")
        check_in_jalv(args.uri, args.work, env, processes)
    except (Failure, subprocess.TimeoutExpired) as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        for log in ("jackd.log", "jalv.log", "ecasound.log"):
            path = os.path.join(args.work, log)
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    print(f"--- {log}\n{f.read()[-3000:]}", file=sys.stderr)
        return 1
    finally:
        processes.stop_all()
    print("LV2 host check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
