#!/bin/sh
# Makes the suite of the level comparison in folder DIR: four clips, speech
# from espeak-ng (made at 22.05 kHz, resampled) and music synthesised by
# sox, mono and stereo with distinct channels, at 44.1 and 48 kHz, each
# with pauses of 0.5 s of digital silence; for each clip its good copies
# (round trips through lame, oggenc, opusenc, flac and a resampling) and
# the degraded copies sox makes (the test writes the clipped, dropped-out
# and delayed copies itself). Every sox run is repeatable (-R): the same
# files on every run.
#
#   level_suite.sh DIR
#
# Files: CLIP.wav, CLIP.good.KIND.wav, CLIP.bad.KIND.wav, and
# CLIP.unseen.KIND.wav: copies that lose nothing the comparison can see (a
# low-pass above the clip's content, a dropout in a pause) or hide what
# they add under sustained music. CLIP.dropout holds the first frame of the
# dropout in CLIP.bad.dropout.wav.
set -eu
cd "$1"
sox="sox -R"

# speech FILE RATE VOICE TEXT...: one sentence per argument, each in a slot
# of 2.8 s followed by 0.5 s of silence, after 0.3 s of silence.
speech() {
    file=$1 rate=$2 voice=$3
    shift 3
    parts=""
    n=0
    for text in "$@"; do
        n=$((n + 1))
        espeak-ng -v "$voice" -s 165 -w "$file.raw$n.wav" "$text"
        $sox -V1 "$file.raw$n.wav" "$file.part$n.wav" rate -v "$rate" pad 0 3 trim 0 2.8 pad 0 0.5
        parts="$parts $file.part$n.wav"
    done
    $sox -r "$rate" -c 1 -n "$file.lead.wav" trim 0 0.3
    # shellcheck disable=SC2086
    $sox "$file.lead.wav" $parts "$file"
    rm -f "$file".raw*.wav "$file".part*.wav "$file.lead.wav"
}

# phrase FILE RATE NOTE_SECONDS SYNTH NOTE...: notes of one voice in a row,
# then 0.5 s of silence.
phrase() {
    file=$1 rate=$2 length=$3 voice=$4
    shift 4
    parts=""
    n=0
    for note in "$@"; do
        n=$((n + 1))
        case $voice in
        pluck) $sox -r "$rate" -c 1 -n "$file.n$n.wav" synth "$length" pluck "$note" gain -4 \
                   fade 0.005 "$length" 0.04 ;;
        bass) $sox -r "$rate" -c 1 -n "$file.n$n.wav" synth "$length" sawtooth "$note" gain -12 \
                  lowpass 1500 fade 0.02 "$length" 0.1 ;;
        chord) # a triad of plucked strings over a sine an octave below
            set -- $note
            $sox -r "$rate" -c 1 -n "$file.n$n.wav" synth "$length" sine "$1" gain -6 synth "$length" pluck mix "$2" \
                synth "$length" pluck mix "$3" synth "$length" pluck mix "$4" gain -8 fade 0.01 "$length" 0.08 ;;
        esac
        parts="$parts $file.n$n.wav"
    done
    $sox -r "$rate" -c 1 -n "$file.rest.wav" trim 0 0.5
    # shellcheck disable=SC2086
    $sox $parts "$file.rest.wav" "$file"
    rm -f "$file".n*.wav "$file.rest.wav"
}

make_clips() {
    speech s44l.wav 44100 en-us "Every round trip keeps its content." "A degraded copy loses some of it." \
        "Listen to the quiet between the words." "Bands of a third of an octave."
    $sox s44l.wav -b 16 speech-44m.wav gain -n -1

    speech s48l.wav 48000 en-us "The left channel speaks first." "Then it says something else." \
        "And at last it stops."
    speech s48r.wav 48000 en-gb+f3 "A second voice on the right." "Its words are not the same." \
        "Both of them pause together."
    $sox -M s48l.wav s48r.wav -b 16 speech-48s.wav gain -n -1

    for p in 1 2 3; do
        phrase m44l$p.wav 44100 0.3 pluck E4 G4 A4 B4 D5 B4 A4 G4
        phrase m44r$p.wav 44100 1.2 bass E2 A2
    done
    $sox m44l1.wav m44l2.wav m44l3.wav m44l.wav
    $sox m44r1.wav m44r2.wav m44r3.wav m44r.wav
    $sox -M m44l.wav m44r.wav -b 16 music-44s.wav gain -n -1

    phrase m48a.wav 48000 0.8 chord "C3 C4 E4 G4" "A2 A3 C4 E4" "F2 F3 A3 C4" "G2 G3 B3 D4"
    phrase m48b.wav 48000 0.8 chord "C3 C4 E4 G4" "E3 E4 G4 B4" "F2 F3 A3 C4" "C3 C4 E4 G4"
    $sox m48a.wav m48b.wav m48a.wav -b 16 music-48m.wav gain -n -1
    rm -f s44l.wav s48l.wav s48r.wav m44*.wav m48*.wav
}

