// Points series: reading ".series" files and standings, round ranks, the lineups of later events, the
// standings table, safe standings writes, and results recorded from a race on the generated data.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "content/datafile.h"
#include "content/tracklist.h"
#include "race/gates.h"
#include "race/race_fixture.h"
#include "race/results.h"
#include "race/series.h"
#include "robots/roster.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

// An in-memory series: robots numbered 20, 30, 40 ..., the player last; events named "Event 1" ...
// on valley; round points on the events that end a round.
Series make_series(int robots, const std::vector<bool>& ends_round, const std::vector<int>& moto, const std::vector<int>& round)
{
    Series s;
    s.name = "Test Series";
    s.robot_count = robots;
    for (int i = 0; i < robots; i++) s.numbers.push_back(20 + 10 * i);
    for (size_t k = 0; k < ends_round.size(); k++) {
        SeriesEvent e;
        e.name = "Event " + std::to_string(k + 1);
        e.track = "valley";
        e.laps = 3;
        for (size_t p = 0; p < moto.size(); p++) e.moto_points[p] = moto[p];
        for (size_t p = 0; ends_round[k] && p < round.size(); p++) e.round_points[p] = round[p];
        e.results.assign(size_t(robots + 1), robots);
        e.round_rank.assign(size_t(robots + 1), robots);
        s.events.push_back(e);
    }
    return s;
}

// Event k's finishing positions (robots in series order, then the player); it becomes completed.
void set_results(Series* s, int k, std::vector<int> results)
{
    s->events[size_t(k)].results = std::move(results);
    s->completed = std::max(s->completed, k + 1);
}

std::vector<std::string> cells(const StandingsTable& t, size_t row) { return t.rows[row].cells; }

}  // namespace

TEST(SeriesRoundRanks, SummedMotoPointsRankTheRoundAndTiesGoToTheBetterSecondFinisher)
{
    // Riders A=20, B=30, C=40, player. Round 1 is events 1-2, round 2 is event 3 alone.
    Series s = make_series(3, {false, true, true}, {10, 6, 3, 1}, {25, 20, 16, 13});
    set_results(&s, 0, {0, 1, 2, 3});   // A 10, B 6, C 3, player 1
    set_results(&s, 1, {1, 0, 2, 3});   // A 16, B 16 (B won this event), C 6, player 2
    series_round_ranks(&s);
    EXPECT_EQ(s.events[1].round_rank, (std::vector<int>{1, 0, 2, 3}));
    EXPECT_EQ(s.events[2].round_rank, (std::vector<int>{3, 3, 3, 3})) << "not run yet";

    // The next round starts even: only event 3 counts, whatever the sums of round 1 were.
    set_results(&s, 2, {2, 3, 1, 0});
    series_round_ranks(&s);
    EXPECT_EQ(s.events[2].round_rank, (std::vector<int>{2, 3, 1, 0}));

    // Two riders not placed tie on points and position: series order decides.
    set_results(&s, 2, {3, 3, 1, 0});
    series_round_ranks(&s);
    EXPECT_EQ(s.events[2].round_rank, (std::vector<int>{2, 3, 1, 0}));

    // Ranks follow the completed count: after a reset nothing is ranked.
    s.completed = 0;
    series_round_ranks(&s);
    EXPECT_EQ(s.events[1].round_rank, (std::vector<int>{3, 3, 3, 3}));
}

