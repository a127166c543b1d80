#!/usr/bin/env python3
"""A product's LV2 bundle in hosts that are not ours.

lilv finds it through LV2_PATH (lv2ls), serdi parses its .ttl files, which
must declare the product's parameters, give each menu entry (lv2:scalePoint)
the value of its choice in the parameter's own range, and list no preset
without a name; lv2_validate may find in them only what JUCE's generator
writes and the product keeps (KNOWN_VALIDATOR_ERRORS). jalv runs it on a
private JACK server (dummy driver, started and stopped here). One ecasound
process plays the product's signal into the left input only and records both
outputs. Both products copy one mono path to every output, so the two
recorded channels must be equal; the product then checks the sound itself.

ecasound connects its ports to jalv's itself as it starts, before it plays
and records. Should a connection still land late (a loaded machine), the
channel records exact zeros until then: so the channels are compared from the
later channel's first non-zero sample on, and the signal repeats often enough
that what follows holds the whole of it.

Every external program runs with a time limit; whatever this script started
is stopped again by process id, whatever happens. With --preload (a sanitizer
build) jalv, which is not instrumented, gets the sanitizer's run-time library
first, and its log must then hold no sanitizer report.

usage: lv2_host_check.py --product cabinet|pedal --bundle <.lv2 folder>
                         --uri <plug-in URI> --work <scratch folder> [--preload <library>]
"""

import argparse
import math
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import wave

RATE = 48000
PERIOD = 512
RECORD_SECONDS = 5
# At least this much of the recording must follow the last connection.
MIN_COMPARED_SECONDS = 1.0

RDF_TYPE = "<http://www.w3.org/1999/02/22-rdf-syntax-ns#type>"
RDF_VALUE = "<http://www.w3.org/1999/02/22-rdf-syntax-ns#value>"
RDFS_LABEL = "<http://www.w3.org/2000/01/rdf-schema#label>"
LV2_PARAMETER = "<http://lv2plug.in/ns/lv2core#Parameter>"
LV2_MINIMUM = "<http://lv2plug.in/ns/lv2core#minimum>"
LV2_MAXIMUM = "<http://lv2plug.in/ns/lv2core#maximum>"
LV2_SCALE_POINT = "<http://lv2plug.in/ns/lv2core#scalePoint>"
PSET_PRESET = "<http://lv2plug.in/ns/ext/presets#Preset>"

# What lv2_validate may still report: JUCE's generator marks a parameter's menu
# and switch with lv2:portProperty, a property the LV2 schema defines for ports
# only. A host that looks for the menu or switch there would lose it without
# them, so the product keeps them.
KNOWN_VALIDATOR_ERRORS = {
    ("Subject not in domain <http://lv2plug.in/ns/lv2core#Port>", "http://lv2plug.in/ns/lv2core#portProperty"),
}

JALV_CLIENT = "halvorn-lv2-check"
FEED_CLIENT = "halvorn-lv2-feed"

# What a sanitizer writes when it reports; none may appear in jalv's log.
SANITIZER_MARKERS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer", "runtime error:",
                     "SUMMARY: AddressSanitizer", "SUMMARY: UndefinedBehaviorSanitizer")
SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "jalv-ubsan.supp")


class Failure(Exception):
    pass


def db(value):
    return 20.0 * math.log10(value) if value > 0.0 else -math.inf


def rms_of(samples):
    return math.sqrt(sum(v * v for v in samples) / len(samples)) if samples else 0.0


SWITCH = ["Off", "On"]
SCALES = ["Small", "Medium", "Large"]


