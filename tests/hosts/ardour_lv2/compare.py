#!/usr/bin/env python3
# compare.py IR.wav DRY.wav WET.wav...: every WET export (32-bit float, as
# `ardour7-export -b float` writes) holds the same samples as the first, and the first
# is DRY's impulses convolved with IR's left channel one engine block (128 samples)
# late, up to one gain (the plug-in scales IRs as it loads them). Exits 1 otherwise.
import struct
import sys


def samples(path):
    data = open(path, 'rb').read()
    at = 12
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack('<I', data[at + 4:at + 8])[0]
        if tag == b'data':
            body = data[at + 8:at + 8 + size]
            return struct.unpack('<%df' % (len(body) // 4), body)
        at += 8 + size + (size & 1)
    sys.exit(path + ': no data chunk')


ir, dry, wets = samples(sys.argv[1])[0::2], samples(sys.argv[2])[0::2], sys.argv[3:]
first = samples(wets[0])
failed = False
for other in wets[1:]:
    differ = sum(1 for a, b in zip(first, samples(other)) if a != b)
    print('%s: %d samples differ from %s' % (other, differ, wets[0]))
    failed |= differ != 0
wet = first[0::2]
expected = [0.0] * len(wet)
for i, v in ((i, v) for i, v in enumerate(dry) if v != 0.0):
    for k in range(min(len(ir), len(wet) - i - 128)):
        expected[i + 128 + k] += v * ir[k]
gain = sum(a * b for a, b in zip(wet, expected)) / sum(b * b for b in expected)
residual = sum((a - gain * b) ** 2 for a, b in zip(wet, expected)) / sum(a * a for a in wet)
print('wet = %.6g * (dry convolved with the file), residual energy %.3g' % (gain, residual))
failed |= not residual < 1e-9
sys.exit(1 if failed else 0)
