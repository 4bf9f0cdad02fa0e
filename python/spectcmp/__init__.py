"""spectcmp: whether two sound files or signals agree in their frequency content.

The comparison the spectcmp program makes, through its shared library
(libspectcmp.so.1, by ctypes): both inputs are read as 16-bit values in
blocks of 32, every block becomes a 32-bin spectrum, each window of 32
spectra is scored, and attempts with 0 to 9 leading values of input B
skipped are made until one stays within the margin.

    import spectcmp
    result = spectcmp.compare(2, "reference.wav", output)   # a path, or an array of values
    result.outcome, result.status, result.drop, result.max_diff
    result.explanation                                       # why it failed, and how badly
    spectcmp.assert_similar(2, "reference.wav", output)     # for pytest
    spectcmp.assert_similar(2, "reference.wav", output, strict=True, rate=44100)
    spectcmp.assert_similar(None, "reference.wav", output, levels=1.5)  # band levels alone

An input is a path (str, bytes or os.PathLike; one holding a NUL raises
ValueError, as Python's own file functions do) or a NumPy array: 1-D
interleaved values with `channels` channels (1 unless given), or 2-D
frames x channels. An int16 array is compared exactly as a sound file
holding those values would be; a float32 or float64 array holds values at
full scale (-1 to 1), taken exactly as float files are read: each value x
becomes the int16 value nearest to 32768 x (ties to even), clipped, NaN as
0. The library is looked for in SPECTCMP_LIBRARY when that is set, else
next to this module's installation, else by its soname.
"""

from __future__ import annotations

import ctypes
import enum
import errno
import os
from typing import Any, Callable, List, Optional, Tuple, Union

__all__ = [
    "compare",
    "assert_similar",
    "Result",
    "Explanation",
    "Levels",
    "BinShare",
    "Span",
    "Event",
    "Outcome",
    "ErrorCode",
    "SpectcmpError",
    "ArgumentError",
    "InputError",
    "InputNotFoundError",
    "library_version",
    "__version__",
]

ATTEMPTS = 10
MAX_CHANNELS = 1024
BINS = 32
FOLDED_BINS = 17
NO_MARGIN = 33
_KEPT_SPANS = 100
_TEXT_SIZE = 4352
_SONAME = "libspectcmp.so.1"


class Outcome(str, enum.Enum):
    """How a comparison ended, as spectcmp's last line says it. Members are
    strings: ``Outcome.PASSED == "passed"``; their order is the C API's."""

    PASSED = "passed"
    FAILED = "failed"
    FAILED_LENGTH = "failed (length)"
    OPEN_ERROR = "open error"
    READ_ERROR = "read error"
    MISMATCHED = "mismatched"

    def __str__(self) -> str:
        return str(self.value)

    def __format__(self, spec: str) -> str:
        return format(str(self.value), spec)


class ErrorCode(enum.IntEnum):
    """Why a comparison could not be made: the C API's codes (``OK`` is 0)."""

    OK = 0
    NULL = -1
    CHANNELS = -2
    FRAMES = -3
    SYSTEM = -4
    REENTRANT = -5
    OPTIONS = -6
    SIZE = -7


OUTCOMES: Tuple[str, ...] = tuple(outcome.value for outcome in Outcome)
EVENT_KINDS: Tuple[str, ...] = (
    "checking",
    "opened",
    "scores",
    "exceeded",
    "closing",
    "length",
    "open error",
    "read error",
    "passed",
    "failed",
    "mismatched",
)


class SpectcmpError(Exception):
    """The comparison could not be made: `code` is the C API's code, an
    ErrorCode."""

    def __init__(self, code: int, text: str) -> None:
        super().__init__(text)
        self.code = ErrorCode(code) if code in ErrorCode._value2member_map_ else code


class ArgumentError(SpectcmpError, ValueError):
    """An input that cannot be compared as given: a buffer's channel count,
    shape or length (ErrorCode.NULL, CHANNELS or FRAMES); or options that
    cannot be applied (ErrorCode.OPTIONS): a length tolerance below 0, a
    check of an array without its `rate`."""


class InputError(SpectcmpError):
    """What assert_similar raises for an input that could not be opened or
    read, instead of an AssertionError: `input` ("A" or "B"), `path`,
    `reason` (libsndfile's text), `result` (the Result). Its `code` is
    ErrorCode.OK: the library ran, the input did not open."""

    def __init__(self, text: str, result: "Result", path: str) -> None:
        SpectcmpError.__init__(self, ErrorCode.OK, text)
        self.result = result
        self.input = result.error_input
        self.path = path
        self.reason = result.error_text

    def __str__(self) -> str:
        return str(self.args[0])


class InputNotFoundError(InputError, FileNotFoundError):
    """An input path that is not there: also a FileNotFoundError (errno
    ENOENT, `filename` the path)."""

    def __init__(self, text: str, result: "Result", path: str) -> None:
        InputError.__init__(self, text, result, path)
        self.errno = errno.ENOENT
        self.strerror = os.strerror(errno.ENOENT)
        self.filename = path