class Cabinet:
    """A steady tone: the built-in cabinet responses must pass it, not silence it."""

    parameters = {
        "preGain", "postGain", "tightInput", "gateOutput", "bypassPedals", "bypassAmplifier",
        "bypassCabinet", "bypassEffects", "cab1_impulse", "cab2_impulse", "cab1_gain", "cab2_gain",
        "cab1_pan", "cab2_pan", "cab1_lpf", "cab1_hpf", "cab2_lpf", "cab2_hpf", "cab1_active",
        "cab2_active", "cab1_phase", "cab2_phase", "cab1_raw", "cab2_raw", "mic1_distance",
        "mic1_position", "mic2_distance", "mic2_position", "interface_scale",
    }
    # Each menu's entries, in the order of their values.
    menus = {
        **{name: SWITCH for name in ("tightInput", "gateOutput", "bypassPedals", "bypassAmplifier",
                                     "bypassCabinet", "bypassEffects", "cab1_active", "cab2_active",
                                     "cab1_phase", "cab2_phase", "cab1_raw", "cab2_raw")},
        "cab1_impulse": ["Tamber 88", "Custom IR"],
        "cab2_impulse": ["Tamber 88", "Custom IR"],
        "interface_scale": SCALES,
    }
    TONE_HZ, TONE_AMPLITUDE = 440.0, 0.25
    SILENCE_RMS = 1.0e-3

    def write_signal(self, path, env):
        """Left: the tone; right: silence."""
        with wave.open(path, "wb") as out:
            out.setnchannels(2)
            out.setsampwidth(2)
            out.setframerate(RATE)
            frames = bytearray()
            for i in range(RATE * (RECORD_SECONDS + 1)):
                left = int(self.TONE_AMPLITUDE * 32767 * math.sin(2 * math.pi * self.TONE_HZ * i / RATE))
                frames += struct.pack("<hh", left, 0)
            out.writeframes(bytes(frames))

    def check_sound(self, output, signal_path):
        rms = rms_of(output)
        if rms < self.SILENCE_RMS:
            raise Failure(f"output is silent (rms {rms})")
        return f"rms {rms:.4f}"


class Pedal:
    """Plucked A strings (110 Hz, about a guitar's level at an interface): the
    circuit must lift them, and stay finite and short of full scale (a NaN or a
    runaway circuit would reach it)."""

    parameters = {"oversampling", "preGain", "postGain", "pedal_active", "pellam_gain", "interface_scale"}
    menus = {"oversampling": ["x1", "x2", "x4", "x8"], "pedal_active": SWITCH, "interface_scale": SCALES}
    PLUCK_SECONDS = 0.5
    INPUT_GAIN_DB = -26.0
    MIN_LIFT_DB, MAX_PEAK_DB, SILENCE_RMS_DB = 6.0, -1.0, -50.0

    def write_signal(self, path, env):
        """Left: a pluck every half second; right: silence."""
        repeats = int((RECORD_SECONDS + 1) / self.PLUCK_SECONDS) - 1
        run(["sox", "-n", "-r", str(RATE), "-c", "2", "-b", "16", path,
             "synth", str(self.PLUCK_SECONDS), "pluck", "A2", "gain", str(self.INPUT_GAIN_DB),
             "remix", "1", "0", "repeat", str(repeats)], env)

    def check_sound(self, output, signal_path):
        left, _ = read_wav_channels(signal_path)
        in_peak = db(max(abs(v) for v in left))
        out_peak, out_rms = db(max(abs(v) for v in output)), db(rms_of(output))
        summary = f"input peak {in_peak:.1f} dBFS; output peak {out_peak:.1f} dBFS, rms {out_rms:.1f} dBFS"
        if not out_peak < self.MAX_PEAK_DB:
            raise Failure(f"output reaches full scale (non-finite or runaway): {summary}")
        if not out_rms > self.SILENCE_RMS_DB:
            raise Failure(f"output is silent: {summary}")
        if not out_peak > in_peak + self.MIN_LIFT_DB:
            raise Failure(f"the pedal does not lift the level: {summary}")
        return summary


PRODUCTS = {"cabinet": Cabinet, "pedal": Pedal}


def run(command, env, timeout=20):
    result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                            timeout=timeout)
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

    @staticmethod
    def stop(process):
        if process.poll() is None:
            try:
                os.killpg(process.pid, signal.SIGTERM)
                process.wait(timeout=10)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait(timeout=5)
                except (ProcessLookupError, subprocess.TimeoutExpired):
                    pass

    def stop_all(self):
        for process, log in reversed(self.started):
            self.stop(process)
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