TEST(SeriesLineup, FirstEventInSeriesOrderThenGatesFromTheLastFinisher)
{
    Series s = make_series(3, {true, true}, {3, 2, 1}, {3, 2, 1});
    int codes[MAX_RIDERS];
    series_lineup(s, codes);
    EXPECT_EQ(codes[0], SLOT_ROSTER_NUMBER + 20);
    EXPECT_EQ(codes[1], SLOT_ROSTER_NUMBER + 30);
    EXPECT_EQ(codes[2], SLOT_ROSTER_NUMBER + 40);
    EXPECT_EQ(codes[3], SLOT_HUMAN);
    for (int i = 4; i < MAX_RIDERS; i++) EXPECT_EQ(codes[i], SLOT_EMPTY) << i;

    struct Case {
        std::vector<int> previous;
        int gate6, gate8, gate10, gate12;
    };
    const Case cases[] = {
        // 30 not placed takes gate 6, then the player (3rd), 20 (2nd) and the winner 40 at gate 12.
        {{1, 3, 0, 2}, SLOT_ROSTER_NUMBER + 30, SLOT_HUMAN, SLOT_ROSTER_NUMBER + 20, SLOT_ROSTER_NUMBER + 40},
        // Nobody placed: robots in series order before the player.
        {{3, 3, 3, 3}, SLOT_ROSTER_NUMBER + 20, SLOT_ROSTER_NUMBER + 30, SLOT_ROSTER_NUMBER + 40, SLOT_HUMAN},
        // The player won.
        {{2, 1, 3, 0}, SLOT_ROSTER_NUMBER + 40, SLOT_ROSTER_NUMBER + 20, SLOT_ROSTER_NUMBER + 30, SLOT_HUMAN},
    };
    for (const Case& c : cases) {
        set_results(&s, 0, c.previous);
        series_lineup(s, codes);
        EXPECT_EQ(codes[6], c.gate6);
        EXPECT_EQ(codes[8], c.gate8);
        EXPECT_EQ(codes[10], c.gate10);
        EXPECT_EQ(codes[12], c.gate12);
        int occupied = 0;
        for (int code : codes) occupied += code != SLOT_EMPTY;
        EXPECT_EQ(occupied, 4);
    }
}

TEST(SeriesLineup, LargeFieldsFillTheGateFromTheMiddleAndEveryRiderGetsAGate)
{
    for (int robots : {20, 59}) {
        Series s = make_series(robots, {true, true}, {1}, {1});
        std::vector<int> previous(size_t(robots + 1));
        for (int i = 0; i <= robots; i++) previous[size_t(i)] = i;   // robot i finished i-th, the player last
        set_results(&s, 0, previous);
        int codes[MAX_RIDERS];
        series_lineup(s, codes);
        EXPECT_EQ(codes[10], SLOT_HUMAN) << "the last finisher chooses first";
        EXPECT_EQ(codes[9], SLOT_ROSTER_NUMBER + s.numbers[size_t(robots - 1)]);
        EXPECT_EQ(codes[11], SLOT_ROSTER_NUMBER + s.numbers[size_t(robots - 2)]);
        EXPECT_EQ(codes[0], SLOT_ROSTER_NUMBER + s.numbers[size_t(robots - 19)]);
        EXPECT_EQ(codes[robots], SLOT_ROSTER_NUMBER + 20) << "the winner takes the last gate";
        std::vector<int> seen;
        for (int code : codes)
            if (code != SLOT_EMPTY) seen.push_back(code);
        EXPECT_EQ(int(seen.size()), robots + 1);
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
    }
}

TEST(SeriesStandings, CellsTotalsAndOrder)
{
    // Robots 20 and 30 and the player; rounds of events 1-2 and 3-4. Round points 5, 5, 1.
    Series s = make_series(2, {false, true, false, true}, {3, 2, 1}, {5, 5, 1});
    set_results(&s, 0, {0, 1, 2});
    set_results(&s, 1, {2, 0, 1});   // 20: 3+1, 30: 2+3, player 1+2: ranks 30, 20, player
    set_results(&s, 2, {1, 2, 0});
    series_round_ranks(&s);
    StandingsTable t;
    series_standings(s, 7, &t);
    EXPECT_EQ(t.title, "Next Event: Event 4");
    EXPECT_EQ(t.headers, (std::vector<std::string>{"No.", "Total", "Rd 1", "Rd 2"}));
    ASSERT_EQ(t.rows.size(), 3u);
    // 20 and 30 tie on 5: 30 ranked better in round 1.
    EXPECT_EQ(cells(t, 0), (std::vector<std::string>{"30", "5", "5 (2-1)", "- (3-)"}));
    EXPECT_EQ(cells(t, 1), (std::vector<std::string>{"20", "5", "5 (1-3)", "- (2-)"}));
    EXPECT_EQ(cells(t, 2), (std::vector<std::string>{"7", "1", "1 (3-2)", "- (1-)"}));
    EXPECT_TRUE(t.rows[2].player);
    EXPECT_FALSE(t.rows[0].player || t.rows[1].player);

    // The last event: the player wins round 2 and, level with 30 on 6, ranked better in that round.
    set_results(&s, 3, {1, 2, 0});
    series_round_ranks(&s);
    series_standings(s, 7, &t);
    EXPECT_EQ(t.title, "Test Series Final Standings");
    EXPECT_EQ(cells(t, 0), (std::vector<std::string>{"20", "10", "5 (1-3)", "5 (2-2)"}));
    EXPECT_EQ(cells(t, 1), (std::vector<std::string>{"7", "6", "1 (3-2)", "5 (1-1)"}));
    EXPECT_EQ(cells(t, 2), (std::vector<std::string>{"30", "6", "5 (2-1)", "1 (3-3)"}));

    // The log's table: columns as wide as their widest cell, the player's row marked.
    LogCapture log;
    series_log_standings(s, 7);
    EXPECT_EQ(log.text(),
              "Test Series Final Standings\n"
              "  No.  Total  Rd 1     Rd 2\n"
              "  20   10     5 (1-3)  5 (2-2)\n"
              "* 7    6      1 (3-2)  5 (1-1)\n"
              "  30   6      5 (2-1)  1 (3-3)\n");
}