class _Sound(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_size_t),
        ("path", ctypes.c_char_p),
        ("values", ctypes.c_void_p),
        ("length", ctypes.c_size_t),
        ("channels", ctypes.c_int),
        ("sample_type", ctypes.c_int),
    ]


# spectcmp_sample_type
_INT16 = 0
_FLOAT32 = 1
_FLOAT64 = 2


class _InputInfo(ctypes.Structure):
    _fields_ = [
        ("opened", ctypes.c_int),
        ("format", ctypes.c_int),
        ("sample_rate", ctypes.c_int),
        ("channels", ctypes.c_int),
        ("frames", ctypes.c_int64),
    ]


class _Levels(ctypes.Structure):
    _fields_ = [
        ("ran", ctypes.c_int),
        ("passed", ctypes.c_int),
        ("kind", ctypes.c_int),
        ("kind_name", ctypes.c_char * 32),
        ("summary", ctypes.c_char * 1024),
        ("rate", ctypes.c_int),
        ("channels", ctypes.c_int),
        ("delay_frames", ctypes.c_int64),
        ("delay_ms", ctypes.c_double),
        ("gain_db", ctypes.c_double),
        ("difference_db", ctypes.c_double),
        ("difference_hz", ctypes.c_double),
        ("difference_channel", ctypes.c_int),
        ("difference_seconds", ctypes.c_double),
        ("share_over", ctypes.c_double),
    ]


class _Result(ctypes.Structure):
    _fields_ = [
        ("outcome", ctypes.c_int),
        ("status", ctypes.c_int),
        ("drop", ctypes.c_int),
        ("margin", ctypes.c_int),
        ("attempts", ctypes.c_int),
        ("max_diff", ctypes.c_int * ATTEMPTS),
        ("exceeded_block", ctypes.c_int64 * ATTEMPTS),
        ("windows", ctypes.c_int64 * ATTEMPTS),
        ("info_a", _InputInfo),
        ("info_b", _InputInfo),
        ("error_input", ctypes.c_int),
        ("error_text", ctypes.c_char * _TEXT_SIZE),
        ("verdict", ctypes.c_char * _TEXT_SIZE),
        ("levels", _Levels),
    ]


class _Span(ctypes.Structure):
    _fields_ = [
        ("first_block", ctypes.c_int64),
        ("last_block", ctypes.c_int64),
        ("from_seconds", ctypes.c_double),
        ("to_seconds", ctypes.c_double),
    ]


class _Explanation(ctypes.Structure):
    _fields_ = [
        ("explained", ctypes.c_int),
        ("margin", ctypes.c_int),
        ("smallest_margin", ctypes.c_int),
        ("smallest_drop", ctypes.c_int),
        ("passes_above", ctypes.c_int),
        ("length_after_scores", ctypes.c_int),
        ("drop", ctypes.c_int),
        ("compared", ctypes.c_int),
        ("windows", ctypes.c_int64),
        ("max_diff", ctypes.c_int),
        ("first_block", ctypes.c_int64),
        ("first_seconds", ctypes.c_double),
        ("first_score_a", ctypes.c_int),
        ("first_score_b", ctypes.c_int),
        ("spans", ctypes.c_int64),
        ("over_windows", ctypes.c_int64),
        ("over_seconds", ctypes.c_double),
        ("kept_spans", ctypes.c_int),
        ("span", _Span * _KEPT_SPANS),
        ("rate", ctypes.c_int),
        ("channels", ctypes.c_int),
        ("per_channel", ctypes.c_int),
        ("bin_hz", ctypes.c_double * BINS),
        ("counted_a", ctypes.c_int64 * BINS),
        ("counted_b", ctypes.c_int64 * BINS),
        ("folded_a", ctypes.c_int64 * FOLDED_BINS),
        ("folded_b", ctypes.c_int64 * FOLDED_BINS),
        ("folded_name", (ctypes.c_char * 48) * FOLDED_BINS),
        ("has_means", ctypes.c_int),
        ("mean_a", ctypes.c_double * BINS),
        ("mean_b", ctypes.c_double * BINS),
        ("severity", ctypes.c_char * 256),
        ("summary", ctypes.c_char * 1024),
        ("cause", ctypes.c_char * 512),
    ]


class _Event(ctypes.Structure):
    _fields_ = [
        ("kind", ctypes.c_int),
        ("drop", ctypes.c_int),
        ("margin", ctypes.c_int),
        ("score_a", ctypes.c_int),
        ("score_b", ctypes.c_int),
        ("max_diff", ctypes.c_int),
        ("block", ctypes.c_int64),
        ("path", ctypes.c_char_p),
        ("reason", ctypes.c_char_p),
    ]


class _Options(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_size_t),
        ("strict", ctypes.c_int),
        ("check_length", ctypes.c_int),
        ("length_tolerance", ctypes.c_double),
        ("rate_a", ctypes.c_int),
        ("rate_b", ctypes.c_int),
        ("levels", ctypes.c_int),
        ("levels_alone", ctypes.c_int),
        ("levels_tolerance_db", ctypes.c_double),
        ("gain_tolerance_db", ctypes.c_double),
        ("max_delay_s", ctypes.c_double),
        ("check_delay", ctypes.c_int),
        ("delay_tolerance_s", ctypes.c_double),
        ("band_limit_hz", ctypes.c_double),
        ("levels_floor_dbfs", ctypes.c_double),
        ("levels_range_db", ctypes.c_double),
    ]


