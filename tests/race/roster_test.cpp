// The robot roster as data, its shuffle and the picks of the 2-stroke, 4-stroke and numbered codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "common/random.h"
#include "physics/bike.h"
#include "race/race_setup.h"
#include "robots/roster.h"

namespace {

// Entries are stored in race-number order starting at 20, so number n sits at index n - 20. The
// loop in the first test checks this layout: for example, number 57 is index 37.
const RosterEntry& by_number(int n) { return robot_roster[n - 20]; }

// Turns a null texture name into "-" so EXPECT_EQ can compare and print optional names. A null and
// a literal "-" would therefore compare equal.
std::string text(const char* s) { return s ? s : "-"; }

TEST(Roster, NumbersPersonalitiesAndModelsFollowTheTable)
{
    struct Range {
        int first, last;
        const char* personality;
        std::map<std::string, int> models;
    };
    // Each block of twenty numbers shares one personality. The map counts entries per bike name,
    // so each block's counts sum to 20, for example 5+5+4+5+1 for 40-59.
    const Range ranges[] = {
        {20, 39, "birch", {{"kx125", 5}, {"yz125", 5}, {"cr125", 5}, {"rm125", 5}}},
        {40, 59, "ash", {{"crf250", 5}, {"kx250f", 5}, {"rmz250", 4}, {"yz250f", 5}, {"yz250f_se(2006)", 1}}},
        {60, 79, "birch", {{"crf250", 5}, {"kx250f", 5}, {"rmz250", 5}, {"yz250f", 4}, {"yz250f_se(2006)", 1}}},
        {80, 99, "cedar", {{"crf250", 5}, {"kx250f", 5}, {"yz250f", 5}, {"rmz250", 5}}},
    };
    for (int i = 0; i < ROSTER_SIZE; i++) EXPECT_EQ(robot_roster[i].number, 20 + i);
    for (const Range& r : ranges) {
        std::map<std::string, int> seen;
        for (int n = r.first; n <= r.last; n++) {
            EXPECT_STREQ(by_number(n).personality, r.personality) << n;
            seen[by_number(n).bike]++;
        }
        // Comparing whole maps catches both a wrong count and a model that does not belong in the
        // block.
        EXPECT_EQ(seen, r.models) << r.first;
    }
    // Models come in runs in the listed order.
    EXPECT_STREQ(by_number(25).bike, "yz125");
    // Runs follow the listed order, so 40-44 are crf250, 45-49 kx250f, 50-53 the four rmz250,
    // 54-58 yz250f and 59 the single yz250f_se(2006).
    EXPECT_STREQ(by_number(53).bike, "rmz250");
    EXPECT_STREQ(by_number(54).bike, "yz250f");
    EXPECT_STREQ(by_number(59).bike, "yz250f_se(2006)");
    // In 80-99 the order is crf250, kx250f, yz250f, rmz250, so 90-94 are yz250f and 95-99 rmz250.
    EXPECT_STREQ(by_number(90).bike, "yz250f");
    EXPECT_STREQ(by_number(99).bike, "rmz250");
    // Every model builds exactly (through the name aliases), without the fallback.
    for (const RosterEntry& e : robot_roster) EXPECT_GE(bike_table_index(bike_name_alias(e.bike)), 0) << e.bike;
}

TEST(Roster, GearTextures)
{
    struct Case {
        int number;
        const char *body, *head, *paint, *wheels;
    };
    // A null field means the entry sets no texture for that slot. The cases include block edges
    // such as 39, 79 and 80, and one entry from each run of the 125 block.
    const Case cases[] = {
        {20, "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
        {23, "@rider_body-alt1.png", nullptr, "@kx125-alt1.png", "@wheels-alt1.png"},
        {27, "@rider_body-alt1.png", "@rider_head-alt2.png", "@yz125-alt1.png", "@wheels-alt1.png"},
        {31, "@rider_body-alt1.png", "@rider_head-alt1.png", "@cr125-alt1.png", "@wheels-alt1.png"},
        {35, "@rider_body-alt1.png", nullptr, "@rm125-alt1.png", "@wheels-alt1.png"},
        {39, nullptr, "@rider_head-alt1.png", nullptr, nullptr},
        {43, nullptr, nullptr, nullptr, nullptr},
        {50, "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
        {63, nullptr, "@rider_head-alt1.png", nullptr, nullptr},
        {79, nullptr, nullptr, nullptr, nullptr},
        {80, "@rider_body-alt1.png", "@rider_head-alt1.png", "@crf250-alt1.png", "@wheels-alt1.png"},
        {86, "@rider_body-alt2.png", "@rider_head-alt2.png", "@kx250f-alt2.png", "@wheels-alt2.png"},
        {94, "@rider_body-alt1.png", "@rider_head-alt1.png", "@yz250f-alt1.png", "@wheels-alt1.png"},
        {98, "@rider_body-alt2.png", "@rider_head-alt2.png", "@rmz250-alt2.png", "@wheels-alt2.png"},
    };
    for (const Case& c : cases) {
        const RosterEntry& e = by_number(c.number);
        EXPECT_EQ(text(e.rider_texture), text(c.body)) << c.number;
        EXPECT_EQ(text(e.head_texture), text(c.head)) << c.number;
        EXPECT_EQ(text(e.bike_texture), text(c.paint)) << c.number;
        EXPECT_EQ(text(e.wheel_texture), text(c.wheels)) << c.number;
    }
    // Only 23, 27, 31 and 35 of 20-79 change paint or wheels.
    int painted = 0;
    // Each bool adds 0 or 1, so an entry that changes both paint and wheels still counts once.
    for (int n = 20; n <= 79; n++) painted += by_number(n).bike_texture != nullptr || by_number(n).wheel_texture != nullptr;
    EXPECT_EQ(painted, 4);
}

TEST(Roster, ShuffleIsRepeatableAndMovesEveryEntry)
{
    // a and b share a seed and must give the same order; c's different seed is expected to give
    // another.
    Mt19937 a(1234), b(1234), c(99);
    roster_shuffle(a);
    // roster_shuffle writes the global roster_order, so the first result is copied before the next
    // shuffle overwrites it.
    RosterOrder first = roster_order;
    roster_shuffle(b);
    EXPECT_TRUE(std::equal(first.index, first.index + ROSTER_SIZE, roster_order.index));
    roster_shuffle(c);
    EXPECT_FALSE(std::equal(first.index, first.index + ROSTER_SIZE, roster_order.index));
    // Every swap partner lies below the entry (r >> 16 mod i), which leaves no entry in its place.
    for (uint32_t seed : {0u, 1u, 38400u, 123456789u}) {
        Mt19937 r(seed);
        roster_shuffle(r);
        int sorted[ROSTER_SIZE];
        // Sorting a copy and finding sorted[i] == i shows that every index appears exactly once,
        // so the shuffle is a permutation.
        std::copy(roster_order.index, roster_order.index + ROSTER_SIZE, sorted);
        std::sort(sorted, sorted + ROSTER_SIZE);
        for (int i = 0; i < ROSTER_SIZE; i++) {
            EXPECT_EQ(sorted[i], i);
            EXPECT_NE(roster_order.index[i], i) << "seed " << seed;
        }
    }
}

TEST(Roster, PicksSwapTheWantedEntryIn)
{
    // A fixed seed keeps the shuffled order, and so the entries the picks move, the same on every
    // run.
    Mt19937 r(7);
    roster_shuffle(r);
    roster_pick_model(10, "125");
    EXPECT_TRUE(strstr(roster_at(10).bike, "125"));
    // The last qualifying entry of the order is the one taken.
    int last = -1;
    // The scan goes from the end down to position 12 and stops at its first hit, which is the last
    // "250" entry behind position 11.
    for (int j = ROSTER_SIZE - 1; j > 11 && last < 0; j--)
        if (strstr(roster_at(j).bike, "250")) last = roster_order.index[j];
    roster_pick_model(11, "250");
    EXPECT_EQ(roster_order.index[11], last);
    // The entry with race number 57 must end up at position 12 whatever the shuffle put there.
    roster_pick_number(12, 57);
    EXPECT_EQ(roster_at(12).number, 57);

    // With no 125 left at or after the position, nothing moves.
    for (int i = 0; i < ROSTER_SIZE; i++) roster_order.index[i] = i;   // 125s are entries 0-19
    // With the identity order, every 125 lies before position 20, so the pick finds none and index
    // 20 stays.
    roster_pick_model(20, "125");
    EXPECT_EQ(roster_order.index[20], 20);
    // Race numbers start at 20, so 5 matches no entry and the position is left unchanged.
    roster_pick_number(21, 5);   // no such race number
    EXPECT_EQ(roster_order.index[21], 21);
}

}  // namespace