TEST(SeriesStandings, OneAndThreeEventRoundsAndRoundsNotStarted)
{
    Series s = make_series(1, {true, false, false, true, true}, {2, 1}, {10, 4});
    set_results(&s, 0, {1, 0});
    set_results(&s, 1, {0, 1});
    set_results(&s, 2, {0, 1});
    set_results(&s, 3, {1, 0});   // robot 2+2+1 = 5, player 1+1+2 = 4
    series_round_ranks(&s);
    StandingsTable t;
    series_standings(s, 99, &t);
    EXPECT_EQ(t.headers, (std::vector<std::string>{"No.", "Total", "Rd 1", "Rd 2", "Rd 3"}));
    EXPECT_EQ(cells(t, 0), (std::vector<std::string>{"20", "14", "4 (2)", "10 (1-1-2)", ""}));
    EXPECT_EQ(cells(t, 1), (std::vector<std::string>{"99", "14", "10 (1)", "4 (2-2-1)", ""}));
}

namespace {

// A game data folder with the tracks "valley" and "arena" (height fields only) and a user folder;
// the track list, the series state and the data index are the test's own and restored afterwards.
struct SeriesFiles : ::testing::Test {
    TempDir user, game;
    std::vector<TrackEntry> saved_tracks;
    SeriesState saved_series;

    void SetUp() override
    {
        setenv("XDG_DATA_HOME", user.path.c_str(), 1);
        setenv("LM_HOME", game.path.c_str(), 1);
        write_file(game / "valley/terrain.hf", "");
        write_file(game / "arena/terrain.hf", "");
        std::swap(saved_tracks, track_list);
        std::swap(saved_series, series_state);
    }
    void TearDown() override
    {
        series_free_all();
        std::swap(saved_series, series_state);
        track_list_free();
        std::swap(saved_tracks, track_list);
        data_shutdown();
        unsetenv("LM_HOME");
        unsetenv("XDG_DATA_HOME");
    }
    // A fresh data index (files written since are found), the track list and every series.
    void load(int debug_level = 0)
    {
        data_shutdown();
        track_list_build(0);
        series_load_all(debug_level);
    }
    std::string standings_path(const std::string& file) const { return user / ("Loamster/series/" + file + "_standings"); }
};

// 40 points values: the given ones, then zeros.
std::string points(std::vector<int> values)
{
    values.resize(SERIES_FILE_POINTS, 0);
    std::string t;
    for (int v : values) t += std::to_string(v) + " ";
    return t + "\n";
}

// Two robots (20, 30) and three events on valley and arena; events 2 and 3 end rounds.
std::string good_series(const char* skill = "Novice")
{
    std::string t = "\"Club  Championship\"\n2 " + std::string(skill) + "\n20 30\n3\n";
    t += "\"Moto 1\" valley 0 3\n" + points({3, 2, 1}) + points({});
    t += "\"Moto 2\" valley 5 1\n" + points({3, 2, 1}) + points({10, 6, 4});
    t += "Final arena 0 6\n" + points({3, 2, 1}) + points({20, 12, 8, 99});
    return t;
}

}  // namespace