_CALLBACK = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(_Event))


def _candidates() -> List[str]:
    explicit = os.environ.get("SPECTCMP_LIBRARY")
    if explicit:
        return [explicit]
    found = []
    try:
        from . import _location  # type: ignore[attr-defined]  # written at installation

        here = os.path.dirname(os.path.abspath(__file__))
        found.append(os.path.normpath(os.path.join(here, _location.LIBRARY)))
    except ImportError:
        pass
    found.append(_SONAME)
    return found


def _load() -> ctypes.CDLL:
    tried = []
    for name in _candidates():
        if os.sep in name and not os.path.exists(name):
            tried.append(name + ": no such file")
            continue
        try:
            return ctypes.CDLL(name)
        except OSError as error:
            tried.append(str(error))
    raise ImportError("spectcmp: cannot load the shared library (" + "; ".join(tried) + ")")


_lib = _load()
_lib.spectcmp_version.restype = ctypes.c_char_p
_lib.spectcmp_version.argtypes = []
_lib.spectcmp_version_number.restype = ctypes.c_int
_lib.spectcmp_version_number.argtypes = []
_lib.spectcmp_outcome_name.restype = ctypes.c_char_p
_lib.spectcmp_outcome_name.argtypes = [ctypes.c_int]
_lib.spectcmp_result_size.restype = ctypes.c_size_t
_lib.spectcmp_result_size.argtypes = []
# One call makes the checks, the comparison and its explanation, on inputs
# opened once (a FIFO is read once); this module needs a library that has it.
if not hasattr(_lib, "spectcmp_run"):
    raise ImportError(
        "spectcmp: the shared library (%s) has no spectcmp_run: it is older than this module"
        % _lib.spectcmp_version().decode()
    )
_lib.spectcmp_run.restype = ctypes.c_int
_lib.spectcmp_run.argtypes = [
    ctypes.c_int,
    ctypes.POINTER(_Sound),
    ctypes.POINTER(_Sound),
    ctypes.POINTER(_Options),
    _CALLBACK,
    ctypes.c_void_p,
    ctypes.POINTER(_Result),
    ctypes.c_size_t,
    ctypes.POINTER(_Explanation),
    ctypes.c_size_t,
]
_lib.spectcmp_event_line.restype = ctypes.c_size_t
_lib.spectcmp_event_line.argtypes = [ctypes.POINTER(_Event), ctypes.c_char_p, ctypes.c_size_t]

# A newer library writes no more of a result than this module's size; an
# older one lacks fields this module reads.
if _lib.spectcmp_result_size() < ctypes.sizeof(_Result):
    raise ImportError(
        "spectcmp: the shared library's result is %d bytes, this module's %d: the library is older than this module"
        % (_lib.spectcmp_result_size(), ctypes.sizeof(_Result))
    )

# The outcomes' names are the library's: one table, in the C API.
if [_lib.spectcmp_outcome_name(i).decode() for i in range(len(Outcome))] != [o.value for o in Outcome]:
    raise ImportError("spectcmp: the shared library names its outcomes otherwise than this module")

__version__: str = _lib.spectcmp_version().decode()


def library_version() -> str:
    """The shared library's version, "1.3.0"."""
    return str(_lib.spectcmp_version().decode())


def _text(raw: bytes) -> str:
    return raw.decode("utf-8", "replace")


class Event:
    """One event of a comparison: `kind` (one of EVENT_KINDS), `drop`,
    `margin`, `score_a`, `score_b`, `max_diff`, `block`, `path`, `reason`,
    and `line`, spectcmp's line for it ("" for "opened")."""

    __slots__ = ("kind", "drop", "margin", "score_a", "score_b", "max_diff", "block", "path", "reason", "line")

    kind: str
    drop: int
    margin: int
    score_a: int
    score_b: int
    max_diff: int
    block: int
    path: Optional[str]
    reason: Optional[str]
    line: str

    def __init__(self, event: Any) -> None:
        self.kind = EVENT_KINDS[event.kind]
        self.drop = event.drop
        self.margin = event.margin
        self.score_a = event.score_a
        self.score_b = event.score_b
        self.max_diff = event.max_diff
        self.block = event.block
        self.path = _text(event.path) if event.path else None
        self.reason = _text(event.reason) if event.reason else None
        size = _lib.spectcmp_event_line(ctypes.byref(event), None, 0)
        line = ctypes.create_string_buffer(size + 1)
        _lib.spectcmp_event_line(ctypes.byref(event), line, size + 1)
        self.line = _text(line.value)

    def __repr__(self) -> str:
        return "Event(%r, drop=%d, line=%r)" % (self.kind, self.drop, self.line)


