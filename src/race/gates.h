// Timing gates, laps and the race order: what the world tick and race set-up call of the race rules.
// The gate progress, the race order and the off-course test come with the race rules; until then no
// gate is passed and the race order stays empty.
#pragma once

struct Bike;

// After a bike's dynamics step: passes timing gates, completes laps, finishes riders.
void gate_progress_step(Bike* bike);
// Rebuilds the race order from every rider with a bike; clear empties it.
void race_order_update();
void race_order_clear();
// Riders in the race order, and its leader (MAX_RIDERS when the order is empty).
int race_order_count();
int race_order_leader();
// Whether the rider has taken the chequered flag.
bool rider_is_finished(Bike* bike);
// Whether the rider counts as off course at sequence position (>= 1).
bool rider_off_course(const Bike* bike, int position);

// Laps completed by a rider: 0 before the first lap's last gate, then one more per lap.
int completed_laps(const Bike* bike);
// Puts a rider back to a sequence position (time trial); going back clears finished, and the bike
// counts as not settled again.
void set_gate_progress(Bike* bike, int position);
