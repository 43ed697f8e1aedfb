// Fuzzes the demo reader: the header, the walk over the block stream (lmdemo info), and playback's
// streaming reader with its rider map and state histories, read ahead step by step and rewound. No
// input may crash, hang or leave a history out of step order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "content/datafile.h"
#include "race/demo.h"
#include "race/race_clock.h"
#include "race/riders.h"
#include "race/state_history.h"
#include "fuzz_world.h"

namespace {

// Walking back from head the steps of a ring strictly decrease.
void check_histories()
{
    for (const StateHistory& h : state_history) {
        int last = h.steps[h.head];
        for (int k = 1; k < HISTORY_SIZE && last >= 0; k++) {
            int s = h.steps[(h.head - k + HISTORY_SIZE) % HISTORY_SIZE];
            if (s < 0) break;
            if (s >= last) abort();
            last = s;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_world_once();
    DemoHeader h;
    DemoScan scan;
    if (DataFile* f = data_open_memory(data, size, false, false)) {
        if (demo_scan_file(f, &h, &scan)) demo_header_free(&h);
    }

    race_state_reset();
    history_clear();
    DataFile* f = data_open_memory(data, size, false, false);
    if (!f) return 0;
    char track[64];
    if (!demo_open_playback_file(f, "fuzz", track, sizeof track)) return 0;
    RiderIdentity id;
    for (int slot = 0; slot < MAX_RIDERS && demo_take_rider(slot, &id);) slot++;
    for (int i = 0; i < 400 && !demo_playback_over(); i++) {
        read_demo_ahead();
        race.race_step += 16;
        check_histories();
        int a, b;
        for (int slot = 0; slot < 4; slot++) history_bracket(slot, race.race_step, &a, &b);
    }
    demo_seek(-1);
    demo_seek(-2);
    read_demo_ahead();
    check_histories();
    demo_close_playback();
    return 0;
}