class Span:
    """Consecutive windows over the margin: those of blocks `first_block` to
    `last_block`, from `from_seconds` to `to_seconds` of input A (None when
    input A is an array, whose rate is not known)."""

    __slots__ = ("first_block", "last_block", "from_seconds", "to_seconds")

    first_block: int
    last_block: int
    from_seconds: Optional[float]
    to_seconds: Optional[float]

    def __init__(self, raw: Any) -> None:
        self.first_block = raw.first_block
        self.last_block = raw.last_block
        self.from_seconds = raw.from_seconds if raw.from_seconds >= 0 else None
        self.to_seconds = raw.to_seconds if raw.to_seconds >= 0 else None

    def __repr__(self) -> str:
        return "Span(%d, %d)" % (self.first_block, self.last_block)


class BinShare:
    """How often a bin counted over the explained attempt's windows: `name`
    ("6/26 (8.3 kHz)" for a folded bin, "6 (8.3 kHz)" for one of the 32),
    `hz` (a fraction of the rate when input A is an array), `windows_a`,
    `windows_b`, and `share_a`, `share_b` (0 to 1)."""

    __slots__ = ("name", "hz", "windows_a", "windows_b", "share_a", "share_b")

    name: str
    hz: float
    windows_a: int
    windows_b: int
    share_a: float
    share_b: float

    def __init__(self, name: str, hz: float, a: int, b: int, windows: int) -> None:
        self.name = name
        self.hz = hz
        self.windows_a = a
        self.windows_b = b
        self.share_a = a / windows if windows else 0.0
        self.share_b = b / windows if windows else 0.0

    def __repr__(self) -> str:
        return "BinShare(%r, A %.3f, B %.3f)" % (self.name, self.share_a, self.share_b)


class Explanation:
    """Why a comparison did not pass, and how badly (spectcmp --explain).

    severity        "passes at >= 21 (drop 0)", "passes at no margin: REASON"
    summary         the differences in words: "bins 6-15 (8.3-20.7 kHz) counted in A in 62% ..."
    cause           when file B's end ended a search the scores had failed, that in words; else None
    length_after_scores  that happened: "failed (length)" after drops that failed on the scores
    smallest_margin the smallest margin that passes, or None
    smallest_drop   the drop that passes there, or None
    passes_above    every margin from smallest_margin up passes
    drop            the attempt explained (the one that passes at smallest_margin, else 0),
                    compared to its end: its `windows` and `max_diff`
    first_block     its first window over the margin, or None; `first_seconds` where that
                    block starts in input A (None for an array), `first_scores` (A, B)
    span_count, over_windows, over_seconds, spans (the first 100, of Span)
    rate, channels  input A's (rate None for an array); per_channel: bins name the
                    channels' frequencies (the channel count divides 32)
    folded          17 BinShare: bins j and 32 - j together
    bins            32 BinShare
    means_a, means_b  both inputs' 32 bin means at the first window over the margin, or None
    """

    severity: str
    summary: str
    cause: Optional[str]
    smallest_margin: Optional[int]
    smallest_drop: Optional[int]
    passes_above: bool
    length_after_scores: bool
    drop: int
    compared: bool
    windows: int
    max_diff: int
    first_block: Optional[int]
    first_seconds: Optional[float]
    first_scores: Optional[Tuple[int, int]]
    span_count: int
    over_windows: int
    over_seconds: float
    spans: List[Span]
    rate: Optional[int]
    channels: int
    per_channel: bool
    folded: List[BinShare]
    bins: List[BinShare]
    means_a: Optional[List[float]]
    means_b: Optional[List[float]]

    def __init__(self, raw: Any) -> None:
        self.severity = _text(raw.severity)
        self.summary = _text(raw.summary)
        self.cause = _text(raw.cause) or None
        self.smallest_margin = raw.smallest_margin if raw.smallest_margin != NO_MARGIN else None
        self.smallest_drop = raw.smallest_drop if raw.smallest_drop >= 0 else None
        self.passes_above = bool(raw.passes_above)
        self.length_after_scores = bool(raw.length_after_scores)
        self.drop = raw.drop
        self.compared = bool(raw.compared)
        self.windows = raw.windows
        self.max_diff = raw.max_diff
        self.first_block = raw.first_block if raw.first_block >= 0 else None
        self.first_seconds = raw.first_seconds if raw.first_block >= 0 and raw.first_seconds >= 0 else None
        self.first_scores = (raw.first_score_a, raw.first_score_b) if raw.first_block >= 0 else None
        self.span_count = raw.spans
        self.over_windows = raw.over_windows
        self.over_seconds = raw.over_seconds
        self.spans = [Span(raw.span[i]) for i in range(raw.kept_spans)]
        self.rate = raw.rate or None
        self.channels = raw.channels
        self.per_channel = bool(raw.per_channel)
        self.folded = [
            BinShare(_text(raw.folded_name[j].value), raw.bin_hz[j], raw.folded_a[j], raw.folded_b[j], raw.windows)
            for j in range(FOLDED_BINS)
        ]
        self.bins = [
            BinShare(str(j), raw.bin_hz[j], raw.counted_a[j], raw.counted_b[j], raw.windows) for j in range(BINS)
        ]
        self.means_a = list(raw.mean_a) if raw.has_means else None
        self.means_b = list(raw.mean_b) if raw.has_means else None

    def where(self) -> Optional[str]:
        """"first over the margin at 1.234 s, block 40 of drop 0", or None."""
        if self.first_block is None:
            return None
        block = "block %d of drop %d" % (self.first_block, self.drop)
        if self.first_seconds is None:
            return "first over the margin at " + block
        return "first over the margin at %.3f s, %s" % (self.first_seconds, block)

    def __repr__(self) -> str:
        return "Explanation(%r, %r)" % (self.severity, self.summary)


