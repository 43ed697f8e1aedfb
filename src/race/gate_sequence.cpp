#include "race/gate_sequence.h"

#include "content/track_objects.h"

namespace {

// The lap entry of position g (checkpoint number, plus LAP_MARKER when not a segment gate); -1 when none.
int gate_entry(int g)
{
    const TimingData& t = track_objects.timing;
    if (!t.valid || g < 0) return -1;
    if (g < t.first_lap_count) return t.first_lap[g];
    return t.normal_lap[(g - t.first_lap_count) % t.normal_lap_count];
}

}  // namespace

int gate_checkpoint(int g)
{
    int e = gate_entry(g);
    return e < 0 ? -1 : e % LAP_MARKER;
}

bool gate_is_lap_end(int g)
{
    const TimingData& t = track_objects.timing;
    int n = g + 1 - t.first_lap_count;
    return t.valid && n >= 0 && n % t.normal_lap_count == 0;
}

bool gate_is_segment_gate(int g)
{
    int e = gate_entry(g);
    return e >= 0 && e < LAP_MARKER;
}

int gate_segment(int progress)
{
    int s = 0;
    for (int g = 0; g < progress; g++) s += gate_is_segment_gate(g);
    return s;
}