TEST_F(SeriesFiles, ReadsEveryFieldAndLogsItWithDebugOutput)
{
    write_file(game / "series/club.series", good_series());
    LogCapture log;
    load(1);
    ASSERT_EQ(series_count(), 1);
    const Series& s = series_state.list[0];
    EXPECT_EQ(s.name, "Club  Championship");
    EXPECT_EQ(s.file, "series/club.series");
    EXPECT_EQ(s.standings, "@series/club.series_standings");
    EXPECT_EQ(s.robot_count, 2);
    EXPECT_EQ(s.skill, SKILL_NOVICE);
    EXPECT_EQ(s.numbers, (std::vector<int>{20, 30}));
    ASSERT_EQ(s.events.size(), 3u);
    EXPECT_EQ(s.events[1].name, "Moto 2");
    EXPECT_EQ(s.events[1].minutes, 5);
    EXPECT_EQ(s.events[1].laps, 1);
    EXPECT_EQ(s.events[2].name, "Final");
    EXPECT_EQ(s.events[2].track, "arena");
    EXPECT_EQ(s.events[2].round_points[3], 99);
    EXPECT_EQ(s.events[2].round_points[SERIES_FILE_POINTS], 0);
    EXPECT_EQ(s.events[0].round_points[0], 0);
    EXPECT_EQ(s.completed, 0);
    EXPECT_EQ(s.events[0].results, (std::vector<int>{2, 2, 2}));
    EXPECT_NE(log.text().find("series Club  Championship (series/club.series)\n"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("  event Final (arena)\n"), std::string::npos) << log.text();

    EXPECT_EQ(series_find("Club  championship"), 0);
    EXPECT_EQ(series_find("@series/club.series"), 0);
    EXPECT_EQ(series_find("club.series"), 0);
    EXPECT_EQ(series_find("club"), 0);
    EXPECT_EQ(series_find("other"), -1);
    ASSERT_NE(series_next_event(0), nullptr);
    EXPECT_EQ(series_next_event(0)->name, "Moto 1");
}

TEST_F(SeriesFiles, SkillNamesOtherThanTheThreeMeanExpert)
{
    const std::pair<const char*, int> cases[] = {{"Novice", SKILL_NOVICE}, {"Amateur", SKILL_AMATEUR}, {"Expert", SKILL_EXPERT},
                                                 {"amateur", SKILL_EXPERT}, {"Pro", SKILL_EXPERT}};
    for (const auto& [name, skill] : cases) {
        write_file(game / "series/club.series", good_series(name));
        load();
        ASSERT_EQ(series_count(), 1) << name;
        EXPECT_EQ(series_state.list[0].skill, skill) << name;
    }
}

TEST_F(SeriesFiles, DamagedFilesAreLeftOutWithTheReason)
{
    std::string good = good_series();
    std::string events = good.substr(good.find("3\n\"Moto 1\""));
    struct Case {
        std::string text, reason;
    };
    const Case cases[] = {
        {"", "no title"},
        {"\"Unclosed title\n2 Novice\n20 30\n", "no title"},
        {"Title\n", "no robot count and skill"},
        {"Title\nmany Novice\n", "no robot count and skill"},
        {"Title 160 Novice\n", "robot count 160 is not 0 to 159"},
        {"Title -1 Novice\n", "robot count -1 is not 0 to 159"},
        {"Title 2 Novice 20\n", "ends within the robots' race numbers"},
        {"Title 2 Novice 20 -1000 " + events, "race number -1000 is not 0 to 9999"},
        {"Title 2 Novice 20 30\n", "no event count"},
        {"Title 2 Novice 20 30 0\n", "event count 0"},
        {"Title 2 Novice 20 30 " + events.substr(0, events.find("valley")), "ends within event 1"},
        {"Title 2 Novice 20 30 1 \"Moto 1\" moon 0 3\n" + points({1}) + points({1}),
         "event \"Moto 1\" is on track \"moon\", which is not installed"},
        {"Title 2 Novice 20 30 1 \"Moto 1\" valley 0 0\n" + points({1}) + points({1}), "event \"Moto 1\" has a length of 0 minutes and 0 laps"},
        {"Title 2 Novice 20 30 1 \"Moto 1\" valley -5 2\n" + points({1}) + points({1}), "event \"Moto 1\" has a length of -5 minutes and 2 laps"},
        {"Title 2 Novice 20 30 " + events.substr(0, events.rfind('\n', events.size() - 2)), "ends within event 3's round points"},
        {"Title 2 Novice 20 30 1 \"Moto 1\" valley 0 3\n1 2 3 x", "ends within event 1's moto points"},
    };
    for (const Case& c : cases) {
        write_file(game / "series/bad.series", c.text);
        write_file(game / "series/good.series", good);
        LogCapture log;
        load();
        EXPECT_EQ(series_count(), 1) << c.text;
        EXPECT_EQ(series_find("good"), 0);
        EXPECT_NE(log.text().find("Series \"series/bad.series\" left out: " + c.reason), std::string::npos)
            << "input:\n" << c.text << "\nlog:\n" << log.text();
    }
}

TEST_F(SeriesFiles, StandingsGiveTheCompletedEventsUpToTheFirstBadLine)
{
    write_file(game / "series/club.series", good_series());
    struct Case {
        std::string standings;
        int completed;
    };
    const Case cases[] = {
        {"1 2 3 \n3 1 2 \n", 2},
        {"1 2 3 \n3 1 2 \n2 3 1 \n", 3},
        {"1 2 3 \n3 1 2 \n2 3 1 \n1 2 3 \n", 3},   // more lines than events
        {"1 2 3 \n3 1\n2 3 1 \n", 1},             // a short line
        {"1 2 3 \n3 1 2 4 \n", 1},                // a line with one number too many
        {"1 2 3 \n0 1 2 \n", 1},                  // positions count from 1
        {"1 2 3 \n4 1 2 \n", 1},                  // and go up to R + 1 (not placed)
        {"1 2 3 \n1 x 2 \n", 1},
        {"1 2 3", 1},                             // the last line cut before its line feed
        {"\n1 2 3 \n", 0},
        {"", 0},
        {std::string(100000, '1') + "\n", 0},
    };
    for (const Case& c : cases) {
        write_file(standings_path("club.series"), c.standings);
        load();
        ASSERT_EQ(series_count(), 1);
        const Series& s = series_state.list[0];
        EXPECT_EQ(s.completed, c.completed) << c.standings.substr(0, 40);
        if (c.completed >= 2) {
            EXPECT_EQ(s.events[1].results, (std::vector<int>{2, 0, 1}));
        }
        for (int e = c.completed; e < 3; e++) EXPECT_EQ(s.events[size_t(e)].results, (std::vector<int>{2, 2, 2}));
    }
    remove(standings_path("club.series").c_str());
    load();
    EXPECT_EQ(series_state.list[0].completed, 0) << "no standings file";
}

TEST_F(SeriesFiles, StandingsSurviveARestartAndResetEmptiesThem)
{
    write_file(game / "series/club.series", good_series());
    load();
    Series& s = series_state.list[0];
    set_results(&s, 0, {1, 2, 0});
    set_results(&s, 1, {0, 2, 1});
    ASSERT_EQ(series_write_standings(s), 1);
    EXPECT_EQ(read_file(standings_path("club.series")), "2 3 1 \n1 3 2 \n");

    series_free_all();
    EXPECT_EQ(series_count(), 0);
    load();
    ASSERT_EQ(series_count(), 1);
    EXPECT_EQ(series_completed(0), 2);
    EXPECT_EQ(series_state.list[0].events[1].results, (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(series_state.list[0].events[1].round_rank, (std::vector<int>{0, 2, 1})) << "ranks are made on loading";

    series_reset_points(0);
    EXPECT_EQ(series_completed(0), 0);
    EXPECT_EQ(series_state.list[0].events[1].round_rank, (std::vector<int>{2, 2, 2}));
    load();
    EXPECT_EQ(series_completed(0), 0) << "the reset lasts over a restart";
}

// The process may write no more than a few bytes to any file: writes fail as on a full disk.
struct FullDisk {
    rlimit saved{};
    void (*saved_handler)(int) = nullptr;
    FullDisk()
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        saved_handler = signal(SIGXFSZ, SIG_IGN);
        rlimit tiny = saved;
        tiny.rlim_cur = 8;
        setrlimit(RLIMIT_FSIZE, &tiny);
    }
    ~FullDisk()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, saved_handler);
    }
};