def read_triples(bundle, env):
    """Every triple of the bundle's .ttl files, as serdi writes them in N-Triples:
    (subject, predicate, object) with URIs in angle brackets, literals in quotes."""
    triples = []
    for name in sorted(os.listdir(bundle)):
        if name.endswith(".ttl"):
            output = run(["serdi", "-i", "turtle", "-o", "ntriples", os.path.join(bundle, name)], env)
            for line in output.splitlines():
                parts = line.rstrip().rstrip(".").rstrip().split(" ", 2)
                if len(parts) == 3:
                    triples.append(tuple(parts))
    return triples


def literal(term):
    """The text of an N-Triples literal ("text"^^<type>, "text"@lang or "text")."""
    if not term.startswith('"'):
        raise Failure(f"not a literal: {term}")
    text = term[1:term.rindex('"')]
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t", "r": "\r"}.get(m.group(1), m.group(1)), text)


def check_turtle(triples, uri, parameters):
    declared = set()
    for subject, predicate, obj in triples:
        if predicate == RDF_TYPE and obj == LV2_PARAMETER:
            subject = subject.strip("<>")
            if not subject.startswith(uri + ":"):
                raise Failure(f"parameter outside the plug-in's namespace: {subject}")
            declared.add(subject[len(uri) + 1:])
    if declared != parameters:
        raise Failure(f"declared parameters differ: missing {sorted(parameters - declared)}, "
                      f"extra {sorted(declared - parameters)}")


def check_menus(triples, uri, menus):
    """Each parameter's menu holds the product's choices, in order, and each
    entry's value is that choice's in the parameter's own range: the i-th of
    n entries at minimum + i * (maximum - minimum) / (n - 1), which is the
    choice's index for a choice or switch. A host sends that value when the
    entry is chosen."""
    def objects(subject, predicate):
        return [o for s, p, o in triples if s == subject and p == predicate]

    found = {}
    for subject, predicate, point in triples:
        if predicate == LV2_SCALE_POINT:
            found.setdefault(subject, []).append(point)

    names = {f"<{uri}:{name}>": name for name in menus}
    if set(found) != set(names):
        raise Failure(f"parameters with menus: {sorted(found)}, expected {sorted(names)}")

    for subject, points in found.items():
        name, expected = names[subject], menus[names[subject]]
        minimum, maximum = (float(literal(objects(subject, p)[0])) for p in (LV2_MINIMUM, LV2_MAXIMUM))
        entries = sorted((float(literal(objects(point, RDF_VALUE)[0])), literal(objects(point, RDFS_LABEL)[0]))
                         for point in points)
        for value, label in entries:
            if not minimum <= value <= maximum:
                raise Failure(f"{name}: \"{label}\" has the value {value}, outside {minimum}..{maximum}")
        labels = [label for _, label in entries]
        if labels != expected:
            raise Failure(f"{name}: menu {labels}, expected {expected}")
        for index, (value, label) in enumerate(entries):
            intended = minimum + index * (maximum - minimum) / (len(entries) - 1)
            if abs(value - intended) > 1.0e-6 * max(1.0, maximum - minimum):
                raise Failure(f"{name}: \"{label}\" has the value {value}, its choice is {intended}")


def check_presets(triples):
    """A listed preset has a name a user can read."""
    for preset in [s for s, p, o in triples if p == RDF_TYPE and o == PSET_PRESET]:
        labels = [literal(o) for s, p, o in triples if s == preset and p == RDFS_LABEL]
        if not labels or not all(label.strip() for label in labels):
            raise Failure(f"preset {preset} has no name: {labels}")


