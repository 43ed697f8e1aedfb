// Timing gates, laps and the race order. A rider's sequence positions 0, 1, 2, ... map to the track's
// gate sequence (gate_sequence.h); passing them makes laps, the first rider to complete the race's
// laps takes the chequered flag and everybody else takes it at his next lap end. A track without
// usable timing has no race order: nobody passes a gate.
#pragma once

struct Bike;

// One entry of the running order.
struct RaceOrderEntry {
    int rider;
    int gate_progress;
    int last_time;   // race step of its last passed position, 0 when none
};

// After a bike's dynamics step: passes timing gates, completes laps, finishes riders.
void gate_progress_step(Bike* bike);
// Rebuilds the race order from every rider with a bike; clear empties it.
void race_order_update();
void race_order_clear();
// Riders in the race order, and its leader (MAX_RIDERS when the order is empty).
int race_order_count();
int race_order_leader();
// Entry i of the order (0: the leader); i must be below race_order_count().
const RaceOrderEntry& race_order_at(int i);
// The rider's place in the order (0: leading); -1 when not in it.
int race_order_position(int rider);
// Whether the rider has taken the chequered flag (may set the flag: see the finish rule).
bool rider_is_finished(Bike* bike);
// Whether the rider counts as off course at sequence position (>= 1).
bool rider_off_course(const Bike* bike, int position);

// Laps completed by a rider: 0 before the first lap's last gate, then one more per lap.
int completed_laps(const Bike* bike);
// The position of the finish gate of lap (>= 1).
int lap_finish_position(int lap);
// Race step at which the rider passed position g; -1 when not (jumped over or not reached).
int gate_time(const Bike* bike, int g);
// Time of lap (1 .. completed; -1: the last completed lap) in steps; 0 when a time is missing.
int lap_time_steps(const Bike* bike, int lap);
// The rider's best lap (laps 2 .. completed, shortest non-zero time); 0 when none.
int best_lap(const Bike* bike);
// Mean time of the field from position p to q (p < q) in steps; 60 s when nobody has a usable time.
double expected_section_time(int p, int q);
// Steps of penalty for the positions the rider jumped over.
double cutting_penalty(const Bike* bike);
// The final classification's part of the penalty: a penalty longer than the rider's best lap costs
// whole laps (gate_progress goes back) instead; returns the steps that remain, and the laps taken
// when asked.
double cutting_penalty_take_laps(Bike* bike, double penalty, int* laps_taken);
// The same with the rider's own cutting_penalty.
double cutting_penalty_apply(Bike* bike);
// A gate another player's game reported (through the race server): position g passed at step. Gates
// beyond the race's last lap and negative ones are refused (false).
bool gate_report_apply(Bike* bike, int g, int step);
// Puts a rider back to a sequence position (time trial); going back clears finished and forgets the
// times of the positions from there on, and the bike counts as not settled again.
void set_gate_progress(Bike* bike, int position);
