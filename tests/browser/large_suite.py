"""Writes a suite of 10,000 pairs of small files into FOLDER (made anew):
tone.wav (40 blocks of tones at 8 kHz) against itself for most pairs; one
in 20 against a copy at an eighth of the amplitude, one in 40 against a
copy cut short, one in 33 against a file that is not there. The manifest is
FOLDER/suite.tsv, its margins 0, 1 and 2 in turn.

    python3 large_suite.py FOLDER [PAIRS]
"""

import math
import os
import struct
import sys
import wave

folder = sys.argv[1]
pairs = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
os.makedirs(folder)


def write(name, values):
    with wave.open(os.path.join(folder, name), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(8000)
        out.writeframes(struct.pack("<%dh" % len(values), *values))


tone = [round(40 * sum(math.cos(2 * math.pi * j * n / 32) for j in (2, 3, 5))) for n in range(40 * 32)]
write("tone.wav", tone)
write("quiet.wav", [round(v / 8) for v in tone])
write("cut.wav", tone[: 36 * 32])
with open(os.path.join(folder, "suite.tsv"), "w") as manifest:
    for i in range(pairs):
        b = "nowhere.wav" if i % 33 == 0 else "quiet.wav" if i % 20 == 1 else "cut.wav" if i % 40 == 2 else "tone.wav"
        manifest.write("%d\ttone.wav\t%s\tp%05d\n" % (i % 3, b, i))