TEST_F(SeriesFiles, AFailedStandingsWriteKeepsTheOldFile)
{
    write_file(game / "series/club.series", good_series());
    const std::string old_standings = "2 3 1 \n";
    const std::string temporary = "series/club.series_standings.tmp";
    for (bool full_disk : {false, true}) {
        write_file(standings_path("club.series"), old_standings);
        load();
        ASSERT_EQ(series_completed(0), 1);
        Series& s = series_state.list[0];
        set_results(&s, 1, {0, 1, 2});
        LogCapture log;
        int written;
        if (full_disk) {
            FullDisk full;
            written = series_write_standings(s);
        } else {
            // Neither the user folder nor the game folder can take the temporary file.
            std::filesystem::create_directories(user / ("Loamster/" + temporary));
            std::filesystem::create_directories(game / temporary);
            written = series_write_standings(s);
            EXPECT_NE(log.text().find("Can't write the standings \"@series/club.series_standings\"; the old file is kept"),
                      std::string::npos)
                << log.text();
            std::filesystem::remove_all(user / ("Loamster/" + temporary));
            std::filesystem::remove_all(game / temporary);
        }
        EXPECT_EQ(written, 0) << full_disk;
        EXPECT_EQ(read_file(standings_path("club.series")), old_standings) << full_disk;
        EXPECT_FALSE(file_exists(user / ("Loamster/" + temporary))) << "no temporary file is left";
        EXPECT_EQ(s.completed, 2) << "the result stays in the game until the next write";
    }
}

