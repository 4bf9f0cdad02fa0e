"""The Python module over the built shared library, against the spectcmp binary.

Run by ctest as `/usr/bin/python3 -m pytest` with PYTHONPATH at python/,
SPECTCMP_LIBRARY at the built libspectcmp.so and SPECTCMP_BINARY at the
built program. Sound files are written with the standard library's wave
module (16-bit PCM WAV).
"""

import concurrent.futures
import os
import re
import struct
import subprocess
import sys
import threading
import time
import wave

import numpy as np
import pytest

import spectcmp

BINARY = os.environ["SPECTCMP_BINARY"]


def train(blocks):
    values = np.zeros(blocks * 32, dtype=np.int16)
    values[::32] = 6400
    return values


def write_wav(path, values, channels=1):
    with wave.open(str(path), "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(2)
        out.setframerate(8000)
        out.writeframes(np.asarray(values, dtype="<i2").tobytes())
    return str(path)


def cli(margin, a, b):
    run = subprocess.run([BINARY, str(margin), a, b], capture_output=True, text=True)
    assert run.stderr == ""
    return run


def max_diffs(out):
    """Each attempt's max_diff, read from spectcmp's lines."""
    diffs = []
    for line in out.splitlines():
        if line.startswith("Checking for Margin of Error"):
            diffs.append(0)
        elif line.startswith("scoreA"):
            a, b = (int(x) for x in re.findall(r"\d+", line))
            diffs[-1] = max(diffs[-1], abs(a - b))
        elif m := re.match(r"max_diff ([0-9a-f]+) on drop \d+ \(count \d+\)$", line):
            diffs[-1] = int(m.group(1), 16)
        elif m := re.match(r"max_diff (\d+) on drop \d+$", line):
            diffs[-1] = int(m.group(1))
    return diffs


DELAYED = np.concatenate([np.full(2, 1000, np.int16), train(40), np.zeros(2, np.int16)])

# name, A values, A channels, B values, B channels, margin, outcome, drop
CASES = [
    ("identical", train(40), 1, train(40), 1, 0, "passed", 0),
    ("delayed by 3", train(40), 1, np.concatenate([np.full(3, 900, np.int16), train(40)]), 1, 0, "passed", 3),
    ("against silence", train(40), 1, np.zeros(40 * 32, np.int16), 1, 4, "failed", 9),
    ("B cut short", train(40), 1, train(35), 1, 0, "failed (length)", 0),
    ("stereo B: nothing skipped", train(40), 2, DELAYED, 2, 1, "failed", 9),
    ("mono B: the skips undo it", train(40), 2, DELAYED, 1, 1, "passed", 2),
    ("three channels", train(42), 3, train(42), 3, 0, "passed", 0),
]


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_paths_and_arrays_give_spectcmps_verdict(tmp_path, case):
    _, a, ca, b, cb, margin, outcome, drop = case
    path_a = write_wav(tmp_path / "a.wav", a, ca)
    path_b = write_wav(tmp_path / "b.wav", b, cb)
    run = cli(margin, path_a, path_b)

    def frames(values, channels):
        return values.reshape(-1, channels)  # 2-D, frames x channels

    forms = {
        "paths": (path_a, path_b, None),
        "path A, 2-D array B": (path_a, frames(b, cb), None),
        "2-D arrays": (frames(a, ca), frames(b, cb), None),
    }
    if ca == cb:
        forms["1-D arrays with channels"] = (a, b, ca)
    for form, (x, y, channels) in forms.items():
        lines = []
        result = spectcmp.compare(margin, x, y, channels=channels, on_event=lambda e: lines.append(e.line))
        assert "".join(lines) == run.stdout, form
        assert result.status == run.returncode, form
        assert result.outcome == outcome, form
        assert result.drop == drop, form
        assert result.verdict == run.stdout.rstrip("\n").splitlines()[-1], form
        assert result.max_diff == max_diffs(run.stdout), form
        assert bool(result) == (outcome == "passed")


def test_assert_similar_says_how_badly_where_and_why_and_names_the_inputs(tmp_path):
    ref = write_wav(tmp_path / "ref.wav", train(40))
    assert spectcmp.assert_similar(0, ref, train(40)).drop == 0
    with pytest.raises(AssertionError) as failure:
        spectcmp.assert_similar(2, ref, np.zeros(40 * 32, np.int16))
    assert str(failure.value) == (
        "spectcmp 2: failed; passes at >= 32 (drop 0); first over the margin at 0.128 s, block 32 of drop 0; "
        "B is quieter across the band: each of the 17 bins that count (0 Hz-4.0 kHz) counts less often in B "
        "(0% of windows) than in A (100%); A: " + ref + ", B: buffer"
    )
    with pytest.raises(AssertionError) as failure:
        spectcmp.assert_similar(0, ref, train(30))
    assert str(failure.value).startswith("spectcmp 0: failed (length); passes at no margin: file B runs out")
    assert str(failure.value).endswith("A: %s, B: buffer" % ref)
    # Under pytest a failure shows the message, not assert_similar's own
    # source and docstring.
    test = tmp_path / "test_failing.py"
    test.write_text(
        "import numpy as np\nimport spectcmp\n\n"
        "def test_it():\n    spectcmp.assert_similar(2, %r, np.zeros(40 * 32, np.int16))\n" % ref
    )
    shown = subprocess.run(
        [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", str(test)],
        capture_output=True, text=True, cwd=str(tmp_path),
    )
    assert shown.returncode == 1, shown.stdout + shown.stderr
    assert "AssertionError: spectcmp 2: failed; passes at >= 32 (drop 0)" in shown.stdout, shown.stdout
    assert "Asserts that A and B pass" not in shown.stdout, shown.stdout
    assert "result = compare(" not in shown.stdout, shown.stdout
    # An array as A: no rate, so the block alone.
    with pytest.raises(AssertionError) as failure:
        spectcmp.assert_similar(2, np.zeros(40 * 32, np.int16), ref)
    assert "; first over the margin at block 32 of drop 0; " in str(failure.value)
    assert str(failure.value).endswith("A: buffer, B: " + ref)
    # Without the explanation: where the margin was first exceeded.
    plain = spectcmp.compare(2, ref, np.zeros(40 * 32, np.int16), explain=False)
    assert plain.explanation is None
    assert plain.describe() == "failed; first exceeded margin 2 at block 32 of drop 0 (max_diff 32)"
    unexplained = spectcmp.compare(-1, train(20), train(21), explain=False)
    assert unexplained.describe() == "failed; max_diff 0 at the end of drop 0 exceeds margin -1"
    assert spectcmp.compare(0, ref, train(40)).explanation is None


RATE = 44100


def tones(values, periods, amplitude, phase=0.0, period=32):
    n = np.arange(values) % period
    return sum(amplitude * np.cos(2 * np.pi * p * n / period + phase) for p in periods)


def as_int16(x):
    return np.clip(np.rint(x), -32768, 32767).astype(np.int16)


def write_44k(path, values, channels=1):
    with wave.open(str(path), "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(np.asarray(values, dtype="<i2").tobytes())
    return str(path)


def lowpass_pair():
    """Noise, and the same through a zero-phase low-pass filter at 6 kHz."""
    x = np.random.default_rng(24).normal(0, 3000, 1378 * 32)
    taps = np.arange(127) - 63
    h = np.sinc(2 * 6000 / RATE * taps) * np.blackman(127)
    return as_int16(x), as_int16(np.convolve(x, h / h.sum(), mode="same")), 1, 8


def dropout_pair():
    """Three tones under a little shared noise, the copy silent from 1.0 to 1.1 s."""
    x = tones(2756 * 32, (2, 5, 9), 300 / 16) + np.random.default_rng(7).normal(0, 20, 2756 * 32)
    a = as_int16(x)
    b = a.copy()
    b[RATE:RATE + RATE // 10] = 0
    return a, b, 1, 4


def half_pair(ends_on_length):
    """Tones whose bin means are 160, and the copy at half the amplitude."""
    phase = -np.pi / 3 if ends_on_length else 0.0
    x = tones(688 * 32, (2, 3, 4, 5), 160 / 16 / np.cos(phase), phase)
    return as_int16(x), as_int16(x / 2), 1, 1


def noise_pair():
    x = tones(1378 * 32, (1, 2, 3, 4, 5), 400 / 16)
    return as_int16(x), as_int16(x + np.random.default_rng(11).normal(0, 1500, x.size)), 1, 8


def stereo_band_pair():
    """Stereo: tones at 2.8 and 8.3 kHz alike in both channels; in the copy the
    right channel lacks the 8.3 kHz one."""
    frames = 1378 * 16
    low = tones(frames, (1,), 20, np.pi / 32, 16)
    high = tones(frames, (3,), 20, 3 * np.pi / 32, 16)
    a = np.stack([low + high, low + high], axis=1)
    b = np.stack([low + high, low], axis=1)
    return as_int16(a), as_int16(b), 2, 1


FIXTURES = {
    "lowpass": lowpass_pair,
    "dropout": dropout_pair,
    "half": lambda: half_pair(False),
    "half-length": lambda: half_pair(True),
    "noise": noise_pair,
    "stereo-band": stereo_band_pair,
}


@pytest.mark.parametrize("name", list(FIXTURES))
def test_known_causes_are_explained(tmp_path, name):
    a, b, channels, margin = FIXTURES[name]()
    ref = write_44k(tmp_path / "a.wav", a, channels)
    # B as an array of frames x channels, or interleaved.
    result = spectcmp.compare(margin, ref, b)
    assert result.status == 1
    e = result.explanation
    assert e is not None and e.compared and e.drop == 0
    assert e.smallest_margin is not None and e.smallest_margin > margin
    assert e.severity == "passes at >= %d (drop 0)" % e.smallest_margin
    assert e.rate == RATE and e.channels == channels and len(e.folded) == 17 and len(e.bins) == 32
    assert e.first_block is not None and e.first_seconds == pytest.approx(e.first_block * 32 / (RATE * channels))
    assert len(e.means_a) == 32 and len(e.means_b) == 32
    # What spectcmp --explain says of the same files.
    path_b = write_44k(tmp_path / "b.wav", b, channels)
    run = subprocess.run([BINARY, "-q", "--explain", str(margin), ref, path_b], capture_output=True, text=True)
    assert "explain: summary: %s\n" % e.summary in run.stdout
    a_share = [f.share_a for f in e.folded]
    b_share = [f.share_b for f in e.folded]
    with pytest.raises(AssertionError) as failure:
        spectcmp.assert_similar(margin, ref, b)
    message = str(failure.value)
    assert e.severity in message and e.summary in message and message.endswith("A: %s, B: buffer" % ref)
    assert "first over the margin at %.3f s, block %d of drop 0" % (e.first_seconds, e.first_block) in message
    if name == "lowpass":
        assert all(a_share[j] > 0.9 and b_share[j] < 0.06 for j in range(6, 17))
        assert all(abs(a_share[j] - b_share[j]) < 0.02 for j in range(4))
        assert e.summary.startswith("bins 5-16 (6.9-22.1 kHz) counted in A in 96% of windows, in B in ")
    elif name == "dropout":
        assert e.span_count == 1 and len(e.spans) == 1
        span = e.spans[0]
        assert 1.0 <= span.from_seconds <= 1.025 and 1.095 <= span.to_seconds <= 1.125
        assert e.first_seconds == pytest.approx(span.from_seconds)
    elif name.startswith("half"):
        assert all(b_share[j] <= a_share[j] for j in range(17))
        assert e.summary.startswith("B is quieter across the band")
        assert e.length_after_scores == (name == "half-length")
        assert result.verdict == ("failed (length)" if name == "half-length" else "failed")
        assert (e.cause is not None) == (name == "half-length")
        assert name != "half-length" or "only ended the search" in message
    elif name == "noise":
        assert all(a_share[j] == 0 and b_share[j] > 0.8 for j in range(6, 17))
        assert e.summary.startswith("bins 6-16 (8.3-22.1 kHz) counted in A in 0% of windows, in B in 9")
    elif name == "stereo-band":
        assert e.per_channel
        assert e.folded[13].name == "13/19 (L-R, 8.3 kHz)" and e.folded[13].hz == 3 * RATE / 16
        assert (e.folded[13].share_a, e.folded[13].share_b) == (0, 1)
        assert e.folded[3].name == "3/29 (L+R, 8.3 kHz)" and a_share[3] == b_share[3] == 1
        assert e.summary == "bin 13 (L-R, 8.3 kHz) counted in A in 0% of windows, in B in 100%"


def test_errors_name_the_input(tmp_path):
    missing = str(tmp_path / "missing.wav")
    run = cli(0, missing, missing)
    result = spectcmp.compare(0, missing, train(40))
    assert (result.outcome, result.status, result.error_input) == ("open error", 1, "A")
    assert result.verdict == run.stdout.strip("\n").splitlines()[-1]
    assert result.error_text == "System error : No such file or directory."
    result = spectcmp.compare(0, train(40), missing)
    assert (result.outcome, result.error_input) == ("open error", "B")
    assert result.verdict == "ERROR : failed Not able to open wav file named '%s' : " \
        "System error : No such file or directory./" % missing


def write_float_wav(path, values, bits):
    """A WAV file of IEEE floats (format 3) of 32 or 64 bits, one channel."""
    data = np.asarray(values, dtype="<f4" if bits == 32 else "<f8").tobytes()
    fmt = struct.pack("<HHIIHH", 3, 1, 8000, 8000 * bits // 8, bits // 8, bits)
    chunks = b"fmt " + struct.pack("<I", len(fmt)) + fmt
    chunks += b"fact" + struct.pack("<II", 4, len(values))
    chunks += b"data" + struct.pack("<I", len(data)) + data
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks)
    return str(path)


@pytest.mark.parametrize("dtype, bits", [(np.float32, 32), (np.float64, 64)])
def test_float_arrays_are_read_as_float_files_are(tmp_path, dtype, bits):
    # One impulse a block, each block's bins all equal to its 16-bit value:
    # a bin counts from 101 on. 100.5 rounds to 100 (ties to even) and
    # scores 0, where rounding half up would give 101 and score 32; 101.5
    # rounds to 102. Then values beyond full scale, NaN and infinities.
    # Then blocks of x at value 0 and y at value 16, whose even bins are
    # x + y and odd bins x - y: -1.0 is -32768 (x + y = -101 counts, where
    # -32767 would give -100), 1.0 is 32767, clipped (32767 - 32666 = 101).
    heights = [100.5] * 40 + [101.5] * 40 + [100.25] * 40 + [-101.5] * 40
    pairs = [(-1.0, 32667), (1.0, -32666)]
    floats = np.zeros((len(heights) + 40 * len(pairs)) * 32 + 5 * 32)
    for block, height in enumerate(heights):
        floats[block * 32] = height / 32768
    want = np.zeros(len(floats), np.int16)
    for block, height in enumerate([100, 102, 100, -102] * 1):
        for k in range(40):
            want[(block * 40 + k) * 32] = height
    for i, (x, y) in enumerate(pairs):
        for k in range(40):
            at = (len(heights) + i * 40 + k) * 32
            floats[at], floats[at + 16] = x, y / 32768
            want[at], want[at + 16] = -32768 if x < 0 else 32767, y
    floats[-5 * 32:] = [1.5, -2.0, np.nan, np.inf, -np.inf] * 32
    floats = floats.astype(dtype)
    path = write_float_wav(tmp_path / "floats.wav", floats, bits)
    want[-5 * 32:] = [32767, -32768, 0, 32767, -32768] * 32
    reference = write_wav(tmp_path / "want.wav", want)

    def lines(margin, a, b):
        got = []
        result = spectcmp.compare(margin, a, b, on_event=lambda e: got.append(e.line))
        return "".join(got), result

    from_array, result = lines(0, reference, floats)
    from_file, _ = lines(0, reference, path)
    assert from_array == from_file == cli(0, reference, path).stdout
    assert result.passed and result.max_diff == [0]
    # The values as 16-bit ones: the same scores as the expected values.
    assert lines(0, want, floats)[0] == lines(0, want, want)[0]
    # 2-D, frames x channels, too.
    assert spectcmp.compare(0, np.stack([floats, floats], axis=1), np.stack([want, want], axis=1)).max_diff == [0]


def test_an_input_that_does_not_open_raises_its_own_error_in_assert_similar(tmp_path):
    ref = write_wav(tmp_path / "ref.wav", train(40))
    missing = str(tmp_path / "missing.wav")
    with pytest.raises(spectcmp.InputNotFoundError) as e:
        spectcmp.assert_similar(0, ref, missing)
    assert isinstance(e.value, FileNotFoundError) and isinstance(e.value, spectcmp.SpectcmpError)
    assert not isinstance(e.value, AssertionError)
    assert str(e.value) == "spectcmp: cannot open input B '%s': No such file or directory" % missing
    assert (e.value.errno, e.value.filename, e.value.input, e.value.path) == (2, missing, "B", missing)
    assert e.value.result.outcome == "open error"
    with pytest.raises(FileNotFoundError, match="input A"):
        spectcmp.assert_similar(0, missing, train(40))
    # A file that is there, but no sound libsndfile knows: the module's error.
    garbage = tmp_path / "garbage.wav"
    garbage.write_bytes(b"not a sound file" * 100)
    with pytest.raises(spectcmp.InputError) as e:
        spectcmp.assert_similar(0, ref, str(garbage))
    assert not isinstance(e.value, FileNotFoundError)
    assert "./" not in str(e.value) and str(e.value).startswith("spectcmp: cannot open input B '%s': " % garbage)


def test_the_checks_the_score_cannot_make(tmp_path):
    ref = write_wav(tmp_path / "ref.wav", train(40))
    other_rate = tmp_path / "other-rate.wav"
    with wave.open(str(other_rate), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(16000)
        out.writeframes(train(40).astype("<i2").tobytes())
    longer = write_wav(tmp_path / "longer.wav", train(60))
    strict = spectcmp.compare(0, ref, str(other_rate), strict=True)
    run = subprocess.run([BINARY, "--strict", "0", ref, str(other_rate)], capture_output=True, text=True)
    assert (strict.outcome, strict.status, strict.verdict) == ("mismatched", 1, run.stdout.rstrip("\n"))
    assert strict.verdict == "mismatched: sample rates differ: 8000 Hz and 16000 Hz"
    assert spectcmp.compare(0, ref, str(other_rate)).passed  # the score alone does not see it
    events = []
    result = spectcmp.compare(0, ref, longer, length_tolerance=0.05, on_event=lambda e: events.append((e.kind, e.line)))
    assert events == [("mismatched", "mismatched: file B is 0.080 s longer than file A (tolerance 0.050 s)\n")]
    assert result.verdict == events[0][1].rstrip("\n") and (result.max_diff, result.drop) == ([], 0)
    assert spectcmp.compare(0, ref, longer, length_tolerance=0.08).passed  # 640 values at 8000 Hz: within
    # An array has no rate of its own: the checks need one.
    with pytest.raises(spectcmp.ArgumentError, match="rate="):
        spectcmp.compare(0, ref, train(40), strict=True)
    assert spectcmp.compare(0, ref, train(40), strict=True, rate=8000).passed
    assert spectcmp.compare(0, ref, train(40), strict=True, rate=16000).outcome == "mismatched"
    with pytest.raises(spectcmp.ArgumentError):
        spectcmp.compare(0, ref, longer, length_tolerance=-1)
    with pytest.raises(AssertionError, match="^spectcmp 0: mismatched: channel counts differ: 1 and 2; A: .*ref.wav, B: buffer$"):
        spectcmp.assert_similar(0, ref, np.stack([train(40), train(40)], axis=1), strict=True, rate=8000)


def test_a_file_b_that_ends_within_the_length_tolerance_is_compared_as_far_as_both_go(tmp_path):
    # 1,973 blocks of file A; file B 16 values (2 ms) short of the last.
    n = np.arange(63136)
    rng = np.random.default_rng(7)
    values = as_int16(9000 * (0.5 + 0.5 * np.sin(n / 300)) * (np.sin(n * 0.29) + 0.6 * np.sin(n * 1.3))
                      + rng.normal(0, 300, n.size))
    a = write_wav(tmp_path / "a.wav", values)
    b = write_wav(tmp_path / "b.wav", values[:-16])
    plain = spectcmp.compare(5, a, b)
    assert (plain.outcome, plain.status, plain.verdict) == ("failed (length)", 1, "failed (length)")
    events = []
    within = spectcmp.compare(5, a, b, length_tolerance=0.5, on_event=lambda e: events.append(e.line))
    run = subprocess.run([BINARY, "--length-tolerance", "0.5", "5", a, b], capture_output=True, text=True)
    assert "".join(events) == run.stdout
    assert (within.outcome, within.status, within.verdict, within.max_diff) == ("passed", 0, "passed on drop 0", [0])
    assert run.stdout.endswith("max_diff 0 on drop 0\npassed on drop 0\n") and run.stdout.count("scoreA") == 1972 - 32
    spectcmp.assert_similar(5, a, b, length_tolerance=0.5)
    with pytest.raises(AssertionError, match="failed \\(length\\)"):
        spectcmp.assert_similar(5, a, b)
    # Beyond the tolerance the check fails first.
    assert spectcmp.compare(5, a, b, length_tolerance=0.001).outcome == "mismatched"


def test_views_are_compared_by_their_values():
    both = np.stack([train(40), np.zeros(40 * 32, np.int16)], axis=1)
    column = both[:, 0]  # every other value of the buffer
    assert not column.flags["C_CONTIGUOUS"]
    assert spectcmp.compare(0, column, train(40)).max_diff == [0]
    # Silence, between the values of the train: read as they lie, the
    # buffer from the column's first value on would score like a train.
    assert spectcmp.compare(0, both[:, 1], np.zeros(40 * 32, np.int16)).max_diff == [0]
    assert spectcmp.compare(0, train(40)[::-1][::-1], train(40)).passed


@pytest.mark.parametrize(
    "a, channels, error",
    [
        (np.zeros(64, np.int32), None, TypeError),
        (np.zeros(64, np.uint16), None, TypeError),  # two bytes a value, but not int16
        (np.zeros(64, np.float16), None, TypeError),
        ([0] * 64, None, TypeError),
        (np.zeros((4, 4, 4), np.int16), None, ValueError),
        (np.zeros((32, 2), np.int16), 3, ValueError),
        (np.zeros(65, np.int16), 2, ValueError),
        (np.zeros(64, np.int16), 0, ValueError),
        (np.zeros(64, np.int16), -2, ValueError),
        (np.zeros(64, np.int16), 2000, ValueError),
        (np.zeros((10, 0), np.int16), None, ValueError),
        (np.zeros(64, np.int16), "2", TypeError),
        ("a.wav\x00x", None, ValueError),  # the C string would end at the NUL
        (b"a.wav\x00y", None, ValueError),
    ],
)
def test_bad_inputs_raise(a, channels, error):
    with pytest.raises(error):
        spectcmp.compare(0, a, np.zeros(64, np.int16), channels=channels)


def test_bad_values_say_what_is_wrong():
    with pytest.raises(spectcmp.SpectcmpError, match="input A: 65 values are not whole frames of 2 channels") as e:
        spectcmp.compare(0, np.zeros(65, np.int16), np.zeros(64, np.int16), channels=2)
    assert e.value.code == -3
    with pytest.raises(TypeError):
        spectcmp.compare("2", train(40), train(40))


def test_an_exception_in_the_callback_comes_out_after_the_call():
    def stop(event):
        raise KeyError(event.kind)

    with pytest.raises(KeyError, match="checking"):
        spectcmp.compare(0, train(40), train(40), on_event=stop)


def test_threads_at_once_give_what_one_gives():
    pairs = [(train(40), case[3], case[4], case[5]) for case in CASES if case[2] == 1 and case[4] == 1]
    want = [repr(spectcmp.compare(m, a, b, channels=c)) for a, b, c, m in pairs]
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        rounds = [pool.submit(lambda: [repr(spectcmp.compare(m, a, b, channels=c)) for a, b, c, m in pairs])
                  for _ in range(16)]
        for done in rounds:
            assert done.result() == want


def test_the_module_and_the_library_agree():
    assert spectcmp.__version__ == spectcmp.library_version()
    assert re.fullmatch(r"\d+\.\d+\.\d+", spectcmp.__version__)


def test_outcomes_and_codes_are_enums_equal_to_their_old_values(tmp_path):
    result = spectcmp.compare(0, train(40), train(40))
    assert isinstance(result.outcome, spectcmp.Outcome) and result.outcome is spectcmp.Outcome.PASSED
    assert result.outcome == "passed" and "%s" % result.outcome == "passed" and f"{result.outcome}" == "passed"
    assert [o.value for o in spectcmp.Outcome] == list(spectcmp.OUTCOMES)
    missing = spectcmp.compare(0, str(tmp_path / "missing.wav"), train(40))
    assert missing.outcome == spectcmp.Outcome.OPEN_ERROR == "open error"
    with pytest.raises(spectcmp.ArgumentError) as e:
        spectcmp.compare(0, np.zeros(65, np.int16), train(40), channels=2)
    assert e.value.code is spectcmp.ErrorCode.FRAMES and e.value.code == -3
    assert issubclass(spectcmp.ArgumentError, spectcmp.SpectcmpError)
    assert issubclass(spectcmp.ArgumentError, ValueError)


def test_the_package_is_typed_and_its_metadata_has_the_librarys_version():
    import tomllib

    folder = os.path.dirname(spectcmp.__file__)
    assert os.path.isfile(os.path.join(folder, "py.typed"))
    with open(os.path.join(folder, "..", "pyproject.toml"), "rb") as f:
        project = tomllib.load(f)
    assert project["project"]["name"] == "spectcmp"
    assert project["project"]["version"] == spectcmp.__version__
    assert "py.typed" in project["tool"]["setuptools"]["package-data"]["spectcmp"]


def test_the_annotations_pass_mypy_strict():
    try:
        import mypy.api
    except ImportError:
        pytest.skip("mypy is not installed (Debian: python3-mypy; make test installs it)")
    folder = os.path.dirname(spectcmp.__file__)
    out, err, status = mypy.api.run(["--strict", "--no-incremental", folder])
    assert status == 0, out + err


def explanation_facts(e):
    """Every fact of an Explanation, as plain values to compare."""
    if e is None:
        return None
    facts = {}
    for name in spectcmp.Explanation.__annotations__:
        value = getattr(e, name)
        if name == "spans":
            value = [(s.first_block, s.last_block, s.from_seconds, s.to_seconds) for s in value]
        elif name in ("folded", "bins"):
            value = [(b.name, b.hz, b.windows_a, b.windows_b) for b in value]
        facts[name] = value
    return facts


def test_every_call_is_one_call_of_the_library_and_gives_what_the_separate_calls_gave(tmp_path, monkeypatch):
    a, b, channels, margin = lowpass_pair()
    ref = write_44k(tmp_path / "a.wav", a, channels)
    out = write_44k(tmp_path / "b.wav", b, channels)
    # With checks that hold, the result and the explanation are those of
    # the comparison without them (which the module once asked for in a
    # second call).
    named = {"ref": ref, "out": out, "a": a, "b": b}
    plain = {names: spectcmp.compare(margin, *(named[n] for n in names.split())) for names in ("ref out", "ref b", "a b")}
    calls = []
    run = spectcmp._lib.spectcmp_run
    monkeypatch.setattr(spectcmp._lib, "spectcmp_run", lambda *args: calls.append(1) or run(*args))
    for name in ("spectcmp_compare", "spectcmp_compare_with", "spectcmp_explain"):
        monkeypatch.setattr(spectcmp._lib, name, None, raising=False)
    for names, want in plain.items():
        inputs = [named[n] for n in names.split()]
        assert want.explanation is not None
        calls.clear()
        checked = spectcmp.compare(margin, *inputs, strict=True, length_tolerance=0.5, rate=RATE)
        assert calls == [1]
        assert repr(checked) == repr(want) and checked.verdict == want.verdict
        assert explanation_facts(checked.explanation) == explanation_facts(want.explanation)
        calls.clear()
        with pytest.raises(AssertionError) as failure:
            spectcmp.assert_similar(margin, *inputs, length_tolerance=0.5, rate=RATE)
        assert calls == [1]
        assert want.explanation.summary in str(failure.value)
    calls.clear()
    assert spectcmp.compare(margin, ref, out, explain=False).explanation is None
    assert calls == [1]


def feed(fifo, data):
    """Writes `data` into `fifo` once, from a thread of its own."""
    def write():
        with open(fifo, "wb") as f:
            f.write(data)
    thread = threading.Thread(target=write, daemon=True)
    thread.start()
    return thread


def without_release(fifo, seconds, call):
    """call() under a watchdog that, after `seconds`, releases an open that
    waits for the FIFO's writer (a second open of a FIFO already read), so
    that the test fails instead of hanging: (returned value, whether it had
    to be released)."""
    done = threading.Event()
    released = []

    def watch():
        deadline = time.monotonic() + seconds
        while not done.wait(0.01):
            if time.monotonic() > deadline:
                try:
                    os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
                    released.append(1)
                except OSError:
                    pass

    watchdog = threading.Thread(target=watch, daemon=True)
    watchdog.start()
    try:
        return call(), bool(released)
    except BaseException as error:
        return error, bool(released)
    finally:
        done.set()
        watchdog.join()


@pytest.mark.parametrize(
    "checks",
    [{"strict": True}, {"length_tolerance": 0.5}, {}, {"levels": 8}],
    ids=["strict", "length", "none", "levels"],
)
def test_a_fifo_is_read_once_for_the_whole_call(tmp_path, checks):
    ref = write_wav(tmp_path / "ref.wav", train(40))
    quiet = write_wav(tmp_path / "quiet.wav", np.zeros(40 * 32, np.int16))
    fifo = str(tmp_path / "b.fifo")
    os.mkfifo(fifo)
    regular = spectcmp.compare(4, ref, quiet, **checks)
    assert regular.outcome == "failed" and regular.explanation is not None
    data = open(quiet, "rb").read()

    writer = feed(fifo, data)
    got, released = without_release(fifo, 20, lambda: spectcmp.compare(4, ref, fifo, **checks))
    writer.join(20)
    assert not released, "file B's FIFO was opened again"
    assert repr(got) == repr(regular) and got.verdict == regular.verdict
    assert explanation_facts(got.explanation) == explanation_facts(regular.explanation)
    if "levels" in checks:  # both comparisons read the one copy
        assert regular.levels.kind != "unreadable" and vars(got.levels) == vars(regular.levels)

    writer = feed(fifo, data)
    raised, released = without_release(fifo, 20, lambda: spectcmp.assert_similar(4, ref, fifo, **checks))
    writer.join(20)
    assert not released, "file B's FIFO was opened again"
    assert isinstance(raised, AssertionError) and regular.explanation.summary in str(raised)


def table_rows(path, macro):
    """The rows of a table of fields (tool/result_fields.h, batch/result_fields.h)."""
    path = os.path.join(os.path.dirname(__file__), "..", "..", path)
    text = open(path, encoding="utf-8").read().replace("\\\n", " ")
    text = text[text.index("#define " + macro) :]
    text = text[: text.index("\n\n")]
    literal = r'"(?:[^"\\]|\\.)*"'
    rows = re.findall(r"\bX\((\w+),((?:\s*%s\s*,?){10})\)" % literal, text)
    assert rows, "no rows of %s in %s" % (macro, path)
    names = ("type", "unit", "meaning", "results", "lines", "junit", "page", "line", "c", "python")
    return [dict(zip(names, (s[1:-1] for s in re.findall(literal, strings))), member=m) for m, strings in rows]


@pytest.mark.parametrize(
    "path, macro, struct, cls, own",
    [
        ("tool/result_fields.h", "SPECTCMP_EXPLANATION_FIELDS", spectcmp._Explanation, spectcmp.Explanation, set()),
        ("batch/result_fields.h", "SPECTCMP_CASE_RESULT_FIELDS", spectcmp._Result, spectcmp.Result, {"margin", "levels"}),
        ("tool/levels_fields.h", "SPECTCMP_LEVELS_FIELDS", spectcmp._Levels, spectcmp.Levels, set()),
    ],
)
def test_the_structs_and_classes_have_the_tables_fields(path, macro, struct, cls, own):
    rows = table_rows(path, macro)
    c_names = own | {name for row in rows for name in row["c"].split()}
    python_names = own | {name for row in rows for name in row["python"].split()}
    assert {name for name, _ in struct._fields_} == c_names
    assert set(cls.__annotations__) == python_names
    for name in python_names:
        assert re.search(r"\b%s\b" % name, cls.__doc__), name + " in the docstring of " + cls.__name__


def test_the_ctypes_structures_lie_as_the_c_structs_do():
    layout = subprocess.run([os.environ["SPECTCMP_STRUCT_LAYOUT"]], capture_output=True, text=True)
    assert layout.returncode == 0, layout.stderr
    structs = {
        "spectcmp_result": spectcmp._Result,
        "spectcmp_explanation": spectcmp._Explanation,
        "spectcmp_levels_result": spectcmp._Levels,
    }
    seen = {name: [] for name in structs}
    for line in layout.stdout.splitlines():
        struct, member, offset, size = line.split()
        field = getattr(structs[struct], member)
        assert (field.offset, field.size) == (int(offset), int(size)), "%s.%s" % (struct, member)
        seen[struct].append(member)
    for struct, cls in structs.items():
        assert sorted(seen[struct]) == sorted(name for name, _ in cls._fields_), struct


def level_tones(gain, seconds=2.0, rate=44100):
    """Three tones with a pause, as int16 values at `gain` of full scale."""
    t = np.arange(int(seconds * rate)) / rate
    x = 0.2 * np.sin(2 * np.pi * 220 * t) + 0.1 * np.sin(2 * np.pi * 1000 * t) + 0.05 * np.sin(2 * np.pi * 3150 * t)
    x[(t >= 0.9) & (t <= 1.2)] = 0
    return np.round(32767 * gain * x).astype(np.int16)


def write_rate(path, values, rate):
    with wave.open(str(path), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(np.asarray(values, dtype="<i2").tobytes())
    return str(path)


def test_the_level_comparison_beside_the_score_and_alone(tmp_path):
    ref = write_rate(tmp_path / "a.wav", level_tones(1.0), 44100)
    copy = write_rate(tmp_path / "copy.wav", level_tones(1.0), 44100)
    quieter = write_rate(tmp_path / "quieter.wav", level_tones(0.5), 44100)
    other = write_rate(tmp_path / "48k.wav", level_tones(1.0), 48000)

    assert spectcmp.compare(0, ref, copy).levels is None  # not asked for
    both = spectcmp.compare(0, ref, copy, levels=8)
    assert both.passed and both.levels.passed and both.levels.kind == "passed" and both.levels.delay_frames == 0
    alone = spectcmp.assert_similar(None, ref, copy, levels=8)
    assert alone.verdict == "levels: passed" and alone.max_diff == []

    cli = subprocess.run([BINARY, "--levels", "8", ref, quieter], capture_output=True, text=True)
    for margin in (None, 32):
        got = spectcmp.compare(margin, ref, quieter, levels=8)
        assert not got.passed and got.status == 1
        assert got.levels.kind == "gain" and abs(got.levels.gain_db + 6.02) < 0.02
        assert "levels: gain %.2f dB (tolerance 1.50 dB)" % got.levels.gain_db in cli.stdout
        assert "levels: failed: %s\n" % got.levels.summary in cli.stdout
        # The score passes at 32: the message still says why the pair failed.
        assert got.outcome == ("failed" if margin is None else "passed")
        with pytest.raises(AssertionError) as raised:
            spectcmp.assert_similar(margin, ref, quieter, levels=8)
        assert got.levels.summary in str(raised.value) and "quieter.wav" in str(raised.value)
        assert str(raised.value).startswith("spectcmp --levels 8: levels: failed: " if margin is None else "spectcmp 32: passed on drop 0; levels: failed: ")
    # A wider gain tolerance lets it pass.
    assert spectcmp.compare(None, ref, quieter, levels=8, gain_tolerance=7).levels.passed

    # Arrays, at their rate, give the files' facts; int16 and float alike.
    for values in (level_tones(0.5), level_tones(0.5).astype(np.float32) / 32768, level_tones(0.5) / 32768.0):
        arrays = spectcmp.compare(None, level_tones(1.0), values, levels=8, rate=44100)
        assert vars(arrays.levels) == vars(spectcmp.compare(None, ref, quieter, levels=8).levels)

    mismatched = spectcmp.compare(None, ref, other, levels=8)
    assert mismatched.outcome == "mismatched" and mismatched.levels.kind == "mismatched"
    assert mismatched.verdict == "levels: failed: mismatched: sample rates differ: 44100 Hz and 48000 Hz"
    with pytest.raises(spectcmp.InputNotFoundError):
        spectcmp.assert_similar(None, ref, str(tmp_path / "missing.wav"), levels=8)


@pytest.mark.parametrize(
    "kwargs, error, says",
    [
        ({}, spectcmp.ArgumentError, "needs levels="),
        ({"levels": -1}, spectcmp.ArgumentError, "levels_tolerance_db"),
        ({"levels": "1.5"}, TypeError, "levels must be a number"),
        ({"levels": 8, "gain_tolerance": 0}, spectcmp.ArgumentError, "gain_tolerance=0"),
        ({"gain_tolerance": 3}, spectcmp.ArgumentError, "gain_tolerance needs levels="),
        ({"levels": 8, "array": True}, spectcmp.ArgumentError, "the level comparison needs its sample rate"),
    ],
)
def test_bad_level_options_raise(tmp_path, kwargs, error, says):
    ref = write_rate(tmp_path / "a.wav", level_tones(1.0, 0.2), 44100)
    a = level_tones(1.0, 0.2) if kwargs.pop("array", False) else ref
    with pytest.raises(error, match=re.escape(says)):
        spectcmp.compare(None, a, ref, **kwargs)