class Levels:
    """The level comparison's facts (compare(levels=DB)), as spectcmp
    --levels prints them.

    passed              whether it passed; also the object's truth value
    kind                what went wrong, named: "passed", "gain", "tone", "dropout",
                        "low-pass", "mismatched", ...
    summary             the verdict's words ("" when passed): "B quieter by 6.02 dB in every band"
    rate                the inputs' sample rate
    channels            their channel count
    delay_frames        B's delay against A, in frames (B[n + delay] is A[n])
    delay_ms            ... in milliseconds
    gain_db             the median of B - A over the counted cells
    difference_db       the largest difference that holds 20 ms in one band and channel (signed)
    difference_hz       ... its band's centre
    difference_channel  ... its channel, from 1
    difference_seconds  ... its time in A
    share_over          the share of windows with a cell beyond the tolerance, 0 to 1
    """

    passed: bool
    kind: str
    summary: str
    rate: int
    channels: int
    delay_frames: int
    delay_ms: float
    gain_db: float
    difference_db: float
    difference_hz: float
    difference_channel: int
    difference_seconds: float
    share_over: float

    def __init__(self, raw: Any) -> None:
        self.passed = bool(raw.passed)
        self.kind = _text(raw.kind_name)
        self.summary = _text(raw.summary)
        self.rate = raw.rate
        self.channels = raw.channels
        self.delay_frames = raw.delay_frames
        self.delay_ms = raw.delay_ms
        self.gain_db = raw.gain_db
        self.difference_db = raw.difference_db
        self.difference_hz = raw.difference_hz
        self.difference_channel = raw.difference_channel
        self.difference_seconds = raw.difference_seconds
        self.share_over = raw.share_over

    def __bool__(self) -> bool:
        return self.passed

    def verdict(self) -> str:
        """The comparison's last line: "levels: passed" or "levels: failed: SUMMARY"."""
        return "levels: passed" if self.passed else "levels: failed: " + self.summary

    def __repr__(self) -> str:
        return "Levels(passed=%r, kind=%r, gain_db=%.2f, difference_db=%.2f)" % (
            self.passed,
            self.kind,
            self.gain_db,
            self.difference_db,
        )


class Result:
    """How a comparison ended.

    outcome         an Outcome, equal to "passed", "failed", "failed (length)",
                    "open error", "read error" or "mismatched" (a check failed)
    status          the exit status spectcmp gives: 0 passed, 1 otherwise
    drop            the drop of the attempt that decided
    margin          the margin compared with
    max_diff        per attempt made (index = drop): its largest score difference
    exceeded_block  per attempt made: the block where max_diff first exceeded the margin, or None
    windows         per attempt made: the windows it scored
    verdict         spectcmp's last line: "passed on drop 0", "failed", ...,
                    "mismatched: sample rates differ: 44100 Hz and 48000 Hz"
    error_text      libsndfile's reason for an open or read error, else ""
    error_input     "A" or "B" for an open or read error, else None
    explanation     an Explanation when the comparison did not pass (and was asked to
                    explain), else None
    levels          the level comparison's Levels when compare() was given levels=,
                    else None; alone (margin None) its verdict is the result's
    passed          status == 0: the score passed (outcome "passed"), and the
                    level comparison when asked for; also the object's truth value
    """

    outcome: Outcome
    status: int
    drop: int
    margin: int
    max_diff: List[int]
    exceeded_block: List[Optional[int]]
    windows: List[int]
    verdict: str
    error_text: str
    error_input: Optional[str]
    explanation: Optional[Explanation]
    levels: Optional[Levels]

    def __init__(self, raw: Any, explanation: Any = None, alone: bool = False) -> None:
        attempts = raw.attempts
        self.outcome = list(Outcome)[raw.outcome]
        self.status = raw.status
        self.drop = raw.drop
        self.margin = raw.margin
        self.max_diff = list(raw.max_diff[:attempts])
        self.exceeded_block = [b if b >= 0 else None for b in raw.exceeded_block[:attempts]]
        self.windows = list(raw.windows[:attempts])
        self.verdict = _text(raw.verdict)
        self.error_text = _text(raw.error_text)
        self.error_input = chr(raw.error_input) if raw.error_input else None
        self.explanation = Explanation(explanation) if explanation is not None and explanation.explained else None
        self.levels = Levels(raw.levels) if raw.levels.ran else None
        self._alone = alone

    @property
    def passed(self) -> bool:
        return self.status == 0

    def __bool__(self) -> bool:
        return self.passed

    def first_exceeded(self) -> Optional[Tuple[int, int, int]]:
        """(drop, block, max_diff) of the first attempt that exceeded the margin, or None."""
        for drop, block in enumerate(self.exceeded_block):
            if block is not None:
                return drop, block, self.max_diff[drop]
        return None

    def describe(self) -> str:
        """The verdict line, and how badly and why it failed: the severity,
        the first window over the margin (its seconds and block) and the
        summary; without an explanation, where the margin was first
        exceeded; and the level comparison's verdict when it failed beside
        the score (alone, it is the verdict)."""
        text = self._describe_score()
        if self.levels is not None and not self.levels.passed and not self._alone:
            text += "; " + self.levels.verdict()
        return text

    def _describe_score(self) -> str:
        e = self.explanation
        if e is not None and e.compared and self.outcome not in (Outcome.OPEN_ERROR, Outcome.READ_ERROR):
            parts = [self.verdict, e.severity]
            where = e.where()
            if where is not None:
                parts.append(where)
            parts.append(e.summary)
            if e.cause:
                parts.append(e.cause)
            return "; ".join(parts)
        text = self.verdict
        first = self.first_exceeded()
        if first is not None:
            drop, block, diff = first
            text += "; first exceeded margin %d at block %d of drop %d (max_diff %d)" % (
                self.margin,
                block,
                drop,
                diff,
            )
        elif self.outcome == Outcome.FAILED and self.max_diff:
            text += "; max_diff %d at the end of drop 0 exceeds margin %d" % (self.max_diff[0], self.margin)
        return text

    def __repr__(self) -> str:
        return "Result(outcome=%r, status=%d, drop=%d, max_diff=%r)" % (
            self.outcome.value,
            self.status,
            self.drop,
            self.max_diff,
        )


Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
# An input: a path, or a NumPy int16, float32 or float64 array.
Input = Union[Path, Any]


