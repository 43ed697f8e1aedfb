/*
 * Keeps each rider slot's ring of snapshots in step order and turns it into a pose.
 * add_state_to_history inserts by step, history_bracket finds the two entries around a step, and
 * set_from_history blends or extrapolates between them before applying the result to the bike.
 * rider_hidden reuses the bracket together with the rider table and network state. Empty entries
 * are marked by step -1, which only clear_ring writes, so history_clear has to run before the
 * rings are used.
 */
#include "race/state_history.h"

#include <algorithm>
#include <cstring>

#include "common/log.h"
#include "content/track.h"
#include "physics/bike.h"
#include "race/gates.h"
#include "race/online.h"
#include "race/race_clock.h"
#include "race/riders.h"
#include "race/world_tick.h"

StateHistory state_history[MAX_RIDERS];
int history_version = SNAPSHOT_VERSION;

namespace {

// Ring index of the entry k places older than head.
int back(const StateHistory& h, int k) { return ((h.head - k) % HISTORY_SIZE + HISTORY_SIZE) % HISTORY_SIZE; }

void clear_ring(StateHistory& h)
{
    memset(&h, 0, sizeof h);
    // Empty entries need step -1, because the memset's 0 would read as a real step 0.
    std::fill(std::begin(h.steps), std::end(h.steps), -1);
}

}  // namespace

void history_clear()
{
    for (StateHistory& h : state_history) clear_ring(h);
}

void add_state_to_history(int slot, const RiderSnapshot& s, int step)
{
    if (slot < 0 || slot >= MAX_RIDERS) {
        show_message("add_state_to_history: slot out of range");
        return;
    }
    StateHistory& h = state_history[slot];
    // Entries newer than step, walking back from head.
    int newer = 0;
    bool found = false;
    for (; newer < HISTORY_SIZE; newer++) {
        int i = back(h, newer);
        if (h.steps[i] < 0) break;
        if (h.steps[i] <= step) {
            if (h.steps[i] == step) return;   // the first snapshot of a step stays
            found = true;
            break;
        }
    }
    // Older than every entry of a full ring: it would be the oldest, which a full ring drops.
    if (!found && newer == HISTORY_SIZE) return;
    // The newer entries move up one place (the oldest entry of a full ring goes); the new one goes
    // behind them.
    for (int k = 0; k < newer; k++) {
        // Walking down from the newest entry, each one moves into the place above it, which was
        // already emptied or is the place past head; with steps 10, 20, 30 and 25 inserted, 30
        // moves up and 25 takes its old place.
        int from = back(h, k), to = (from + 1) % HISTORY_SIZE;
        h.steps[to] = h.steps[from];
        h.snapshots[to] = h.snapshots[from];
    }
    // The place just below the moved entries; with newer 0 it is head + 1, a plain append.
    int at = (h.head - newer + 1 + HISTORY_SIZE) % HISTORY_SIZE;
    h.steps[at] = step;
    h.snapshots[at] = s;
    h.head = (h.head + 1) % HISTORY_SIZE;
    // Out-of-order inserts count too, capped at the ring size.
    h.pending = std::min(h.pending + 1, HISTORY_SIZE);
    Rider& r = rider_table[slot];
    // head now holds the newest step, so last_update_step never moves back.
    r.last_update_step = std::max(r.last_update_step, h.steps[h.head]);
}