namespace {

// Races of a series of three robots (20, 45, 80) on the test pad, with the generated game data; the
// series found in the user folder and the game data are loaded.
struct SeriesRace : GameRaceTest {
    std::vector<TrackEntry> saved_tracks;
    SeriesState saved_series;
    int index = -1;

    void SetUp() override
    {
        GameRaceTest::SetUp();
        std::string text = "\"Test Pad Cup\" 3 Novice 20 45 80 3\n";
        for (int k = 1; k <= 3; k++) text += "\"Race " + std::to_string(k) + "\" testpad 0 2\n" + points({5, 3, 2, 1}) + points({5, 3, 2, 1});
        write_file(user / "Loamster/series/test.series", text);
        std::swap(saved_tracks, track_list);
        std::swap(saved_series, series_state);
        track_list_build(0);
        load();
    }
    void TearDown() override
    {
        GameRaceTest::TearDown();   // the tear-down records an event still active
        final_classification.count = 0;
        series_free_all();
        std::swap(saved_series, series_state);
        track_list_free();
        std::swap(saved_tracks, track_list);
    }
    void load()
    {
        series_load_all(0);
        index = series_find("test");
    }
    std::string standings() const { return read_file(user / "Loamster/series/test.series_standings"); }
};

int recorded_series = -1;

}  // namespace

TEST_F(SeriesRace, TheGeneratedSeriesLoadWithRosterRobotsAndInstalledTracks)
{
    LogCapture log;
    series_load_all(1);
    for (const char* name : {"nationals", "supercross"}) {
        int i = series_find(name);
        ASSERT_GE(i, 0) << name;
        const Series& s = series_state.list[size_t(i)];
        EXPECT_GE(s.robot_count, 15) << name;
        EXPECT_LE(s.robot_count, 39) << name;
        std::vector<int> numbers = s.numbers;
        std::sort(numbers.begin(), numbers.end());
        EXPECT_EQ(std::unique(numbers.begin(), numbers.end()), numbers.end()) << name;
        for (int n : numbers)
            EXPECT_TRUE(std::any_of(robot_roster, robot_roster + ROSTER_SIZE, [n](const RosterEntry& e) { return e.number == n; }))
                << name << " " << n;
        EXPECT_GE(s.events.size(), 4u);
        EXPECT_NE(s.events.back().round_points[0], 0) << name << ": the last event ends a round";
        EXPECT_GT(series_rounds(s).size(), 2u) << name;
        for (const SeriesEvent& e : s.events) {
            EXPECT_GE(track_list_find(e.track.c_str()), 0) << e.track;
            EXPECT_GT(e.moto_points[0], e.moto_points[1]) << e.name;
        }
        EXPECT_NE(log.text().find("series " + s.name + " (" + s.file + ")\n"), std::string::npos) << log.text();
    }
}

