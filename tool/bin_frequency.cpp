/*
 * Turns a spectrum bin's number into a frequency and a channel mix, and both into words for
 * display. bin_basis settles the rate and channel count once, and the other functions take its
 * result and keep no state of their own. Its per_channel flag picks between two readings of a bin:
 * a frequency within each channel's frames, or one of the interleaved stream. The text functions
 * format a frequency or mix that has already been worked out, choosing unit and wording from the
 * same basis.
 */
#include "tool/bin_frequency.h"

#include <cstdio>

namespace {

constexpr int kBlockBins = 32;

// A true result means 1 to 32 channels, since 32 % C is 32 for a larger C. The divisions by 32 / C
// below rely on this, as it keeps that quotient at least 1.
bool divides(int channels) { return channels > 0 && kBlockBins % channels == 0; }

std::string formatted(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A frequency's number and its unit, apart: "8.3" and "kHz".
struct Shown {
    std::string number;
    const char* unit;
};

Shown shown(const BinBasis& basis, double frequency)
{
    if (basis.rate <= 0) {
        return {formatted("%.2f", frequency), "of the rate"};
    }
    // The limit is 999.5 because "%.0f" would round that up to "1000"; from there on it reads "1.0
    // kHz".
    if (frequency < 999.5) {
        return {formatted("%.0f", frequency), "Hz"};
    }
    return {formatted("%.1f", frequency / 1000), "kHz"};
}

std::string stream_note(const BinBasis& basis)
{
    return basis.per_channel || basis.channels <= 1 ? "" : " of the interleaved stream";
}

}  // namespace

BinBasis bin_basis(int rate, int channels)
{
    // A rate of 0 marks an unknown one, and a channel count below 1 becomes 1, so the divisions by
    // channels never meet zero.
    return BinBasis{rate > 0 ? rate : 0, channels > 0 ? channels : 1, divides(channels > 0 ? channels : 1)};
}

double bin_frequency(const BinBasis& basis, int bin)
{
    // With a rate of 1 the same formulas give a fraction of the sample rate.
    const double rate = basis.rate > 0 ? basis.rate : 1.0;
    if (basis.per_channel) {
        const int frames = kBlockBins / basis.channels;  // N
        // Stereo at 44100 Hz, bin 29: N is 16, q is 13, folded to 3, so 3 * 44100 / 16 = 8268.75
        // Hz.
        const int q = bin % frames;
        const int folded = q <= frames - q ? q : frames - q;
        return folded * rate / frames;
    }
    const int folded = bin <= kBlockBins - bin ? bin : kBlockBins - bin;
    return folded * rate * basis.channels / kBlockBins;
}

BinMix bin_mix(const BinBasis& basis, int bin)
{
    if (!basis.per_channel || basis.channels < 2) {
        return BinMix{0, false};
    }
    const int frames = kBlockBins / basis.channels;
    const int r = bin / frames;
    const int q = bin % frames;
    // Halfway between two patterns, tested first because the rounding below would settle on r + 1
    // alone.
    if (2 * q == frames) {
        return BinMix{r, true};
    }
    // The remainder wraps the last pattern round to the sum: with 4 channels N is 8, and bin 29
    // has r = 3 and q = 5, giving 4 % 4 = 0.
    return BinMix{(2 * q < frames ? r : r + 1) % basis.channels, false};
}

std::string bin_mix_text(const BinBasis& basis, int bin)
{
    if (!basis.per_channel || basis.channels < 2) {
        return "";
    }
    const BinMix mix = bin_mix(basis, bin);
    const int next = (mix.pattern + 1) % basis.channels;
    if (basis.channels == 2) {
        if (mix.between) {
            return "L+R and L-R";
        }
        return mix.pattern == 0 ? "L+R" : "L-R";
    }
    const std::string of = " of " + std::to_string(basis.channels);
    if (mix.between) {
        // A tie after the last pattern wraps to pattern 0, as bin 28 of 4 channels does: "pattern
        // 3 of 4 and the sum".
        if (next == 0) {
            return "pattern " + std::to_string(mix.pattern) + of + " and the sum";
        }
        return mix.pattern == 0 ? "the sum and pattern 1" + of
                                : "patterns " + std::to_string(mix.pattern) + " and " + std::to_string(next) + of;
    }
    return mix.pattern == 0 ? "sum" : "pattern " + std::to_string(mix.pattern) + of;
}

std::string frequency_text(const BinBasis& basis, double frequency)
{
    const Shown s = shown(basis, frequency);
    return s.number + " " + s.unit;
}

std::string frequency_range_text(const BinBasis& basis, double low, double high)
{
    const Shown from = shown(basis, low);
    const Shown to = shown(basis, high);
    std::string text;
    // Compares the rounded text, not the values, so 2800 and 2840 Hz give one "2.8 kHz". The units
    // are C strings, hence the std::string for comparing their characters.
    if (from.number == to.number && std::string(from.unit) == to.unit) {
        text = from.number + " " + to.unit;
    } else if (std::string(from.unit) == to.unit) {
        text = from.number + "-" + to.number + " " + to.unit;
    } else {
        text = from.number + " " + from.unit + "-" + to.number + " " + to.unit;
    }
    return text + stream_note(basis);
}

std::string bin_basis_text(const BinBasis& basis)
{
    const std::string rate = basis.rate > 0 ? std::to_string(basis.rate) : std::string("rate");
    const std::string head = (basis.rate > 0 ? std::to_string(basis.rate) + " Hz, " : std::string("rate not known, ")) +
                             std::to_string(basis.channels) + (basis.channels == 1 ? " channel: " : " channels: ");
    const std::string unit = basis.rate > 0 ? " Hz" : " of the rate";
    const std::string times = basis.rate > 0 ? " * " + rate : "";
    if (basis.channels == 1) {
        return head + "bin j is j" + times + " / 32" + unit + " (bins j and 32-j alike)";
    }
    if (!basis.per_channel) {
        return head + "blocks start inside frames; bin j is j" + times + " * " + std::to_string(basis.channels) +
               " / 32" + unit + " of the interleaved stream";
    }
    const int frames = kBlockBins / basis.channels;
    std::string text = head + "bin j is the channels' frequency (j mod " + std::to_string(frames) + ")" + times +
                       " / " + std::to_string(frames) + unit + ", mirrored above " + std::to_string(frames / 2);
    if (basis.channels == 2) {
        // These are folded bins, 0 to 16; unfolded, bins 25-31 are nearest to L+R again.
        return text + "; bins 0-7 carry roughly L+R, 9-16 roughly L-R, 8 both";
    }
    return text + ", with the channels mixed in " + std::to_string(basis.channels) + " patterns";
}
