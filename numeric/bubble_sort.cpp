/*
 * Passes over 32 numbers, exchanging neighbours that stand in the wrong order together with their
 * tags, until a pass exchanges nothing.
 */
#include "numeric/bubble_sort.h"

namespace {

constexpr int kCount = 32;

}  // namespace

void BubbleSort(double* numbers, int* tags)
{
    bool exchanged = true;
    for (int pass = 1; pass <= kCount && exchanged; ++pass) {
        exchanged = false;
        for (int j = 0; j < kCount - 1; ++j) {
            // Strictly greater: equal numbers are left alone, and a comparison with a NaN is
            // false.
            if (numbers[j + 1] > numbers[j]) {
                const double number = numbers[j];
                numbers[j] = numbers[j + 1];
                numbers[j + 1] = number;
                const int tag = tags[j];
                tags[j] = tags[j + 1];
                tags[j + 1] = tag;
                exchanged = true;
            }
        }
    }
}
