#!/bin/sh
# Regenerates the example sound files (needs espeak-ng and sox). The files
# are committed, so the demo does not need either program.
set -eu
cd "$(dirname "$0")"
raw=$(mktemp --suffix=.wav)
trap 'rm -f "$raw"' EXIT
espeak-ng -v en-us -s 150 -w "$raw" "Spectcmp compares two sound files by their spectra."
sox "$raw" -r 16000 -b 16 speech.wav           # the original: 16 kHz mono, 16-bit WAV
sox speech.wav speech-delayed.flac pad 3s      # three extra leading values, as FLAC
sox speech.wav speech-lowpass.wav lowpass 1000 # the upper frequencies filtered away