def check_validator(bundle, work, env):
    """lv2_validate on the bundle's .ttl files, through a link whose path has no
    spaces: the validator does not quote its arguments, and a path with spaces
    gives a false "0 errors". Only KNOWN_VALIDATOR_ERRORS may remain."""
    link_folder = tempfile.mkdtemp(prefix="halvorn-lv2-validate-")
    try:
        link = os.path.join(link_folder, "bundle.lv2")
        os.symlink(bundle, link)
        files = [os.path.join(link, name) for name in sorted(os.listdir(bundle)) if name.endswith(".ttl")]
        result = subprocess.run(["lv2_validate"] + files, env=env, stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=60)
    finally:
        shutil.rmtree(link_folder, ignore_errors=True)
    output = result.stdout + result.stderr
    with open(os.path.join(work, "lv2_validate.log"), "w") as log:
        log.write(output)

    lines = output.splitlines()
    errors = []
    for i, line in enumerate(lines):
        if line.startswith("error: "):
            # Subject, predicate and object follow, one a line, at times after an empty one.
            statement = [l.strip() for l in lines[i + 1:i + 5] if l.strip()][:3]
            errors.append((line[len("error: "):].strip(), statement[1] if len(statement) > 1 else ""))
    summary = next((l for l in lines if l.startswith("Found ")), None)
    if summary is None or f"Found {len(errors)} errors among" not in summary:
        raise Failure(f"lv2_validate gave no usable report ({result.returncode}); see lv2_validate.log")
    unknown = sorted({e for e in errors if e not in KNOWN_VALIDATOR_ERRORS})
    if unknown:
        raise Failure(f"lv2_validate reports errors of the product's own: {unknown}; see lv2_validate.log")
    return len(errors)


def read_wav_channels(path):
    """The two channels of a 16-bit PCM or 32-bit float WAV file, as floats."""
    with open(path, "rb") as f:
        data = f.read()
    if data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise Failure(f"{os.path.basename(path)} is not a WAV file")
    position, channels, bits, samples = 12, 0, 0, None
    while position + 8 <= len(data):
        chunk, size = data[position:position + 4], struct.unpack("<I", data[position + 4:position + 8])[0]
        body = data[position + 8:position + 8 + size]
        if chunk == b"fmt ":
            tag, channels, _, _, _, bits = struct.unpack("<HHIIHH", body[:16])
            if (tag, bits) not in ((1, 16), (3, 32), (0xFFFE, 16), (0xFFFE, 32)):
                raise Failure(f"{os.path.basename(path)}: unexpected format (tag {tag}, {bits} bits)")
        elif chunk == b"data":
            if bits == 16:
                count = len(body) // 2
                samples = [v / 32768.0 for v in struct.unpack(f"<{count}h", body[:count * 2])]
            else:
                count = len(body) // 4
                samples = struct.unpack(f"<{count}f", body[:count * 4])
        position += 8 + size + (size & 1)
    if samples is None or channels != 2:
        raise Failure(f"{os.path.basename(path)} has no stereo data")
    return list(samples[0::2]), list(samples[1::2])


def compared_part(left, right):
    """Both channels from the later one's first non-zero sample on: before a
    channel's connection is made it holds exact zeros."""
    if not all(math.isfinite(v) for v in left + right):
        raise Failure("recording holds non-finite samples")
    onsets = []
    for number, channel in enumerate((left, right), 1):
        onset = next((i for i, v in enumerate(channel) if v != 0.0), None)
        if onset is None:
            raise Failure(f"output {number} recorded nothing but zeros")
        onsets.append(onset)
    start = max(onsets)
    if len(left) - start < MIN_COMPARED_SECONDS * RATE:
        raise Failure(f"only {(len(left) - start) / RATE:.2f} s of {len(left) / RATE:.2f} s recorded "
                      f"follow the last connection (at {start / RATE:.2f} s)")
    return left[start:], right[start:], start


def check_recording(product, recording, signal_path):
    left, right, start = compared_part(*read_wav_channels(recording))
    worst = max(abs(a - b) for a, b in zip(left, right))
    if worst > 0.0:
        raise Failure(f"output channels differ by up to {worst} (compared from {start / RATE:.3f} s on)")
    summary = product.check_sound(left, signal_path)
    print(f"recording: {summary}; channels equal from {start / RATE:.3f} s on")


def check_sanitizer_log(path):
    with open(path, errors="replace") as f:
        log = f.read()
    for marker in SANITIZER_MARKERS:
        if marker in log:
            raise Failure(f"sanitizer report in jalv's log ({marker!r}); see jalv.log")


