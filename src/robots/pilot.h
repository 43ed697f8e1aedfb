// The pilot: a rider of our own that rides a track as a player does, through the nine control inputs
// only. It follows the track's centreline (as the content generator lays it out) with a speed plan
// from the curvature and the ground's crests, and varies its line and pace lap by lap, so that a line
// library learning from its laps gets several different lines for every segment. The robots' line
// libraries of the generated tracks are learned from its laps.
#pragma once

#include "common/growlist.h"
#include "common/line_point.h"

struct Bike;
struct Controls;
struct Terrain;

// The course: samples about a foot apart. x, y (ground height), z; speed holds the planned speed
// (ft/s), lean the half width of the track there (ft).
struct PilotCourse {
    GrowList<LinePoint> start;   // from the starting gate to the lap
    GrowList<LinePoint> lap;     // the closed lap, from its own origin
    int join;                    // lap sample where the start joins
};

struct Pilot {
    const PilotCourse* course;
    int skill;                   // 0 novice, 1 amateur, 2 expert
    unsigned seed;
    bool on_lap;                 // riding the lap (else still the start)
    int index;                   // nearest sample of the part ridden
    int laps;                    // lap wraps so far
    float pace;                  // share of the planned speed this lap
    float offset, wave, phase;   // lateral offset: amplitude (share of the half width), wavelength, phase
    int slow_ticks;              // ticks below walking pace since the drop
};

// Reads the generator's centreline text ("length", "finish", "join" lines, then "lap S X Z WIDTH" and
// "start S X Z WIDTH" samples) and plans the speeds over the ground t. False when there is no lap.
bool pilot_course_read(const char* text, const Terrain* t, PilotCourse* out);
void pilot_course_free(PilotCourse* course);
// A pilot of a skill on the course; the seed varies its laps.
void pilot_start(Pilot* p, const PilotCourse* course, int skill, unsigned seed);
// The control inputs for this step: now and drop are the race step and the gate drop step. A segment
// where it got stuck is marked like one it crashed in, so its recording is not learned.
void pilot_control(Pilot* p, Bike* bike, int now, int drop, Controls* out);
