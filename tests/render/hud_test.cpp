// What the head-up display shows, without a display: race length, needle and gear, the pit board's
// gap and lap lines, the lapping ticker, the results board, the map's sizes, screenshot numbers and
// the text entry's keys.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/growlist.h"
#include "content/track_objects.h"
#include "physics/bike.h"
#include "platform/input.h"
#include "race/gates.h"
#include "race/race_clock.h"
#include "race/riders.h"
#include "render/hud.h"
#include "render/screenshot.h"
#include "render/text_entry.h"

TEST(Hud, RaceLengthTexts)
{
    struct Case {
        int minutes_steps, laps;
        const char* text;
    };
    const Case cases[] = {
        {0, 5, "5 laps"},
        {int(600 / SIM_STEP), 2, "10 minutes + 2 laps"},
        {int(90 / SIM_STEP), 0, "2 minutes"},   // 1.5 rounds up
        {int(89 / SIM_STEP), 0, "1 minutes"},
    };
    for (const Case& c : cases) {
        race_state_reset();
        race.race_minutes_steps = c.minutes_steps;
        race.race_laps = c.laps;
        char text[64];
        race_length_text(text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
    race_state_reset();
}

TEST(Hud, NeedleAndGearSheet)
{
    EXPECT_FLOAT_EQ(tach_needle_degrees(0), -135);      // lower left
    EXPECT_FLOAT_EQ(tach_needle_degrees(8000), 0);      // straight up
    EXPECT_FLOAT_EQ(tach_needle_degrees(16000), 135);   // lower right
    int column, row;
    gear_cell(0, &column, &row);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(row, 0);
    gear_cell(4, &column, &row);
    EXPECT_EQ(column, 1);
    EXPECT_EQ(row, 1);
    gear_cell(10, &column, &row);
    EXPECT_EQ(column, 1);
    EXPECT_EQ(row, 0);
}

TEST(Hud, MapMarkersKeepTheirSizeOnScreen)
{
    TrackMapLayout one = track_map_layout(1, 1), two = track_map_layout(2, 1);
    EXPECT_NEAR(one.side, 0.46680503f, 1e-6);
    EXPECT_NEAR(two.side, 2 * one.side, 1e-6);
    EXPECT_NEAR(two.rider_half, one.rider_half, 1e-7);
    EXPECT_NEAR(two.order_half, one.order_half, 1e-7);
    EXPECT_NEAR(two.arrow, one.arrow, 1e-7);
    EXPECT_NEAR(two.outline, one.outline, 1e-7);
    EXPECT_NEAR(one.rider_half, 0.015625f * one.side, 1e-7);
    // Out-of-range scales are held to 0.125 .. 8.
    EXPECT_NEAR(track_map_layout(20, 1).side, 8 * one.side, 1e-5);
    EXPECT_NEAR(track_map_layout(0, 1).side, 0.125f * one.side, 1e-6);
}

namespace {

// Riders with hand-made gate times on a track whose first lap has 3 positions and every lap 3 more
// (lap 1 ends at position 2, lap 2 at 5, lap 3 at 8).
struct HudRace : ::testing::Test {
    std::vector<std::unique_ptr<Bike>> bikes;
    TimingData saved_timing;

    void SetUp() override
    {
        saved_timing = track_objects.timing;
        track_objects.timing = TimingData{};
        track_objects.timing.valid = true;
        track_objects.timing.first_lap_count = 3;
        track_objects.timing.normal_lap_count = 3;
        race_state_reset();
        race.laps_to_finish = 5;
        race.race_laps = 5;
        race.gate_drop_step = 0;
        for (Rider& r : rider_table) r = Rider{};
    }
    void TearDown() override
    {
        for (Rider& r : rider_table) r = Rider{};
        for (auto& b : bikes) growlist_free(&b->gate_times);
        race_order_clear();
        race_state_reset();
        track_objects.timing = saved_timing;
    }
    // A rider with number and the race steps at which he passed positions 0, 1, ... (-1: jumped).
    Bike* rider(int slot, const char* number, const std::vector<int>& times)
    {
        bikes.push_back(std::make_unique<Bike>());
        Bike* b = bikes.back().get();
        snprintf(b->number, sizeof b->number, "%s", number);
        for (int t : times) growlist_push(&b->gate_times, t);
        b->gate_progress = int(times.size());
        rider_table[slot].bike = b;
        rider_table[slot].kind = RIDER_ROBOT;
        return b;
    }
};

}  // namespace

TEST_F(HudRace, PitBoardGapsLeadAndLapLines)
{
    rider(0, "7", {128, 256, 384, 512});
    rider(1, "12", {140, 270, 400});
    race.race_step = 600;
    race_order_update();
    PitBoardText leader, second;
    pit_board_text(0, &leader);
    pit_board_text(1, &second);
    EXPECT_STREQ(leader.number, "7");
    EXPECT_STREQ(leader.place, "L2 P1");
    EXPECT_STREQ(second.place, "L2 P2");
    // At position 2, the last both passed: 16 steps apart.
    EXPECT_STREQ(leader.gap, "+0.1 ");
    EXPECT_STREQ(second.gap, "-0.1 ");
    // One lap completed: the last lap (from the drop) shows, no best before lap 2 is complete.
    EXPECT_STREQ(leader.last, "Last - 0:03.0 ");
    EXPECT_STREQ(leader.best, "");
}

TEST_F(HudRace, NoLastLineBeforeTheSecondLapAndBestFromLapTwo)
{
    Bike* b = rider(0, "3", {128, 256});
    race_order_update();
    PitBoardText p;
    pit_board_text(0, &p);
    EXPECT_STREQ(p.place, "L1 P1");
    EXPECT_STREQ(p.last, "");
    EXPECT_STREQ(p.gap, "+0.0 ");   // alone in the race

    // Laps 1 and 2 complete (positions 2 and 5): lap 2 took 1000 steps = 7.8125 s.
    growlist_push(&b->gate_times, 384);
    growlist_push(&b->gate_times, 600);
    growlist_push(&b->gate_times, 900);
    growlist_push(&b->gate_times, 1384);
    b->gate_progress = 6;
    race_order_update();
    pit_board_text(0, &p);
    EXPECT_STREQ(p.place, "L3 P1");
    EXPECT_STREQ(p.last, "Last - 0:07.8 ");
    EXPECT_STREQ(p.best, "Best - 0:07.8");
}

TEST_F(HudRace, GapIsZeroWhenATimeIsMissing)
{
    rider(0, "1", {128, 256, -1});
    rider(1, "2", {130, 260, 390});
    race_order_update();
    EXPECT_DOUBLE_EQ(gate_gap_seconds(rider_table[0].bike, rider_table[1].bike), 0.0);
    PitBoardText p;
    pit_board_text(1, &p);
    EXPECT_STREQ(p.gap, "+0.0 ");
}

TEST_F(HudRace, TickerShowsRidersAboutToLapTheWatchedRider)
{
    // The watched rider passed position 3 at step 1000; rider 9 passed the same gate a lap later
    // (position 6) at 1128: one second behind.
    rider(0, "5", {100, 300, 600, 1000});
    rider(1, "9", {50, 150, 250, 500, 800, 900, 1128});
    race.race_step = 1200;
    race_order_update();
    char ticker[1024];
    lapping_ticker_text(0, ticker, sizeof ticker);
    EXPECT_STREQ(ticker, " 9 (1.0) ");
    // The leader has nobody ahead of him.
    lapping_ticker_text(1, ticker, sizeof ticker);
    EXPECT_STREQ(ticker, "");
    // More than 3 s behind at that gate, or the watched rider passed it more than 15 s ago: nothing.
    rider_table[1].bike->gate_times[6] = 1000 + 4 * 128;
    lapping_ticker_text(0, ticker, sizeof ticker);
    EXPECT_STREQ(ticker, "");
    rider_table[1].bike->gate_times[6] = 1128;
    race.race_step = 1000 + 16 * 128;
    lapping_ticker_text(0, ticker, sizeof ticker);
    EXPECT_STREQ(ticker, "");
}

TEST_F(HudRace, ResultsBoardOnceTheLeaderHasFinished)
{
    Bike* a = rider(0, "7", {128, 256, 384, 512, 640, 768});
    Bike* b = rider(1, "23", {130, 260, 400, 530, 660});
    race_order_update();
    ResultsLine lines[4];
    EXPECT_EQ(results_board_lines(lines, 4), 0);
    a->finished = 1;
    EXPECT_EQ(results_board_lines(lines, 4), 1);   // only finished riders until the results are final
    b->finished = 1;
    ASSERT_EQ(results_board_lines(lines, 4), 2);
    EXPECT_STREQ(lines[0].position, "1");
    EXPECT_STREQ(lines[0].number, "  7");
    EXPECT_STREQ(lines[0].laps, "L2");
    EXPECT_STREQ(lines[0].gap, "  0.000");
    EXPECT_STREQ(lines[0].best, "0:03.000");
    EXPECT_STREQ(lines[0].best_lap, "(2)");
    EXPECT_STREQ(lines[1].number, " 23");
    // 20 steps behind at position 4.
    EXPECT_STREQ(lines[1].gap, "  0.156");
}

TEST(Screenshot, NumbersFollowTheLargestPresent)
{
    struct Case {
        std::vector<const char*> names;
        int first;
    };
    const std::vector<Case> cases = {
        {{}, 1},
        {{"screenshot007.png", "screenshot002.png", "config"}, 8},
        {{"@screenshot3.png"}, 4},
        {{"screenshots.txt", "demos/screenshot010.png", "xscreenshot5.png"}, 1},
        {{"screenshot999.png"}, 1000},
        {{"screenshot99999999999999999999.png", "screenshot004.png"}, 5},
    };
    for (const Case& c : cases) {
        std::vector<const char*> list = c.names;
        list.push_back(nullptr);
        EXPECT_EQ(screenshot_first_number(list.data()), c.first) << (c.names.empty() ? "" : c.names[0]);
    }
    EXPECT_EQ(screenshot_first_number(nullptr), 1);
}

TEST(TextEntry, EditingKeys)
{
    const int32_t left = padl_key_code("left"), right = padl_key_code("right");
    ASSERT_GT(left, 255);
    struct Case {
        const char* name;
        const char* start;
        int cursor, max_length;
        bool insert;
        std::vector<int32_t> keys;
        const char* text;
        int cursor_after;
    };
    const std::vector<Case> cases = {
        {"typing appends", "", 0, 10, true, {'a', 'b', ' ', '!'}, "ab !", 4},
        {"insert in the middle", "abcd", 2, 10, true, {'X'}, "abXcd", 3},
        {"overwrite in the middle", "abcd", 2, 10, false, {'X', 'Y', 'Z'}, "abXYZ", 5},
        {"insert at the maximum loses the last", "abcd", 1, 4, true, {'X'}, "aXbc", 2},
        {"no typing at the maximum", "abcd", 4, 4, true, {'X'}, "abcd", 4},
        {"backspace", "abcd", 2, 10, true, {8}, "acd", 1},
        {"backspace at the start", "abcd", 0, 10, true, {8}, "abcd", 0},
        {"delete", "abcd", 1, 10, true, {127}, "acd", 1},
        {"delete at the end", "abcd", 4, 10, true, {127}, "abcd", 4},
        {"cursor keys stay inside", "ab", 1, 10, true, {left, left, left, right, right, right, right}, "ab", 2},
        {"codes above 255 and control codes are ignored", "ab", 2, 10, true, {0x1010, 13, 27, 200}, "ab", 2},
    };
    for (const Case& c : cases) {
        TextEntry e;
        e.max_length = c.max_length;
        e.insert = c.insert;
        text_entry_set(&e, c.start);
        e.cursor = c.cursor;
        for (int32_t k : c.keys) text_entry_key(&e, k);
        EXPECT_STREQ(e.text, c.text) << c.name;
        EXPECT_EQ(e.cursor, c.cursor_after) << c.name;
    }
    TextEntry cut;
    cut.max_length = 3;
    text_entry_set(&cut, "abcdef");
    EXPECT_STREQ(cut.text, "abc");
    EXPECT_EQ(cut.cursor, 3);
}