TEST_F(SeriesRace, ResultsComeFromTheRaceOrderOrTheFinalClassificationAndOutlastARestart)
{
    ASSERT_GE(index, 0);
    recorded_series = -1;
    series_state.recorded = [](int series) { recorded_series = series; };

    // Event 1: the robots at gates 0-2 in series order, the player at gate 3. Left before anybody
    // finished, the robots count in the order they stand; the player is not placed.
    ASSERT_EQ(series_enter_event(index, false), 1);
    EXPECT_EQ(series_state.active.series, index);
    EXPECT_EQ(series_state.active.event, 0);
    EXPECT_STREQ(rider_table[0].identity.number, "20");
    EXPECT_STREQ(rider_table[1].identity.number, "45");
    EXPECT_STREQ(rider_table[2].identity.number, "80");
    EXPECT_EQ(rider_table[3].kind, RIDER_HUMAN);
    series_record_result();
    EXPECT_EQ(series_state.active.series, -1);
    EXPECT_EQ(recorded_series, index);
    EXPECT_EQ(series_completed(index), 1);
    EXPECT_EQ(series_state.list[size_t(index)].events[0].results, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(standings(), "1 2 3 4 \n");

    // Practice runs the next event's lineup (the player, not placed, first to the gate) and counts for nothing.
    ASSERT_EQ(series_practice_event(index, false), 1);
    EXPECT_EQ(series_state.active.series, -1);
    EXPECT_EQ(rider_table[6].kind, RIDER_HUMAN);
    EXPECT_STREQ(rider_table[8].identity.number, "80");
    EXPECT_STREQ(rider_table[10].identity.number, "45");
    EXPECT_STREQ(rider_table[12].identity.number, "20");
    series_record_result();
    EXPECT_EQ(series_completed(index), 1);

    // Event 2 ends with a final classification: the player won, then 80, 20 and 45.
    ASSERT_EQ(series_enter_event(index, false), 1);
    const int order[] = {6, 8, 12, 10};
    final_classification.count = 4;
    for (int i = 0; i < 4; i++) final_classification.entries[i] = FinalEntry{order[i], 0, 0, 0, 0};
    race.results_frozen = true;
    series_record_result();
    final_classification.count = 0;
    EXPECT_EQ(series_completed(index), 2);
    EXPECT_EQ(series_state.list[size_t(index)].events[1].results, (std::vector<int>{2, 3, 1, 0}));
    EXPECT_EQ(standings(), "1 2 3 4 \n3 4 2 1 \n");

    // A restart reads the same standings back; event 3 left at shutdown still counts.
    series_free_all();
    load();
    ASSERT_GE(index, 0);
    EXPECT_EQ(series_completed(index), 2);
    EXPECT_EQ(series_state.list[size_t(index)].events[1].results, (std::vector<int>{2, 3, 1, 0}));
    ASSERT_EQ(series_enter_event(index, false), 1);
    EXPECT_EQ(rider_table[12].kind, RIDER_HUMAN) << "the winner takes the last of the four gates";
    race_free_all();
    EXPECT_EQ(series_completed(index), 3);
    EXPECT_EQ(standings().substr(standings().rfind('\n', standings().size() - 2) + 1).size(), 9u);
    EXPECT_EQ(series_next_event(index), nullptr);
    EXPECT_EQ(series_enter_event(index, false), 0) << "every event is done";
    series_state.recorded = nullptr;
}
