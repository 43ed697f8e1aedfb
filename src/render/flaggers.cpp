// Flaggers: the start, lap and gate marshals' pictures follow the race.
#include "render/flaggers.h"

#include <algorithm>
#include <cmath>

#include "common/sim.h"
#include "content/texture.h"
#include "content/track.h"
#include "content/track_objects.h"
#include "physics/bike.h"
#include "race/gate_sequence.h"
#include "race/gates.h"
#include "race/race_clock.h"
#include "race/riders.h"

namespace {

// Marks which checkpoints have a settled, unfinished rider; cleared and refilled on every
// flaggers_update call.
bool checkpoint_marked[MAX_CHECKPOINTS];

Billboard* flagger_billboard(int index)
{
    auto& table = track_objects.billboards;
    return index >= 0 && index < int(table.size()) ? &table[size_t(index)] : nullptr;
}

// Switches a billboard to a new picture, restarting the picture's animation.
void show(Billboard* b, unsigned texture)
{
    // Returning early when the picture is unchanged lets flaggers_update call this every frame
    // without restarting the animation. Texture 0 is neither stopped nor started.
    if (b->texture == texture) return;
    if (b->texture) anim_stop(b->texture);
    b->texture = texture;
    if (texture) anim_start(texture, race.race_step);
}

// The checkpoint of a rider's current sequence position, folded into the lap loop.
int current_checkpoint(const Bike* bike)
{
    const TimingData& t = track_objects.timing;
    int g = bike->gate_progress;
    // Progress past the first lap wraps into the repeating normal lap. With first_lap_count 10 and
    // normal_lap_count 6, progress 17 folds to 10 + 7 % 6 = 11; with no normal lap, every rider
    // folds to 0.
    if (t.normal_lap_count == 0) g = 0;
    else if (g >= t.first_lap_count) g = t.first_lap_count + (g - t.first_lap_count) % t.normal_lap_count;
    return gate_checkpoint(g);
}

}  // namespace

int start_flagger_picture(float t, float duration, float* walked)
{
    // L is READY_STEPS of race time rounded down to whole seconds. Pictures switch at L + 0.1, L +
    // 0.4 and L + 1, and the walk runs from L + 1 over duration. A zero duration jumps walked from
    // 0 to 1 and the picture straight to 4 at L + 1.
    const float L = float(std::floor(READY_STEPS * SIM_STEP));
    *walked = duration > 0 ? std::clamp((t - L - 1) / duration, 0.0f, 1.0f) : (t >= L + 1 ? 1.0f : 0.0f);
    if (t < L + 0.1f) return 0;
    if (t < L + 0.4f) return 1;
    if (t < L + 1) return 2;
    if (t >= L + 1 + duration) return 4;
    return 3;
}

int lap_flagger_picture()
{
    const TimingData& t = track_objects.timing;
    const int F = t.first_lap_count, N = t.normal_lap_count;
    int leader = race_order_leader();
    const Bike* lb = leader >= 0 && leader < MAX_RIDERS ? rider_table[leader].bike : nullptr;
    int P = lb ? lb->gate_progress : 0;
    // k counts the laps the leader has completed. With first_lap_count 10 and normal_lap_count 6,
    // progress 9 gives k = 1, 14 is still 1, and 15 gives 2. finish_of_k is the progress at which
    // lap k ended (9, then 15).
    int k = N == 0 || P + 1 < F ? 0 : (P - F + 1) / N + 1;
    int M = race.laps_to_finish;
    int finish_of_k = k == 0 ? 0 : F - 1 + N * (k - 1);
    // Once the race time runs out, a leader sitting exactly at a lap's end caps the laps at k +
    // race_laps.
    if (race.race_step >= race.gate_drop_step + race.race_minutes_steps && P == finish_of_k)
        M = std::min(M, k + race.race_laps);
    if (k >= M) return 3;
    if (M == k + 1) return 2;
    if (k == race.halfway_lap) return 1;
    return 0;
}

void flaggers_update(bool online, int local_slot)
{
    // Start flagger.
    const StartFlagger& sf = track_objects.start_flagger;
    if (Billboard* b = sf.present ? flagger_billboard(sf.billboard) : nullptr) {
        float walked;
        // The walk moves from a to b in x and z; y follows the ground there plus the interpolated
        // height offset.
        int picture = start_flagger_picture(float(race.race_step * SIM_STEP), sf.walk_duration, &walked);
        b->x = sf.a[0] + walked * (sf.b[0] - sf.a[0]);
        b->z = sf.a[2] + walked * (sf.b[2] - sf.a[2]);
        b->y = track_ground_height(b->x, b->z) + sf.a[1] + walked * (sf.b[1] - sf.a[1]);
        show(b, sf.textures[picture]);
    }
    // Lap flagger.
    const LapFlagger& lf = track_objects.lap_flagger;
    if (Billboard* b = lf.present ? flagger_billboard(lf.billboard) : nullptr) {
        int picture = lap_flagger_picture();
        show(b, lf.textures[picture]);
    }
    // Gate flaggers: a warning while a settled rider who has not finished is at one of their gates.
    std::fill(std::begin(checkpoint_marked), std::end(checkpoint_marked), false);
    for (int i = 0; i < race_order_count(); i++) {
        int slot = race_order_at(i).rider;
        if (slot < 0 || slot >= MAX_RIDERS) continue;
        const Rider& r = rider_table[slot];
        if (!r.bike) continue;
        // Online, a replayed rider whose last update is 128 or more steps old is left out, except
        // the local slot.
        if (online && r.kind == RIDER_REPLAYED && slot != local_slot &&
            race.race_step - r.last_update_step >= 128)
            continue;
        if (!r.bike->settled || r.bike->finished) continue;
        int c = current_checkpoint(r.bike);
        if (c >= 0 && c < MAX_CHECKPOINTS) checkpoint_marked[c] = true;
    }
    for (const GateFlagger& gf : track_objects.gate_flaggers) {
        Billboard* b = flagger_billboard(gf.billboard);
        if (!b) continue;
        bool warn = false;
        for (int g : gf.gates) warn = warn || (g >= 0 && g < MAX_CHECKPOINTS && checkpoint_marked[g]);
        show(b, gf.textures[warn ? 1 : 0]);
    }
}
