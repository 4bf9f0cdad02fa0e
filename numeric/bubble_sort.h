#ifndef SPECTCMP_NUMERIC_BUBBLE_SORT_H
#define SPECTCMP_NUMERIC_BUBBLE_SORT_H

// Sorts 32 doubles into descending order, in place, and moves the 32 tags in
// `tags` exactly as their numbers move. Stable: equal numbers (0 and -0
// among them) keep their order. A NaN never moves and nothing crosses it, so
// each stretch between NaNs ends up sorted on its own.
void BubbleSort(double* numbers, int* tags);

#endif