def _int_argument(value: Any, name: str) -> int:
    if isinstance(value, bool) or not isinstance(value, int):
        try:
            import numpy

            if isinstance(value, numpy.integer):
                return int(value)
        except ImportError:
            pass
        raise TypeError("spectcmp: %s must be an int, not %s" % (name, type(value).__name__))
    return int(value)


def _input(value: Input, channels: Optional[int], name: str) -> Tuple[_Sound, Any]:
    """The C input for a path or an array, and what must live as long as the call."""
    if isinstance(value, (str, bytes, os.PathLike)):
        path = os.fsencode(value)
        if b"\0" in path:
            # The C string would end there, and another file be compared.
            raise ValueError("spectcmp: the path of input %s holds an embedded null byte" % name)
        return _Sound(ctypes.sizeof(_Sound), path, None, 0, 0, _INT16), None
    try:
        import numpy
    except ImportError:
        raise TypeError("spectcmp: input %s is not a path, and NumPy is not there for arrays" % name)
    if not isinstance(value, numpy.ndarray):
        raise TypeError("spectcmp: input %s must be a path or a NumPy array, not %s" % (name, type(value).__name__))
    # Float values at full scale are taken by the library as float files are read.
    types = {numpy.dtype(numpy.int16): _INT16, numpy.dtype(numpy.float32): _FLOAT32, numpy.dtype(numpy.float64): _FLOAT64}
    if value.dtype not in types:
        raise TypeError(
            "spectcmp: input %s holds %s values; the comparison reads int16, float32 or float64" % (name, value.dtype)
        )
    if value.ndim == 1:
        count = 1 if channels is None else channels
    elif value.ndim == 2:
        count = value.shape[1]
        if channels is not None and channels != count:
            raise ArgumentError(ErrorCode.CHANNELS, "spectcmp: input %s has %d channels (its columns), not %d" % (name, count, channels))
    else:
        raise ArgumentError(ErrorCode.CHANNELS, "spectcmp: input %s has %d dimensions: 1 (interleaved) or 2 (frames x channels)" % (name, value.ndim))
    if not -(2**31) <= count < 2**31:
        raise ArgumentError(ErrorCode.CHANNELS, "spectcmp: input %s: %d channels" % (name, count))
    values = numpy.require(value, requirements=["C_CONTIGUOUS", "ALIGNED"])
    pointer = values.ctypes.data if values.size else None
    return _Sound(ctypes.sizeof(_Sound), None, pointer, values.size, count, types[value.dtype]), values


def _options(strict: bool, length_tolerance: Optional[float], rate: Optional[int]) -> _Options:
    options = _Options()
    options.size = ctypes.sizeof(_Options)
    options.strict = 1 if strict else 0
    if length_tolerance is not None:
        if isinstance(length_tolerance, bool) or not isinstance(length_tolerance, (int, float)):
            raise TypeError(
                "spectcmp: length_tolerance must be a number of seconds, not %s" % type(length_tolerance).__name__
            )
        options.check_length = 1
        options.length_tolerance = float(length_tolerance)
    if rate is not None:
        rate = _int_argument(rate, "rate")
        if not 0 < rate < 2**31:
            raise ArgumentError(ErrorCode.OPTIONS, "spectcmp: a sample rate of %d Hz" % rate)
        options.rate_a = options.rate_b = rate
    return options


