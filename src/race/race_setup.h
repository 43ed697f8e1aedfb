// Race set-up and reset: clears the previous race, loads the track when it changed, builds a bike for
// every occupied gate slot, stands the bikes behind the starting gate, draws the drop time and hands
// over to the world tick. Also the time-trial restart and the tear-down at shutdown.
#pragma once

#include "common/sim.h"

struct SetupValues;
struct RiderIdentity;

// Slot codes of a lineup: the gate settings' choices, then codes set-up alone gives.
enum SlotType { SLOT_EMPTY = 0, SLOT_HUMAN = 1, SLOT_ROBOT = 2, SLOT_ROBOT_2STROKE = 3, SLOT_ROBOT_4STROKE = 4 };
constexpr int SLOT_NETWORK = 5;            // a remote player with the identity the server sent
constexpr int SLOT_ROSTER_NUMBER = 1000;   // 1000 + n: the roster robot with race number n

// Robot skill: which line library the robots ride.
enum Skill { SKILL_NOVICE = 0, SKILL_AMATEUR = 1, SKILL_EXPERT = 2 };

// The process-wide lineup the menus and the entry point fill (160 slot codes).
extern int lineup[MAX_RIDERS];

// What set-up takes from the player's settings and the command line; start-up fills it in.
struct RaceDefaults {
    const char* track = nullptr;     // the menus' track when a start names none
    const char* bike = "yz250f(2017)";   // the player's bike model
    bool practice = false;           // "--practice": robots ride as testers
    int erode = 0;                   // "--erode": erosion amount x 1024 of offline races
    bool reload_track = false;       // the console's "forcereload": the next set-up loads the track anew
};
extern RaceDefaults race_defaults;

struct RaceStart {
    const char* track = nullptr;     // data name without "@"; null: race_defaults.track
    const int* lineup = nullptr;     // MAX_RIDERS slot codes; null: the process-wide lineup
    bool time_trial = false;         // the player alone against the clock (no lineup)
    bool playback = false;           // replay the demo the caller opened
    bool record = false;             // record a new demo
    double minutes = 0;              // time limit; 0 for a race on laps only
    int laps = 0;                    // laps, or the extra laps of a timed race
    int skill = 0;                   // robot skill: the line library to load
    int drop_step = -1;              // the gate drop step; negative: drawn (13 to 15 s)
    bool reload = false;             // load the track even when it is the one loaded
    const SetupValues* setup = nullptr;   // applied to the player's bike; null: the bike's own defaults
};

// Sets up the race; 1 on success, 0 when the track cannot be loaded (no race then).
int race_setup(const RaceStart* start);
// The entry point's name for race_setup.
inline int race_start(const RaceStart* start) { return race_setup(start); }

// Time trial: everybody but rider 0 leaves, and rider 0 is put three gates before the first lap's
// last gate for a flying start.
void time_trial_restart();

// Makes slot another local player (tools and tests driving several bikes): the slot's rider is
// replaced by one with the player's identity at the slot's start position. 0 when the bike cannot be
// built or no track is loaded.
int race_add_local_rider(int slot);

// The riders of the demo being played, as replayed riders in slots first_slot, first_slot + 1, ...
// (the time trial's ghost); the bikes built.
int race_add_demo_riders(int first_slot);

// Lineup all Empty, every slot without a bike.
void race_tables_reset();
// Tear-down at shutdown: writes and frees the line library, frees every bike and closes the demos.
// The entry point then unloads the track and destroys the physics world.
void race_free_all();

// The bike model name set-up builds for a name (older names of the 250 four-strokes map to their
// 2008 models); other names pass unchanged.
const char* bike_name_alias(const char* name);
// The player's identity: race_defaults.bike with the configured name, number and gear
// (race_hooks.player_identity), else with the model's own gear, "Player" and number 1.
void player_identity(RiderIdentity* out);
// Where slot n stands: behind gate n mod G, in row n div G (10 ft apart); without gates in a line
// across the middle of the ground.
void start_position(int n, float* x, float* z, float* heading);
