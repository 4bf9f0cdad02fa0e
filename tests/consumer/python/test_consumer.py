"""A pytest file as an audio project writes one, against the installed module:
`import spectcmp` finds the installed shared library by itself."""

import os

import numpy as np
import pytest

import spectcmp

EXAMPLES = os.environ["EXAMPLES"]
SPEECH = os.path.join(EXAMPLES, "speech.wav")


def test_the_delayed_copy_is_similar():
    result = spectcmp.assert_similar(12, SPEECH, os.path.join(EXAMPLES, "speech-delayed.flac"))
    assert (result.outcome, result.status, result.drop) == ("passed", 0, 3)


def test_the_lowpass_copy_is_not():
    lowpass = os.path.join(EXAMPLES, "speech-lowpass.wav")
    with pytest.raises(
        AssertionError,
        match=r"^spectcmp 12: failed; passes at >= 28 \(drop 0\); first over the margin at [0-9.]+ s, block \d+ of drop 0; "
        r"bins [0-9]+-[0-9]+ \([0-9.]+-[0-9.]+ kHz\) counted in A",
    ) as failure:
        spectcmp.assert_similar(12, SPEECH, lowpass)
    assert str(failure.value).endswith("; A: %s, B: %s" % (SPEECH, lowpass))


def test_a_signal_in_memory():
    tone = np.zeros((640, 2), dtype=np.int16)  # frames x channels
    tone[::16, :] = 6400
    result = spectcmp.compare(0, tone, tone.copy())
    assert result.passed and result.max_diff == [0]


def test_the_library_is_the_installed_one():
    assert "SPECTCMP_LIBRARY" not in os.environ
    prefix = os.path.realpath(os.environ["PREFIX"])
    assert os.path.realpath(spectcmp.__file__).startswith(prefix)
    with open("/proc/self/maps") as maps:
        loaded = {line.split()[-1] for line in maps if "libspectcmp" in line}
    assert loaded and all(os.path.realpath(path).startswith(prefix) for path in loaded)
    assert spectcmp.library_version() == os.environ["VERSION"]