bool history_bracket(int slot, int step, int* a, int* b)
{
    const StateHistory& h = state_history[slot];
    if (h.steps[h.head] < 0) return false;
    int k = 0;   // entries at or after step
    while (k < HISTORY_SIZE && h.steps[back(h, k)] >= 0 && h.steps[back(h, k)] >= step) k++;
    bool empty_reached = k < HISTORY_SIZE && h.steps[back(h, k)] < 0;
    // k counts the entries at or after step. With steps 10, 20, 30 and step 25, k is 1, so a is 20
    // and b is 30. For step 40, k is 0 and the pair is 20 and 30, which the caller extrapolates
    // from. For step 5, the empty entry is reached and the pair is the two oldest, 10 and 20.
    if (k == 0) {
        // The newest entry is older than step.
        *b = h.head;
        *a = h.steps[back(h, 1)] < 0 ? h.head : back(h, 1);
    } else if (k == HISTORY_SIZE || empty_reached) {
        // Every entry is at or after step: the two oldest.
        *a = back(h, k - 1);
        *b = k >= 2 ? back(h, k - 2) : *a;
    } else {
        *a = back(h, k);
        *b = back(h, k - 1);
    }
    return true;
}

int history_newest_step(int slot)
{
    if (slot < 0 || slot >= MAX_RIDERS) return -1;
    const StateHistory& h = state_history[slot];
    return h.steps[h.head];
}

void set_from_history(int slot, int step)
{
    if (slot < 0 || slot >= MAX_RIDERS) return;
    Bike* bike = rider_table[slot].bike;
    if (!bike) return;
    step = std::max(step, 0);
    int a, b;
    if (!history_bracket(slot, step, &a, &b)) return;
    const StateHistory& h = state_history[slot];
    const RiderSnapshot &A = h.snapshots[a], &B = h.snapshots[b];
    int sa = h.steps[a], sb = h.steps[b];
    int version = history_version;
    // There is no span to blend (a single entry), or step lies before the oldest entry, so A is
    // posed with prev and next both A.
    if (sa == sb || step <= sa) {
        apply_snapshot(bike, track.terrain, A, A, A, 1, version);
    } else if (step == sb) {
        // Exactly on b: B is posed, with velocities taken from A to B over their step gap.
        apply_snapshot(bike, track.terrain, B, A, B, sb - sa, version);
    } else {
        // Extrapolation stops 64 steps past b: with sa 100 and sb 110, step 105 gives f 0.5, while
        // step 300 is clamped to t 174 and f 7.4.
        int t = std::min(step, sb + HISTORY_EXTRAPOLATE_STEPS);
        RiderSnapshot now = interpolate_snapshot(A, B, float(t - sa) / float(sb - sa), version);
        apply_snapshot(bike, track.terrain, now, A, B, sb - sa, version);
    }
}

bool rider_hidden(int slot)
{
    if (slot < 0 || slot >= MAX_RIDERS) return true;
    const Rider& r = rider_table[slot];
    if (!r.bike) return true;
    // Online during warm-up (race_slot == MAX_RIDERS), every human rider other than the local one
    // is hidden.
    if (net.connected && net.race_slot == MAX_RIDERS && r.kind == RIDER_HUMAN && slot != net.local_slot) return true;
    if (r.kind == RIDER_REPLAYED) {
        int a, b;
        if (!history_bracket(slot, race.race_step, &a, &b)) return true;
        const StateHistory& h = state_history[slot];
        // A replayed rider shows only from 128 steps before its older bracketing entry to 128
        // steps after its newer one.
        if (race.race_step < h.steps[a] - HISTORY_HIDE_STEPS || race.race_step > h.steps[b] + HISTORY_HIDE_STEPS) return true;
    }
    if (!net.connected || net.local_slot < 0 || net.local_slot >= MAX_RIDERS) return false;
    Bike* local = rider_table[net.local_slot].bike;
    if (!local || slot == net.local_slot) return false;
    // Online, a remote rider with no update for 128 steps is hidden.
    if (race.race_step - r.last_update_step >= HISTORY_HIDE_STEPS) return true;
    // Once more than one rider is in race order and the time since the drop reaches
    // off_course_bias, a rider who is not racing normally is hidden from a local rider who is.
    bool rules_apply = race_order_count() > 1 && (race.race_step - race.gate_drop_step) * SIM_STEP >= net.off_course_bias;
    return rules_apply && racing_normally(local) && !racing_normally(r.bike);
}