# copies CLIP: every copy of CLIP.wav that sox and the codecs make.
copies() {
    clip=$1
    rate=$(soxi -r "$clip.wav")
    channels=$(soxi -c "$clip.wav")
    seconds=$(soxi -D "$clip.wav")
    if [ "$rate" = 44100 ]; then other=48000; else other=44100; fi
    g=$clip.good b=$clip.bad

    lame --quiet -b 128 "$clip.wav" "$clip.128.mp3"
    lame --quiet --decode "$clip.128.mp3" "$g.mp3-128.wav"
    lame --quiet -b 320 "$clip.wav" "$clip.320.mp3"
    lame --quiet --decode "$clip.320.mp3" "$g.mp3-320.wav"
    oggenc -Q -q 3 "$clip.wav" -o "$clip.q3.ogg"
    oggdec -Q "$clip.q3.ogg" -o "$g.vorbis-q3.wav"
    oggenc -Q -q 6 "$clip.wav" -o "$clip.q6.ogg"
    oggdec -Q "$clip.q6.ogg" -o "$g.vorbis-q6.wav"
    opusenc --quiet --bitrate 64 "$clip.wav" "$clip.64.opus"
    opusdec --quiet --rate "$rate" "$clip.64.opus" "$g.opus-64.wav"
    opusenc --quiet --bitrate 128 "$clip.wav" "$clip.128.opus"
    opusdec --quiet --rate "$rate" "$clip.128.opus" "$g.opus-128.wav"
    flac -s -f "$clip.wav" -o "$clip.flac"
    flac -s -d -f "$clip.flac" -o "$g.flac.wav"
    $sox "$clip.wav" "$clip.other.wav" rate -v "$other"
    $sox "$clip.other.wav" "$g.resampled.wav" rate -v "$rate"
    rm -f "$clip".*.mp3 "$clip".*.ogg "$clip".*.opus "$clip.flac" "$clip.other.wav"

    for f in 2000 3000 4000; do $sox "$clip.wav" "$b.lowpass-$f.wav" sinc -$f; done
    $sox "$clip.wav" "$b.highpass-500.wav" sinc 500
    for level in 30 40; do
        $sox -r "$rate" -c "$channels" -n "$clip.noise.wav" synth "$seconds" whitenoise gain -$level
        # Each at its own level: sox -m would otherwise halve both.
        $sox -m -v 1 "$clip.wav" -v 1 "$clip.noise.wav" "$b.noise-$level.wav"
    done
    rm -f "$clip.noise.wav"
    $sox "$clip.wav" "$b.gain-3.wav" gain -3
    $sox "$clip.wav" "$b.gain-6.wav" gain -6
    # A 1 kHz sine at -20 dBFS from 1.5 s to 2.5 s.
    $sox -r "$rate" -c "$channels" -n "$clip.tone.wav" synth 1 sine 1000 gain -20 pad 1.5
    $sox -m -v 1 "$clip.wav" -v 1 "$clip.tone.wav" "$b.tone-1k.wav"
    rm -f "$clip.tone.wav"
    $sox "$clip.wav" -b 8 "$b.8-bit.wav"
    $sox "$clip.wav" "$b.speed-1.01.wav" speed 1.01 rate -v "$rate"
    $sox "$clip.wav" "$b.polarity.wav" vol -1
    if [ "$channels" = 2 ]; then $sox "$clip.wav" "$b.swap.wav" remix 2 1; fi

    # Hard clipping at a quarter of the peak, the gain unchanged: up until
    # the quarter reaches full scale, where sox saturates, and back.
    peak=$($sox "$clip.wav" -n stat 2>&1 |
        awk '/^(Maximum|Minimum) amplitude/ { v = $3 < 0 ? -$3 : $3; if (v > p) p = v } END { print p }')
    up=$(echo "$peak" | awk '{ print 4 / $1 }')
    down=$(echo "$peak" | awk '{ print $1 / 4 }')
    $sox -V1 "$clip.wav" "$b.clipped.wav" vol "$up" vol "$down"

    # A 50 ms dropout where the clip is loudest: the 50 ms of the largest
    # energy, in steps of 10 ms. CLIP.dropout holds its first frame.
    frames=$(soxi -s "$clip.wav")
    at=$($sox "$clip.wav" -t dat - | awk -v step="$((rate / 100))" '
        /^;/ { next }
        { for (c = 2; c <= NF; c++) e += $c * $c; if (++n == step) { b[k++] = e; e = 0; n = 0 } }
        END {
            for (i = 0; i + 5 <= k; i++) {
                s = b[i] + b[i+1] + b[i+2] + b[i+3] + b[i+4]
                if (s > best) { best = s; at = i }
            }
            print at * step
        }')
    echo "$at" >"$clip.dropout"
    gap=$((rate / 20))
    $sox -r "$rate" -c "$channels" -n -b 16 "$clip.gap.wav" trim 0 "${gap}s"
    $sox "$clip.wav" "$clip.before.wav" trim 0 "${at}s"
    $sox "$clip.wav" "$clip.after.wav" trim "$((at + gap))s"
    $sox "$clip.before.wav" "$clip.gap.wav" "$clip.after.wav" "$b.dropout.wav"

    # A dropout of 50 ms in the pause at the end: nothing is lost.
    $sox "$clip.wav" "$clip.before.wav" trim 0 "$((frames - rate * 3 / 10))s"
    $sox "$clip.wav" "$clip.after.wav" trim "$((frames - rate * 3 / 10 + gap))s"
    $sox "$clip.before.wav" "$clip.gap.wav" "$clip.after.wav" "$clip.unseen.dropout-in-pause.wav"
    rm -f "$clip.before.wav" "$clip.gap.wav" "$clip.after.wav"
    # Speech has no content above its 11.025 kHz: this low-pass removes nothing.
    case $clip in speech-*) $sox "$clip.wav" "$clip.unseen.lowpass-11500.wav" sinc -11500 ;; esac

    # A delay of 100 frames, the length kept.
    $sox "$clip.wav" "$clip.delay.wav" pad 100s trim 0 "${frames}s"
    mv "$clip.delay.wav" "$b.delay-100.wav"
}

