/*
 * Stores the knockout list, clamping each stored value and the crash count used to index it.
 */
#include "physics/knockout.h"

#include <algorithm>

int knockout[KNOCKOUT_ENTRIES];

void knockout_reset() { std::fill(knockout, knockout + KNOCKOUT_ENTRIES, 0); }

void knockout_set(const int* values, int count)
{
    int last = 0;
    for (int i = 0; i < KNOCKOUT_ENTRIES; i++) {
        // Past count, last repeats: values 5, 9 with count 2 give 5, 9, 9, and so on.
        if (i < count) last = std::clamp(values[i], 0, KNOCKOUT_MAX_STEPS);
        knockout[i] = last;
    }
}

int knockout_steps(int crash_count) { return knockout[std::clamp(crash_count, 0, KNOCKOUT_ENTRIES - 1)]; }
