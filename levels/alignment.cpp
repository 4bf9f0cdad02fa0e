#include "levels/alignment.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "levels/fftw_plans.h"
#include "levels/frames.h"

namespace {

int transform_size(std::int64_t at_least)
{
    int n = 1;
    while (n < at_least) {
        n *= 2;
    }
    return n;
}

double dot(const float* x, int xstride, const float* y, int ystride, std::int64_t n)
{
    double sum = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        sum += static_cast<double>(x[i * xstride]) * y[i * ystride];
    }
    return sum;
}

double normalised(double product, double energy_x, double energy_y)
{
    const double scale = std::sqrt(energy_x * energy_y);
    return scale > 0 ? product / scale : 0;
}

}  // namespace

std::int64_t best_lag(const float* x, std::int64_t nx, const float* y, std::int64_t ny, double* value)
{
    const int n = transform_size(ny);
    RealTransform tx(n, false);
    RealTransform ty(n, true);
    std::fill(tx.real, tx.real + n, 0.0f);
    std::copy(x, x + nx, tx.real);
    std::fill(ty.real, ty.real + n, 0.0f);
    std::copy(y, y + ny, ty.real);
    fftwf_execute(tx.forward);
    fftwf_execute(ty.forward);
    // conj(X) * Y: the correlation sum_n x[n] y[n + m] after the inverse.
    for (int k = 0; k <= n / 2; ++k) {
        const float xr = tx.spectrum[k][0];
        const float xi = tx.spectrum[k][1];
        const float yr = ty.spectrum[k][0];
        const float yi = ty.spectrum[k][1];
        ty.spectrum[k][0] = xr * yr + xi * yi;
        ty.spectrum[k][1] = xr * yi - xi * yr;
    }
    fftwf_execute(ty.inverse);
    std::int64_t best = 0;
    double best_value = 0;
    for (std::int64_t m = 0; m <= ny - nx; ++m) {
        const double r = ty.real[m] / static_cast<double>(n);
        if (std::fabs(r) > std::fabs(best_value)) {
            best = m;
            best_value = r;
        }
    }
    *value = best_value;
    return best;
}

StretchDelay stretch_delay(SNDFILE* a, const SF_INFO& info_a, SNDFILE* b, const SF_INFO& info_b,
                           std::int64_t first, std::int64_t length, std::int64_t centre, std::int64_t reach)
{
    StretchDelay result;
    const int channels = info_a.channels;
    const std::int64_t span = length + 2 * reach;
    std::vector<float> frames_a(static_cast<std::size_t>(length * channels));
    std::vector<float> frames_b(static_cast<std::size_t>(span * channels));
    if (!read_frames_at(a, info_a, first, length, frames_a.data()) ||
        !read_frames_at(b, info_b, first + centre - reach, span, frames_b.data())) {
        result.read_failed = true;
        return result;
    }
    std::vector<float> sum_a(static_cast<std::size_t>(length), 0.0f);
    std::vector<float> sum_b(static_cast<std::size_t>(span), 0.0f);
    for (std::int64_t i = 0; i < length; ++i) {
        for (int c = 0; c < channels; ++c) {
            sum_a[i] += frames_a[i * channels + c];
        }
    }
    for (std::int64_t i = 0; i < span; ++i) {
        for (int c = 0; c < channels; ++c) {
            sum_b[i] += frames_b[i * channels + c];
        }
    }
    const double energy_a = dot(sum_a.data(), 1, sum_a.data(), 1, length);
    if (!(energy_a > 0)) {
        return result;  // silence in A: nothing to align on
    }
    double value = 0;
    const std::int64_t lag = best_lag(sum_a.data(), length, sum_b.data(), span, &value);
    const double energy_b = dot(sum_b.data() + lag, 1, sum_b.data() + lag, 1, length);
    if (!(energy_b > 0)) {
        return result;
    }
    result.found = true;
    result.delay = centre - reach + lag;
    result.correlation = normalised(value, energy_a, energy_b);
    const int shown = std::min(channels, 8);
    for (int i = 0; i < shown; ++i) {
        const float* x = frames_a.data() + i;
        const double ex = dot(x, channels, x, channels, length);
        for (int j = 0; j < shown; ++j) {
            const float* y = frames_b.data() + lag * channels + j;
            result.channel[i][j] = normalised(dot(x, channels, y, channels, length), ex,
                                              dot(y, channels, y, channels, length));
        }
    }
    return result;
}
