// The rider table: one entry per rider number 0..159 with the rider's bike (none: the slot takes no
// part), how it is controlled, its identity and what the tick needs of the network.
#pragma once

#include "common/sim.h"

struct Bike;

enum RiderKind : int {
    RIDER_HUMAN = 0,      // controlled from the local input
    RIDER_REPLAYED = 1,   // posed from its state history: demo playback, ghosts, remote players
    RIDER_ROBOT = 2,      // controlled by the robot driver
};

constexpr int RIDER_TEXT_SIZE = 64;
constexpr int RIDER_NUMBER_SIZE = 8;

// Who rides: model and gear (null or empty texture: the model's default), number and name.
struct RiderIdentity {
    char bike[RIDER_TEXT_SIZE];
    char rider_texture[RIDER_TEXT_SIZE];
    char head_texture[RIDER_TEXT_SIZE];
    char bike_texture[RIDER_TEXT_SIZE];
    char wheel_texture[RIDER_TEXT_SIZE];
    char number[RIDER_NUMBER_SIZE];
    char name[RIDER_TEXT_SIZE];
};

struct Rider {
    Bike* bike;
    int kind;                      // RiderKind
    int last_update_step;          // replayed network riders: race step of the newest state received
    int roster_number;             // robots: the roster's race number, else 0
    const char* personality;       // robots: the personality they were given, else null
    RiderIdentity identity;
    char label[RIDER_TEXT_SIZE];   // shown over the rider: "Zodaroder" for robots, the plate for the player
};

extern Rider rider_table[MAX_RIDERS];
// The rider the views follow and the setup applies to.
extern int watched_rider;

// Every slot empty: no bike, kind replayed, no identity. Bikes still present are destroyed.
void riders_clear();
// Releases the rider's sound voice and destroys its bike; the slot becomes an empty replayed slot.
void rider_remove(int slot);
// rider_remove for every slot, between "Deallocating bikes" and "Finished deallocating bikes" log lines.
void riders_remove_all();
// Riders with a bike.
int riders_count();
// The three-line description: "model|rider|bike|wheel|head" textures, the number, the name.
void rider_description(const RiderIdentity& id, char* out, int size);