# Sustained music with no pause, and the noise and requantisation that lie
# under its notes.
sustained() {
    parts=""
    n=0
    for chord in "C3 E3 G3" "A2 C3 E3" "F2 A2 C3" "G2 B2 D3"; do
        n=$((n + 1))
        set -- $chord
        $sox -r 44100 -c 1 -n "sustained.n$n.wav" synth 1.5 sawtooth "$1" synth 1.5 sawtooth mix "$2" \
            synth 1.5 sawtooth mix "$3" gain -12 lowpass 6000
        parts="$parts sustained.n$n.wav"
    done
    # shellcheck disable=SC2086
    $sox $parts -b 16 sustained-44m.wav gain -n -1
    rm -f sustained.n*.wav
    for level in 30 40; do
        $sox -r 44100 -c 1 -n sustained.noise.wav synth 6 whitenoise gain -$level
        $sox -m -v 1 sustained-44m.wav -v 1 sustained.noise.wav "sustained-44m.unseen.noise-$level.wav"
    done
    rm -f sustained.noise.wav
    $sox sustained-44m.wav -b 8 sustained-44m.unseen.8-bit.wav
}

make_clips
sustained
pids=""
for clip in speech-44m speech-48s music-44s music-48m; do
    copies "$clip" &
    pids="$pids $!"
done
status=0
for pid in $pids; do
    wait "$pid" || status=1
done
exit $status
