// The robots' line library: recorded racing lines per track segment (a segment runs from one segment
// gate of the timing data to the next), with statistics of how robots did on each line, learning from
// human laps, pruning, and plans (the cheapest chain of lines round the track) per plan type by dynamic
// programming. Stored per track and robot skill in "ct03" text files.
#pragma once

#include <cstdint>

#include "common/growlist.h"
#include "common/line_point.h"

struct Bike;
struct DataFile;

constexpr int LINES_PER_SEGMENT = 45;
constexpr int NO_TIME = 1000000;            // an empty time
constexpr int UNUSABLE_COST = 1000000;      // a line the plan type may not use
constexpr int NO_CHAIN_COST = 100000000;    // no chain of lines connects
constexpr int CRASH_COST_TICKS = 640;       // a crash is valued at 5 s
constexpr int PLAN_TYPES = 3;               // planned types 0..2; type 3 (testing) is never planned
constexpr int PLAN_TYPE_TESTING = 3;
constexpr int WINDOW_SEGMENTS = 8;          // the robots' planning window while racing
constexpr int RECORD_EVERY = 32;            // ticks between recorded points

// One slot of a segment.
struct RobotLine {
    LinePoint* points;       // owned
    int point_count;         // 0: an empty slot
    int rec_time1, rec_time2;
    int successes;
    int best_time1, best_time2;
    int sum_time1, sum_time2;
    int failures;
    int last_picked;         // world tick a robot last chose it; survives resets
    int id;
};

struct LineSegment {
    RobotLine lines[LINES_PER_SEGMENT];
};

// The process-wide library of the loaded track.
struct LineLibrary {
    LineSegment* segments;   // prefix + loop
    int prefix, loop;        // A prefix segments, B loop segments
    int* plans[PLAN_TYPES];  // per plan type, per segment: the chosen line's id, 0 when none
    bool loaded;             // a library file was loaded (it is written back while learning)
    int skill;
    char file[256];          // data name of the file loaded
};
extern LineLibrary line_library;
// Whether races write the library back ("--learn"); off by default.
extern bool line_learning;

// ---- Race set-up and tear-down ----

bool line_library_in_use();
// Writes the library to the file it was loaded from, replacing it in one step; false on a failure.
bool line_library_write();
void line_library_clear();
// Loads the library of the loaded track for a skill (0 novice, 1 amateur, 2 expert), then analyses and
// plans ("Analyzing lines").
void line_library_load(int skill);
// Forgets the per-race bookkeeping (recordings under way).
void line_library_race_reset();
// The file name of a skill: "lines_novice", "lines_amateur" or "lines_expert".
const char* line_library_file_name(int skill);

// ---- The pieces, for the tools and the tests ----

// Sizes the table for prefix + loop segments, every slot empty (points freed).
void line_library_allocate(int prefix, int loop);
void line_library_free();
// Reads a "ct03" stream into the allocated table (whose slots are reset first); the number of lines
// loaded. A count that differs from the table's segments loads nothing.
int line_library_read(DataFile* f);
// Writes the table in the "ct03" format; false when a write failed.
bool line_library_print(DataFile* f);
// Halves counts that no longer fit (sums over 100000000, counts over 65535), keeping the averages.
void line_normalise(RobotLine* line);
// Empties a slot (frees its points; last_picked is kept).
void line_reset(RobotLine* line);
// Puts a copy of points into a slot as a fresh line with the recording's times and a new id.
void line_set(RobotLine* line, const LinePoint* points, int count, int time1, int time2);
// The segment slot for a running segment number (s >= prefix folds into the loop); -1 when none.
int line_segment_index(int s);
LineSegment* line_segment(int s);
// The line of a segment with that id; null when gone.
RobotLine* line_by_id(int s, int id);

// Pruning and planning (Analyzing lines): prefix segments with more than 43 lines lose the most
// crossed ones; then every plan type is planned.
void line_library_analyse();
void line_library_plan();
// The eviction victim of a segment (-1 when nothing may go) and a line's estimate.
int line_eviction_victim(const LineSegment& seg);
int line_estimate(const RobotLine& line);
// Cost of a line for a plan type (0..3).
int line_cost(const RobotLine& line, int type);
// Whether line j (of the next segment) can follow line i.
bool lines_connect(const RobotLine& i, const RobotLine& j);
// Centre of the circle through three points in (x, z); for collinear points (cross product at most
// 10^-6) a point on the perpendicular bisector of the first two at 10^6 times their distance.
struct LineCentre {
    double x, z;
};
LineCentre line_circumcentre(const LinePoint& a, const LinePoint& b, const LinePoint& c);
// Whether two lines cross in the horizontal plane.
bool lines_cross(const RobotLine& a, const RobotLine& b);
// The window cost over n segments from running segment s0 for a plan type: for each line i of s0 the
// cheapest chain cost to each line k of segment s0 + n (NO_CHAIN_COST when none). pred may be null;
// otherwise it receives n * 45 * 45 predecessor bytes (45: none) for segments s0+1 .. s0+n.
void line_window_cost(int s0, int n, int type, int cost[LINES_PER_SEGMENT][LINES_PER_SEGMENT], uint8_t* pred);

// ---- Riders ----

// After a rider's own step and gate progress (progress_before: his gate progress before it): records
// and learns for a human rider, credits and charges a robot. now is the world tick.
void line_library_rider_step(Bike* bike, int progress_before, bool human, int now, int drop_step);
// The running segment number of a gate progress.
int line_segment_of_progress(int progress);
// Whether sequence position g is a segment gate.
bool line_is_segment_gate(int g);
// Learning one candidate (exposed for the tests): returns 1 accepted, 0 too slow, -1 duplicate.
int line_learn(int s, const LinePoint* points, int count, int time1, int time2);
