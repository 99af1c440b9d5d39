#!/usr/bin/python3
"""Render a WAVE file through a VST 2.4 plug-in in Ardour 7, without a window.

usage: ardour_export.py PLUGIN.so IN.wav OUT.wav [--param INDEX=VALUE] [--tail S] [--keep]

Does what a user of Debian's `ardour` does by hand, in a scratch folder with a
HOME of its own: lists a copy of the plug-in in `plugin-path-lxvst`, dates the
copy into the past and scans it with ardour-vst-scanner (Ardour trusts the scan
only when it is newer than the .so), makes a session with ardour_session.lua
(ardour7-lua: a stereo track recording the Dummy backend for the input's length
plus the tail, the region's fades off, the plug-in inserted, one parameter set to
a normalised value from 0 to 1, default 1 = 1.0, saved), puts IN.wav in place of
the two recorded files, and exports the session with ardour7-export as 32-bit
float. IN.wav: 48 kHz, 16/24/32-bit PCM or 32-bit float, mono or stereo. Needs
`ardour` (ardour7-lua, ardour7-export); numpy is not needed.
"""
import argparse
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SCANNER_DIR = "/usr/lib/ardour7"  # Debian's ardour: the scanner and the libraries it needs
RATE = 48000


def chunks(data):
    pos = 12
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        yield cid, data[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)


def read_wav(path):
    """Channels as lists of floats, and the sample rate."""
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit(path + ": not a WAVE file")
    fmt = body = None
    for cid, chunk in chunks(data):
        if cid == b"fmt ":
            tag, channels, rate, _, _, bits = struct.unpack("<HHIIHH", chunk[:16])
            if tag == 0xFFFE:
                tag = struct.unpack("<H", chunk[24:26])[0]
            fmt = (tag, channels, rate, bits)
        elif cid == b"data":
            body = chunk
    if fmt is None or body is None:
        raise SystemExit(path + ": no fmt or data chunk")
    tag, channels, rate, bits = fmt
    width = bits // 8
    count = len(body) // width
    if tag == 3 and bits == 32:
        samples = struct.unpack("<%df" % count, body[:count * 4])
    elif tag == 1 and bits in (16, 24, 32):
        scale = float(1 << (bits - 1))
        samples = [int.from_bytes(body[i:i + width], "little", signed=True) / scale
                   for i in range(0, count * width, width)]
    else:
        raise SystemExit("%s: format tag %d with %d bits is not read here" % (path, tag, bits))
    frames = count // channels
    return [list(samples[c:frames * channels:channels]) for c in range(channels)], rate


def write_mono_float(path, samples):
    """As Ardour records: mono 32-bit float with a fact chunk."""
    body = struct.pack("<%df" % len(samples), *samples)
    fmt = struct.pack("<HHIIHH", 3, 1, RATE, RATE * 4, 4, 32)
    parts = b"fmt " + struct.pack("<I", len(fmt)) + fmt
    parts += b"fact" + struct.pack("<II", 4, len(samples))
    parts += b"data" + struct.pack("<I", len(body)) + body
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", 4 + len(parts)) + b"WAVE" + parts)


def frames_of(path):
    for cid, chunk in chunks(open(path, "rb").read()):
        if cid == b"data":
            return len(chunk) // 4
    raise SystemExit(path + ": no data chunk")


def run(command, log, env, **options):
    with open(log, "w") as out:
        result = subprocess.run(command, stdout=out, stderr=subprocess.STDOUT, env=env, **options)
    if result.returncode != 0:
        tail = open(log).read().splitlines()[-10:]
        raise SystemExit("%s failed (%d):\n%s" % (command[0], result.returncode, "\n".join(tail)))


def home_with_plugin(work, plugin_path):
    """A HOME below `work` whose Ardour 7 knows the VST plug-in at `plugin_path` (copied
    into `work`, scanned); returns the environment to run Ardour with and the
    plug-in's name."""
    home, vst = os.path.join(work, "home"), os.path.join(work, "vst")
    os.makedirs(os.path.join(home, ".config", "ardour7"))
    os.makedirs(vst)
    plugin = os.path.join(vst, os.path.basename(plugin_path))
    shutil.copy(plugin_path, plugin)
    with open(os.path.join(home, ".config", "ardour7", "config"), "w") as config:
        config.write('<?xml version="1.0" encoding="UTF-8"?>\n<Ardour>\n  <Config>\n'
                     '    <Option name="plugin-path-lxvst" value="%s"/>\n  </Config>\n</Ardour>\n' % vst)
    past = time.time() - 10
    os.utime(plugin, (past, past))
    env = dict(os.environ, HOME=home)
    # The scanner names its cache by a hash of the path as given: give it absolute.
    run([os.path.join(SCANNER_DIR, "ardour-vst-scanner"), "-f", plugin], os.path.join(work, "scan.log"),
        dict(env, LD_LIBRARY_PATH=SCANNER_DIR))
    return env, os.path.splitext(os.path.basename(plugin))[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("plugin")
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("--param", metavar="INDEX=VALUE", help="one parameter, normalised 0..1")
    parser.add_argument("--tail", type=float, default=3.5, help="seconds recorded after the input")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder and say where")
    args = parser.parse_args()

    channels, rate = read_wav(args.input)
    if rate != RATE:
        raise SystemExit("%s: %d Hz; the session runs at %d Hz" % (args.input, rate, RATE))
    if len(channels) == 1:
        channels = channels * 2
    index, value = "1", "1.0"
    if args.param:
        index, _, value = args.param.partition("=")

    work = tempfile.mkdtemp(prefix="ardour-export-")
    try:
        env, name = home_with_plugin(work, args.plugin)

        session = os.path.join(work, "session")
        seconds = math.ceil(len(channels[0]) / RATE + args.tail)
        run(["ardour7-lua", os.path.join(HERE, "ardour_session.lua")], os.path.join(work, "session.log"),
            dict(env, SESSION_DIR=session, SESSION_NAME="render", PLUGIN_NAME=name, PARAM_INDEX=index,
                 PARAM_VALUE=value, RECORD_SECONDS=str(seconds)))

        # The recording's files are named after the session folder and the track.
        audio = os.path.join(session, "interchange", "session", "audiofiles")
        recorded = sorted(f for f in os.listdir(audio) if f.endswith(".wav"))
        if len(recorded) != 2:
            raise SystemExit("expected two recorded files in the session, found %s" % recorded)
        for channel, file in zip(channels, recorded):
            path = os.path.join(audio, file)
            frames = frames_of(path)
            write_mono_float(path, (channel + [0.0] * frames)[:frames])

        run(["ardour7-export", "-b", "float", "-o", os.path.abspath(args.output), session, "render"],
            os.path.join(work, "export.log"), env)
        print("%s: %s through %s in Ardour 7 (parameter %s = %s)" % (args.output, args.input, name, index, value))
    finally:
        if args.keep:
            print("kept in " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
