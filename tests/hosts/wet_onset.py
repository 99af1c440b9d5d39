#!/usr/bin/python3
"""Where does the reverb start in host renders of a click track?

usage: wet_onset.py DRY.wav OUT.wav [OUT.wav ...] [--ref REF.wav] [--clicks SECONDS]

For each OUT: the dry gain g (least squares of OUT on DRY), the wet-only
difference d = OUT - g*DRY, the first sample where |d| is above -60 dBFS, the
wet energy (dBFS RMS) from 10 ms to 990 ms after the first three clicks and
after the last one, the SHA-256 of the samples (as 32-bit float), and with
--ref the largest difference from a reference render. Reads 16/24/32-bit PCM
and 32-bit float WAV. Needs numpy.
"""
import argparse, hashlib, struct, sys
import numpy as np


def read_wav(path):
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit(path + ": not a WAV file")
    pos, fmt, frames = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            tag, ch, rate, _, _, bits = struct.unpack("<HHIIHH", body[:16])
            if tag == 0xFFFE:
                tag = struct.unpack("<H", body[24:26])[0]
            fmt = (tag, ch, rate, bits)
        elif cid == b"data":
            frames = body
        pos += 8 + size + (size & 1)
    tag, ch, rate, bits = fmt
    if tag == 3 and bits == 32:
        x = np.frombuffer(frames, "<f4").astype(np.float64)
    elif tag == 3 and bits == 64:
        x = np.frombuffer(frames, "<f8")
    elif tag == 1 and bits == 16:
        x = np.frombuffer(frames, "<i2") / 32768.0
    elif tag == 1 and bits == 24:
        b = np.frombuffer(frames, np.uint8).reshape(-1, 3).astype(np.int32)
        v = b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)
        x = np.where(v >= 1 << 23, v - (1 << 24), v) / 8388608.0
    elif tag == 1 and bits == 32:
        x = np.frombuffer(frames, "<i4") / 2147483648.0
    else:
        raise SystemExit("%s: format %d/%d bits not read" % (path, tag, bits))
    return x.reshape(-1, ch), rate


def db(v):
    return 20 * np.log10(v) if v > 0 else float("-inf")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("dry")
    ap.add_argument("outs", nargs="+")
    ap.add_argument("--ref")
    ap.add_argument("--clicks", type=float, default=1.0, help="click period in seconds (default 1)")
    a = ap.parse_args()
    dry, rate = read_wav(a.dry)
    ref = read_wav(a.ref)[0] if a.ref else None
    per = int(round(a.clicks * rate))
    thr = 10 ** (-60 / 20)
    print("%-28s %7s %9s %9s %8s %8s %8s %8s %s" % ("file", "gain", "frames", "onset s", "wet1 dB", "wet2 dB",
                                                  "wet3 dB", "last dB", "sha256 (f32) / max diff to ref"))
    for path in a.outs:
        y, r2 = read_wav(path)
        n = min(len(y), len(dry))
        x = dry[:n, :y.shape[1]]
        yy = y[:n]
        g = float((x * yy).sum() / max((x * x).sum(), 1e-30))
        d = yy - g * x
        above = np.nonzero(np.abs(d).max(axis=1) > thr)[0]
        onset = "%.3f" % (above[0] / rate) if len(above) else "never"
        nclicks = n // per
        def wet(k):
            s = k * per + int(0.010 * rate)
            e = k * per + int(0.990 * rate)
            return db(float(np.sqrt((d[s:e] ** 2).mean()))) if e <= n else float("nan")
        h = hashlib.sha256(y.astype("<f4").tobytes()).hexdigest()[:16]
        extra = ""
        if ref is not None:
            m = min(len(ref), len(y))
            extra = " maxdiff %.3g (%s dB)" % (np.abs(ref[:m] - y[:m]).max(), "%.1f" % db(np.abs(ref[:m] - y[:m]).max()))
        print("%-28s %7.4f %9d %9s %8.1f %8.1f %8.1f %8.1f %s%s" % (path[-28:], g, len(y), onset, wet(0), wet(1),
                                                              wet(2), wet(nclicks - 1), h, extra))


if __name__ == "__main__":
    sys.exit(main())