def check_in_jalv(product, uri, work, env, processes, preload):
    server = f"halvorn-lv2-check-{os.getpid()}"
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

    jalv_env = dict(env)
    if preload:
        # jalv is not instrumented, so the sanitizer's run-time must come
        # before everything else for the instrumented plug-in to load. Leaks
        # are not looked for: lilv and serd leave some at exit, and with no
        # frame pointers in them their allocations cannot be told from the
        # plug-in's. The processors' own leaks are looked for in the test
        # programs, which host the same code instrumented.
        jalv_env["LD_PRELOAD"] = preload
        jalv_env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        jalv_env["UBSAN_OPTIONS"] = ":".join(filter(None, [env.get("UBSAN_OPTIONS"),
                                                           f"suppressions={SUPPRESSIONS}"]))

    # jalv reads commands from its input; an open pipe keeps it waiting quietly.
    jalv_log = os.path.join(work, "jalv.log")
    jalv = processes.start(["jalv", "-n", JALV_CLIENT, "-x", uri], jalv_env, jalv_log, keep_stdin_open=True)
    outputs = [f"{JALV_CLIENT}:audio_out_1", f"{JALV_CLIENT}:audio_out_2"]
    inputs = [f"{JALV_CLIENT}:audio_in_1", f"{JALV_CLIENT}:audio_in_2"]

    def jalv_ready():
        if jalv.poll() is not None:
            raise Failure("jalv stopped; see jalv.log")
        return all(p in ports() for p in inputs + outputs)

    wait_until(jalv_ready, 60 if preload else 30, "jalv's ports")

    signal_path, recording = os.path.join(work, "signal.wav"), os.path.join(work, "recording.wav")
    product.write_signal(signal_path, env)
    if os.path.exists(recording):
        os.remove(recording)

    # One ecasound process plays into the plug-in and records its outputs;
    # "jack,<client>,<prefix>" connects its ports to that client's, in order.
    feed = processes.start(["ecasound", "-q", f"-G:jack,{FEED_CLIENT},notransport",
                            "-a:play", f"-i:{signal_path}", f"-o:jack,{JALV_CLIENT},play",
                            "-a:rec", f"-f:f32_le,2,{RATE}", f"-i:jack,{JALV_CLIENT},rec", f"-o:{recording}",
                            f"-t:{RECORD_SECONDS}"], env, os.path.join(work, "ecasound.log"))
    try:
        feed.wait(timeout=RECORD_SECONDS + 30)
    except subprocess.TimeoutExpired:
        raise Failure("ecasound did not finish")
    if feed.returncode != 0:
        raise Failure(f"ecasound failed ({feed.returncode}); see ecasound.log")
    if jalv.poll() is not None:
        raise Failure("jalv stopped while playing; see jalv.log")

    # A report may come as the plug-in is torn down, so jalv is stopped first.
    Processes.stop(jalv)
    check_sanitizer_log(jalv_log)
    check_recording(product, recording, signal_path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--product", required=True, choices=sorted(PRODUCTS))
    parser.add_argument("--bundle", required=True, help="the plug-in's .lv2 folder")
    parser.add_argument("--uri", required=True)
    parser.add_argument("--work", required=True, help="folder for logs and recordings")
    parser.add_argument("--preload", default="", help="sanitizer run-time library to preload into jalv")
    args = parser.parse_args()

    product = PRODUCTS[args.product]()
    bundle = os.path.abspath(args.bundle)
    os.makedirs(args.work, exist_ok=True)
    env = dict(os.environ, LV2_PATH=os.path.dirname(bundle))

    processes = Processes()
    try:
        check_listed(args.uri, env)
        triples = read_triples(bundle, env)
        check_turtle(triples, args.uri, product.parameters)
        check_menus(triples, args.uri, product.menus)
        check_presets(triples)
        print(f"lv2ls lists the plug-in; its .ttl files parse and declare {len(product.parameters)} parameters "
              f"and {len(product.menus)} menus")
        known = check_validator(bundle, args.work, env)
        print(f"lv2_validate: {known} errors, all of JUCE's generator")
        check_in_jalv(product, args.uri, args.work, env, processes, args.preload)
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
