#ifndef SPECTCMP_TOOL_BIN_FREQUENCY_H
#define SPECTCMP_TOOL_BIN_FREQUENCY_H

// What the 32 bins of a block's spectrum stand for, in a file of a given
// rate and channel count.
//
// A block is 32 interleaved values. When the channel count C divides 32, a
// block holds N = 32 / C whole frames, and its transform is
//   X[j] = sum over channels c of e^(-2 pi i j c / 32) Ch_c[j mod N],
// Ch_c being the N-point transform of channel c's frames. Bin j carries
// every channel's frame frequency q = j mod N, min(q, N - q) * rate / N
// Hz, with channel c turned by -360 * j * c / 32 degrees: the C bins of
// one frequency (j = q, q + N, ...) mix the channels in C patterns. For
// stereo, bins j and j + 16 are L + wR and L - wR, w a turn of -11.25 j
// degrees: the channels' sum in one, their difference in the other (exactly
// at 0 Hz, roughly elsewhere). Mono is the plain case: bin j is j * rate /
// 32 Hz. When C does not divide 32, blocks start inside frames, and a bin
// is a frequency of the interleaved stream: j * rate * C / 32 Hz.
//
// Bins j and 32 - j of the real stream are mirrors (they stand for the same
// frequency), so the explanations fold them: folded bin j, for j = 0..16,
// is bins j and 32 - j (0 and 16 alone).

#include <string>

constexpr int kFoldedBins = 17;

struct BinBasis {
    int rate;           // of file A; 0 when not known (a sound in memory)
    int channels;       // of file A
    bool per_channel;   // channels divide 32: bins name the channels' frequencies
};

BinBasis bin_basis(int rate, int channels);

// The frequency bin j (0..31) stands for, in Hz; as a fraction of the
// sample rate (0 to 0.5) when the rate is not known.
double bin_frequency(const BinBasis& basis, int bin);

// How bin j mixes the channels, for channel counts that divide 32: the
// pattern r (channel c weighted by e^(-2 pi i r c / C)) nearest to j / N,
// or two of them equally near (`between`, r and r + 1).
struct BinMix {
    int pattern;
    bool between;
};
BinMix bin_mix(const BinBasis& basis, int bin);

// The mix in words, "" when there is none to name (one channel, or a
// count that does not divide 32): "L+R", "L-R", "L+R and L-R" for stereo;
// "sum", "pattern 1 of 4", "patterns 1 and 2 of 4" for more channels.
std::string bin_mix_text(const BinBasis& basis, int bin);

// "0 Hz", "689 Hz", "8.3 kHz"; "0.19 of the rate" without a rate.
std::string frequency_text(const BinBasis& basis, double frequency);

// The frequencies from `low` to `high` in one unit: "8.3-20.7 kHz",
// "345 Hz-1.4 kHz", "2.8 kHz"; with " of the interleaved stream" when the
// channel count does not divide 32.
std::string frequency_range_text(const BinBasis& basis, double low, double high);

// One line saying how the bins are named: "44100 Hz, 1 channel: bin j is
// j * 44100 / 32 Hz", and the like for the other cases.
std::string bin_basis_text(const BinBasis& basis);

#endif
