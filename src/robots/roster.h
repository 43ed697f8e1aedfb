// The robot roster: the 80 robot riders a race draws from, with race number, personality, bike model
// and gear textures (null: the model's default). Race set-up shuffles the order and hands out entries
// to the robot slots in turn.
#pragma once

#include <cstdint>

constexpr int ROSTER_SIZE = 80;
constexpr const char* ROBOT_NAME = "Zodaroder";   // the name every robot shows

struct RosterEntry {
    int number;
    const char* personality;      // "ash", "birch" or "cedar"
    const char* bike;             // model name before the bike name aliases
    const char* rider_texture;
    const char* head_texture;
    const char* bike_texture;
    const char* wheel_texture;
};

// The entries in race-number order (20..99).
extern const RosterEntry robot_roster[ROSTER_SIZE];

// The working order: indices into robot_roster.
struct RosterOrder {
    int index[ROSTER_SIZE];
};
extern RosterOrder roster_order;

// Table order, then a Fisher-Yates pass from the last entry down to the second: entry i swaps with
// entry (r >> 16) mod i, r drawn from random. The same generator state gives the same order.
template <typename Random>
void roster_shuffle(Random& random)
{
    for (int i = 0; i < ROSTER_SIZE; i++) roster_order.index[i] = i;
    for (int i = ROSTER_SIZE - 1; i >= 1; i--) {
        uint32_t r = static_cast<uint32_t>(random());
        int j = static_cast<int>((r >> 16) % static_cast<uint32_t>(i));
        int t = roster_order.index[i];
        roster_order.index[i] = roster_order.index[j];
        roster_order.index[j] = t;
    }
}

// The entry at a position of the working order.
inline const RosterEntry& roster_at(int position) { return robot_roster[roster_order.index[position]]; }
// Swaps two positions of the working order.
void roster_swap(int a, int b);
// Brings the entry wanted into position: for a model filter ("125" or "250") the first entry found
// searching from the end of the order back to position whose bike contains it; for a race number
// the entry with that number. Nothing moves when none qualifies.
void roster_pick_model(int position, const char* part);
void roster_pick_number(int position, int number);
