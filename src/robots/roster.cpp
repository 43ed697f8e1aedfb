/*
 * Holds the fixed table of the 80 robot riders and the working order that race set-up reads
 * through roster_at. The table itself never changes; only the indices in roster_order move. The
 * order starts as the identity, roster_shuffle in the header reorders it, and roster_pick_model
 * and roster_pick_number bring a wanted entry into a slot. Every change goes through roster_swap,
 * so the order stays a permutation in which each table entry appears exactly once. A slot filled
 * before a later pick can still lose its entry to roster_pick_number, but not to
 * roster_pick_model.
 */
#include "robots/roster.h"

#include <cstring>

// Filled at static initialisation, so before any shuffle roster_at(i) is robot_roster[i], the
// rider numbered 20 + i. For example, roster_at(0) is number 20 and roster_at(79) is number 99.
RosterOrder roster_order = [] {
    RosterOrder o{};
    for (int i = 0; i < ROSTER_SIZE; i++) o.index[i] = i;
    return o;
}();

// Numbers 20-79 wear the body/head grid (1-3: "-altN" texture, none: default) and the model's own
// paint, except 23, 27, 31 and 35 (first alternative paint and wheels). Numbers 80-99 wear complete
// set 1 on the first, third and fifth of each five with the same model, set 2 on the other two.
const RosterEntry robot_roster[ROSTER_SIZE] = {
    {20, "birch", "kx125", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {21, "birch", "kx125", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {22, "birch", "kx125", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {23, "birch", "kx125", "@rider_body-alt1.png", nullptr, "@kx125-alt1.png", "@wheels-alt1.png"},
    {24, "birch", "kx125", "@rider_body-alt1.png", nullptr, nullptr, nullptr},
    {25, "birch", "yz125", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {26, "birch", "yz125", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {27, "birch", "yz125", "@rider_body-alt1.png", "@rider_head-alt2.png", "@yz125-alt1.png", "@wheels-alt1.png"},
    {28, "birch", "yz125", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {29, "birch", "yz125", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {30, "birch", "cr125", "@rider_body-alt3.png", nullptr, nullptr, nullptr},
    {31, "birch", "cr125", "@rider_body-alt1.png", "@rider_head-alt1.png", "@cr125-alt1.png", "@wheels-alt1.png"},
    {32, "birch", "cr125", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {33, "birch", "cr125", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {34, "birch", "cr125", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {35, "birch", "rm125", "@rider_body-alt1.png", nullptr, "@rm125-alt1.png", "@wheels-alt1.png"},
    {36, "birch", "rm125", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {37, "birch", "rm125", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {38, "birch", "rm125", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {39, "birch", "rm125", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {40, "ash", "crf250", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {41, "ash", "crf250", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {42, "ash", "crf250", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {43, "ash", "crf250", nullptr, nullptr, nullptr, nullptr},
    {44, "ash", "crf250", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {45, "ash", "kx250f", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {46, "ash", "kx250f", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {47, "ash", "kx250f", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {48, "ash", "kx250f", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {49, "ash", "kx250f", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {50, "ash", "rmz250", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {51, "ash", "rmz250", nullptr, nullptr, nullptr, nullptr},
    {52, "ash", "rmz250", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {53, "ash", "rmz250", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {54, "ash", "yz250f", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {55, "ash", "yz250f", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {56, "ash", "yz250f", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {57, "ash", "yz250f", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {58, "ash", "yz250f", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {59, "ash", "yz250f_se(2006)", nullptr, nullptr, nullptr, nullptr},
    {60, "birch", "crf250", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {61, "birch", "crf250", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {62, "birch", "crf250", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {63, "birch", "crf250", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {64, "birch", "crf250", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {65, "birch", "kx250f", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {66, "birch", "kx250f", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {67, "birch", "kx250f", nullptr, nullptr, nullptr, nullptr},
    {68, "birch", "kx250f", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {69, "birch", "kx250f", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {70, "birch", "rmz250", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {71, "birch", "rmz250", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {72, "birch", "rmz250", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {73, "birch", "rmz250", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {74, "birch", "rmz250", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {75, "birch", "yz250f", nullptr, nullptr, nullptr, nullptr},
    {76, "birch", "yz250f", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {77, "birch", "yz250f", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {78, "birch", "yz250f", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {79, "birch", "yz250f_se(2006)", nullptr, nullptr, nullptr, nullptr},
    {80, "cedar", "crf250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@crf250-alt1.png", "@wheels-alt1.png"},
    {81, "cedar", "crf250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@crf250-alt2.png", "@wheels-alt2.png"},
    {82, "cedar", "crf250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@crf250-alt1.png", "@wheels-alt1.png"},
    {83, "cedar", "crf250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@crf250-alt2.png", "@wheels-alt2.png"},
    {84, "cedar", "crf250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@crf250-alt1.png", "@wheels-alt1.png"},
    {85, "cedar", "kx250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@kx250f-alt1.png", "@wheels-alt1.png"},
    {86, "cedar", "kx250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@kx250f-alt2.png", "@wheels-alt2.png"},
    {87, "cedar", "kx250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@kx250f-alt1.png", "@wheels-alt1.png"},
    {88, "cedar", "kx250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@kx250f-alt2.png", "@wheels-alt2.png"},
    {89, "cedar", "kx250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@kx250f-alt1.png", "@wheels-alt1.png"},
    {90, "cedar", "yz250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@yz250f-alt1.png", "@wheels-alt1.png"},
    {91, "cedar", "yz250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@yz250f-alt2.png", "@wheels-alt2.png"},
    {92, "cedar", "yz250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@yz250f-alt1.png", "@wheels-alt1.png"},
    {93, "cedar", "yz250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@yz250f-alt2.png", "@wheels-alt2.png"},
    {94, "cedar", "yz250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@yz250f-alt1.png", "@wheels-alt1.png"},
    {95, "cedar", "rmz250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@rmz250-alt1.png", "@wheels-alt1.png"},
    {96, "cedar", "rmz250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@rmz250-alt2.png", "@wheels-alt2.png"},
    {97, "cedar", "rmz250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@rmz250-alt1.png", "@wheels-alt1.png"},
    {98, "cedar", "rmz250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@rmz250-alt2.png", "@wheels-alt2.png"},
    {99, "cedar", "rmz250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@rmz250-alt1.png", "@wheels-alt1.png"},
};

// Exchanging two indices keeps the order a permutation; a equal to b changes nothing. Positions
// are not range-checked, so callers must keep a and b in 0..ROSTER_SIZE-1.
void roster_swap(int a, int b)
{
    int t = roster_order.index[a];
    roster_order.index[a] = roster_order.index[b];
    roster_order.index[b] = t;
}

// Only positions from the end down to position are searched, so slots before position keep their
// entries. The search runs backwards, so a later match is taken even when the entry already at
// position would match; in that case position's entry moves to where the match was.
void roster_pick_model(int position, const char* part)
{
    for (int j = ROSTER_SIZE - 1; j >= position; j--) {
        // The test is a substring match, so "250" accepts crf250, kx250f, rmz250 and
        // yz250f_se(2006) alike. For example, with the unshuffled order, position 0 and part
        // "250", j = 79 (number 99, rmz250) matches first: position 0 becomes number 99 and
        // position 79 becomes number 20.
        if (strstr(roster_at(j).bike, part)) {
            roster_swap(j, position);
            return;
        }
    }
}

// Unlike roster_pick_model, the whole order is searched, including slots before position, so an
// entry already handed to an earlier slot can be pulled out. That earlier slot then takes the
// entry that was at position.
void roster_pick_number(int position, int number)
{
    for (int j = 0; j < ROSTER_SIZE; j++) {
        // Race numbers are unique in the table, so at most one entry matches; a number outside
        // 20..99 moves nothing. For example, unshuffled, roster_pick_number(5, 20) swaps positions
        // 0 and 5: position 5 gets number 20 and position 0 gets number 25.
        if (roster_at(j).number == number) {
            roster_swap(j, position);
            return;
        }
    }
}