def _level_options(
    options: _Options,
    margin: Optional[int],
    levels: Optional[float],
    gain_tolerance: Optional[float],
    max_delay: Optional[float],
    delay_tolerance: Optional[float],
    band_limit: Optional[float],
    levels_floor: Optional[float],
    levels_range: Optional[float],
) -> None:
    """The level comparison's settings into the options; the library checks their ranges."""
    settings = {
        "gain_tolerance": gain_tolerance,
        "max_delay": max_delay,
        "delay_tolerance": delay_tolerance,
        "band_limit": band_limit,
        "levels_floor": levels_floor,
        "levels_range": levels_range,
    }
    if levels is None:
        given = [name for name, value in settings.items() if value is not None]
        if given:
            raise ArgumentError(ErrorCode.OPTIONS, "spectcmp: %s needs levels=" % given[0])
        if margin is None:
            raise ArgumentError(ErrorCode.OPTIONS, "spectcmp: margin None (the level comparison alone) needs levels=")
        return
    for name, value in [("levels", levels)] + list(settings.items()):
        if value is not None and (isinstance(value, bool) or not isinstance(value, (int, float))):
            raise TypeError("spectcmp: %s must be a number, not %s" % (name, type(value).__name__))
    options.levels = 1
    options.levels_alone = 1 if margin is None else 0
    options.levels_tolerance_db = float(levels)

    def number(value: Optional[float], name: str) -> float:
        if value is None:
            return 0.0  # the library's default
        if value == 0 and name != "delay_tolerance":
            # 0 is the library's word for the default: these take no 0.
            raise ArgumentError(ErrorCode.OPTIONS, "spectcmp: %s=0: give a value above 0" % name)
        return float(value)

    options.gain_tolerance_db = number(gain_tolerance, "gain_tolerance")
    options.max_delay_s = number(max_delay, "max_delay")
    if delay_tolerance is not None:
        options.check_delay = 1
        options.delay_tolerance_s = float(delay_tolerance)
    options.band_limit_hz = number(band_limit, "band_limit")
    options.levels_floor_dbfs = number(levels_floor, "levels_floor")
    options.levels_range_db = number(levels_range, "levels_range")


def compare(
    margin: Optional[int],
    a: Input,
    b: Input,
    channels: Optional[int] = None,
    on_event: Optional[Callable[[Event], None]] = None,
    explain: bool = True,
    *,
    strict: bool = False,
    length_tolerance: Optional[float] = None,
    rate: Optional[int] = None,
    levels: Optional[float] = None,
    gain_tolerance: Optional[float] = None,
    max_delay: Optional[float] = None,
    delay_tolerance: Optional[float] = None,
    band_limit: Optional[float] = None,
    levels_floor: Optional[float] = None,
    levels_range: Optional[float] = None,
) -> Result:
    """Compares input A (the reference) with input B at `margin`, as
    `spectcmp MARGIN A B` would, and returns a Result. `channels` is the
    channel count of 1-D arrays (1 by default). `on_event`, when given, is
    called with every Event as it happens. A comparison that does not pass
    is explained (Result.explanation) unless `explain` is False; one that
    passes costs nothing more.

    The checks the score cannot make, as spectcmp --strict and
    --length-tolerance make them, before any attempt: with `strict`, the
    sample rates and channel counts must match; with `length_tolerance`
    (seconds), B's length must be within it of A's. One that fails gives
    the outcome "mismatched" (and no explanation). `rate` is the sample
    rate of array inputs, which the checks need (a file has its own).

    With `levels` (dB), the level comparison of spectcmp --levels too:
    band levels per channel, aligned, within that tolerance; its facts are
    Result.levels, and the result passes when both do. `margin` None runs
    it alone (spectcmp --levels DB A B): no score, and the verdict is its
    own. `gain_tolerance`, `max_delay`, `delay_tolerance`, `band_limit`,
    `levels_floor` and `levels_range` are spectcmp's options of those
    names (dB, seconds, Hz, dBFS), spectcmp(1)'s defaults when None.
    Arrays need `rate` for it; their values are read at full scale.

    Each call is one call of the library (spectcmp_run): a pipe or FIFO
    is read once, and a failing pair is compared once and explained once.

    Raises TypeError for an input of the wrong type, ArgumentError (a
    SpectcmpError and a ValueError) for a buffer's channels, shape or
    length and for options that cannot be applied, ValueError for a path
    holding a NUL, and SpectcmpError when the comparison cannot be made."""
    if margin is not None:
        margin = _int_argument(margin, "margin")
        if not -(2**31) <= margin < 2**31:
            margin = -(2**31) if margin < 0 else 2**31 - 1  # as spectcmp reads it
    if channels is not None:
        channels = _int_argument(channels, "channels")
    options = _options(strict, length_tolerance, rate)
    _level_options(
        options, margin, levels, gain_tolerance, max_delay, delay_tolerance, band_limit, levels_floor, levels_range
    )
    input_a, keep_a = _input(a, channels, "A")
    input_b, keep_b = _input(b, channels, "B")
    for name, given in (("A", input_a), ("B", input_b)):
        if (options.strict or options.check_length or options.levels) and not given.path and rate is None:
            what = "the checks need" if options.strict or options.check_length else "the level comparison needs"
            raise ArgumentError(
                ErrorCode.OPTIONS, "spectcmp: input %s is an array: %s its sample rate (rate=)" % (name, what)
            )
    raw = _Result()
    raised: List[BaseException] = []

    def forward(_user: Any, event: Any) -> None:
        if raised:
            return
        try:
            assert on_event is not None
            on_event(Event(event.contents))
        except BaseException as error:  # re-raised once the call has returned
            raised.append(error)

    # Without on_event, a NULL callback.
    callback = _CALLBACK(forward) if on_event is not None else _CALLBACK()  # type: ignore[call-overload]
    explained = _Explanation() if explain else None
    # One call: the checks, the comparison and its explanation, with each
    # input opened once (a FIFO is read once, a failing pair compared once).
    code = _lib.spectcmp_run(
        margin if margin is not None else 0,
        ctypes.byref(input_a),
        ctypes.byref(input_b),
        ctypes.byref(options),
        callback,
        None,
        ctypes.byref(raw),
        ctypes.sizeof(raw),
        ctypes.byref(explained) if explained is not None else None,
        ctypes.sizeof(_Explanation) if explained is not None else 0,
    )
    del keep_a, keep_b
    if raised:
        raise raised[0]
    if code != 0:
        text = "spectcmp: " + _text(raw.error_text)
        if code in (ErrorCode.NULL, ErrorCode.CHANNELS, ErrorCode.FRAMES, ErrorCode.OPTIONS):
            raise ArgumentError(code, text)
        raise SpectcmpError(code, text)
    return Result(raw, explained, alone=margin is None)


