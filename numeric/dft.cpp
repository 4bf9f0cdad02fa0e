#include "numeric/dft.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

// The transform is defined with this ten-digit value of pi, not with the
// full-precision one: every result depends on it.
constexpr double kPi = 3.141592654;

}  // namespace

double dft_angle_step(int direction, long long i, int length)
{
    // Negated as a 64-bit value so that no direction overflows; the value is
    // the same as the negated int for every other direction.
    const double minus_direction = static_cast<double>(-static_cast<std::int64_t>(direction));
    return (minus_direction + minus_direction) * kPi * static_cast<double>(i) / static_cast<double>(length);
}

int DFT(int direction, int length, double* re, double* im)
{
    const std::int64_t n = length;
    const std::size_t bytes = sizeof(double) * static_cast<std::size_t>(length);

    double* sum_re = static_cast<double*>(std::malloc(bytes));
    double* sum_im = static_cast<double*>(std::malloc(bytes));
    if (sum_re == nullptr || sum_im == nullptr) {
        std::free(sum_re);
        std::free(sum_im);
        return 0;
    }

    for (std::int64_t i = 0; i < n; ++i) {
        sum_re[i] = 0;
        sum_im[i] = 0;
        const double step = dft_angle_step(direction, i, length);
        for (std::int64_t k = 0; k < n; ++k) {
            const double angle = static_cast<double>(k) * step;
            const double c = std::cos(angle);
            const double s = std::sin(angle);
            sum_re[i] = (re[k] * c - im[k] * s) + sum_re[i];
            sum_im[i] = (im[k] * c + re[k] * s) + sum_im[i];
        }
    }

    for (std::int64_t i = 0; i < n; ++i) {
        re[i] = sum_re[i];
        im[i] = sum_im[i];
    }

    std::free(sum_re);
    std::free(sum_im);
    return 1;
}