def _name(value: Input) -> str:
    """An input as a message names it: its path, or "buffer" for an array."""
    if isinstance(value, (str, bytes, os.PathLike)):
        return os.fsdecode(value)
    return "buffer"


def _input_error(result: Result, a: Input, b: Input) -> InputError:
    """The exception for an input that did not open or could not be read:
    an InputNotFoundError for a path that is not there. The message has
    libsndfile's reason without its "System error : " and final stop."""
    given = a if result.error_input == "A" else b
    path = os.fsdecode(given) if isinstance(given, (str, bytes, os.PathLike)) else "(array %s)" % result.error_input
    reason = result.error_text
    if reason.startswith("System error : "):
        reason = reason[len("System error : ") :]
    reason = reason.rstrip(".")
    opening = result.outcome == Outcome.OPEN_ERROR
    text = "spectcmp: cannot %s input %s '%s': %s" % ("open" if opening else "read", result.error_input, path, reason)
    if opening and isinstance(given, (str, bytes, os.PathLike)) and not os.path.exists(given):
        return InputNotFoundError(text, result, path)
    return InputError(text, result, path)


def assert_similar(
    margin: Optional[int],
    a: Input,
    b: Input,
    channels: Optional[int] = None,
    *,
    strict: bool = False,
    length_tolerance: Optional[float] = None,
    rate: Optional[int] = None,
    levels: Optional[float] = None,
    gain_tolerance: Optional[float] = None,
    max_delay: Optional[float] = None,
    delay_tolerance: Optional[float] = None,
    band_limit: Optional[float] = None,
    levels_floor: Optional[float] = None,
    levels_range: Optional[float] = None,
) -> Result:
    """Asserts that A and B pass the comparison at `margin` (with the
    checks and the level comparison compare() takes; `margin` None with
    `levels` for the level comparison alone); the AssertionError gives spectcmp's verdict
    line, how badly and why it failed (the severity, the seconds and block
    of the first window over the margin, the summary) and both inputs'
    names ("buffer" for an array), and the level comparison's verdict
    when it failed. An input that cannot be opened or read
    raises an InputError instead (InputNotFoundError, also a
    FileNotFoundError, for a path that is not there). Returns the Result."""
    __tracebackhide__ = True  # pytest shows the message, not this function's source
    result = compare(
        margin,
        a,
        b,
        channels,
        strict=strict,
        length_tolerance=length_tolerance,
        rate=rate,
        levels=levels,
        gain_tolerance=gain_tolerance,
        max_delay=max_delay,
        delay_tolerance=delay_tolerance,
        band_limit=band_limit,
        levels_floor=levels_floor,
        levels_range=levels_range,
    )
    if result.outcome in (Outcome.OPEN_ERROR, Outcome.READ_ERROR):
        raise _input_error(result, a, b)
    if not result.passed:
        which = "--levels %g" % (levels or 0) if margin is None else "%d" % result.margin
        raise AssertionError("spectcmp %s: %s; A: %s, B: %s" % (which, result.describe(), _name(a), _name(b)))
    return result
