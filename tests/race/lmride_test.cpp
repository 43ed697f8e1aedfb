// lmride: its arguments and files, and rides on the generated outdoor track through it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/csv.h"
#include "support/temp_dir.h"

namespace {

const char* const HEADER = "t,steer,throttle,front_brake,rear_brake,shift,clutch,dab,back_up,lean\n";
// Clutch pulled until the drop at 1 s, then full throttle, shifting up at 2.5 s and 4 s.
const char* const LAUNCH =
    "0,0,0,0,0,0,1,0,0,0\n"
    "1,0,1,0,0,0,0,0,0,0\n"
    "2.5,0,1,0,0,1,0,0,0,0\n"
    "2.6,0,1,0,0,0,0,0,0,0\n"
    "4,0,1,0,0,1,0,0,0,0\n"
    "4.1,0,1,0,0,0,0,0,0,0\n";

struct Lmride : ::testing::Test {
    TempDir dir;
    std::string env()
    {
        return "LM_HOME=" + std::string(LM_GAME_DIR) + " XDG_DATA_HOME=" + dir.path + "/user";
    }
    CommandResult run(const std::string& args) { return run_command(std::string(LM_TOOLS_DIR) + "/lmride " + args, env()); }
    std::string inputs(const std::string& text, const std::string& name = "in.csv")
    {
        write_file(dir / name, text);
        return dir / name;
    }
    // The final line's numbers (values that are not a number, such as "-" or a digest, are left out:
    // words() has every value as text).
    static std::map<std::string, double> summary(const std::string& out)
    {
        std::map<std::string, double> m;
        for (const auto& [key, value] : words(out)) {
            char* end = nullptr;
            double v = strtod(value.c_str(), &end);
            if (end != value.c_str() && *end == 0) m[key] = v;
        }
        return m;
    }
    static std::map<std::string, std::string> words(const std::string& out)
    {
        std::map<std::string, std::string> m;
        std::istringstream s(out);
        std::string pair;
        while (s >> pair) {
            size_t eq = pair.find('=');
            if (eq != std::string::npos) m[pair.substr(0, eq)] = pair.substr(eq + 1);
        }
        return m;
    }
    static std::vector<std::vector<double>> rows(const std::string& csv) { return csv_rows(csv); }
};

TEST_F(Lmride, BadArgumentsAndFilesExitWithStatusOneAndAMessage)
{
    std::string good = inputs(std::string(HEADER) + LAUNCH);
    std::string setup = dir / "setup.txt";
    write_file(setup, "arcade=Maybe\n");
    struct Case {
        std::string args, message;
    };
    const Case cases[] = {
        {"", "Usage"},
        {"--inputs " + good + " --seconds 1", "--track DIR is required"},
        {"--track valley --seconds 1", "--inputs FILE is required"},
        {"--track valley --inputs " + good, "--seconds S is required"},
        {"--track valley --inputs " + good + " --seconds 1 --frobnicate 3", "unknown option '--frobnicate'"},
        {"--track valley --inputs " + good + " --seconds -2", "bad value '-2' for --seconds"},
        {"--track valley --inputs " + good + " --seconds 1 --gate 0", "bad value '0' for --gate"},
        {"--track valley --inputs " + good + " --seconds 1 --riders 2x", "bad value '2x' for --riders"},
        {"--track valley --inputs " + good + " --seconds 1 --every", "--every needs a value"},
        {"--track valley --inputs " + good + " --seconds 1 --laps 0", "bad value '0' for --laps"},
        {"--track valley --inputs " + good + " --seconds 1 --minutes ten", "bad value 'ten' for --minutes"},
        {"--track valley --inputs " + good + " --seconds 1 --erode 101", "bad value '101' for --erode"},
        {"--track valley --inputs " + good + " --seconds 1 --gate 150 --riders 20", "beyond slot 160"},
        {"--track valley --inputs " + good + " --seconds 1 --bike penny_farthing", "unknown bike model 'penny_farthing'; the models are: 450sxf(2018)"},
        {"--track testpad --inputs " + good + " --seconds 1 --at 140,600", "bad value '140,600' for --at: expected X,Z,HEADING"},
        {"--track testpad --inputs " + good + " --seconds 1 --at 140,600,east", "bad value '140,600,east' for --at"},
        {"--track testpad --inputs " + good + " --seconds 1 --at 140,600,0,1", "bad value '140,600,0,1' for --at"},
        {"--track testpad --inputs " + good + " --seconds 1 --at 140,600,0 --gate 2", "--gate and --at exclude each other"},
        {"--track testpad --inputs " + good + " --seconds 1 --at -3,600,0", "outside the track (0 to 1024 feet)"},
        {"--track testpad --inputs " + good + " --seconds 1 --at 1020,600,0 --riders 3", "rider 1 at x 1025.0"},
        {"--track valley --inputs " + dir.path + "/none.csv --seconds 1", "can't read inputs"},
        {"--track valley --inputs " + inputs("", "empty.csv") + " --seconds 1", "expected the header"},
        {"--track valley --inputs " + inputs("t,steer\n0,0\n", "short.csv") + " --seconds 1", "expected the header"},
        {"--track valley --inputs " + inputs(std::string(HEADER) + "0,0,1,0,0,0,0,0,0\n", "nine.csv") + " --seconds 1",
         "nine.csv:2: expected 10 numbers"},
        {"--track valley --inputs " + inputs(std::string(HEADER) + "0,0,1,0,0,0,0,0,0,0,7\n", "eleven.csv") + " --seconds 1",
         "eleven.csv:2: expected 10 numbers"},
        {"--track valley --inputs " + inputs(std::string(HEADER) + "0,0,one,0,0,0,0,0,0,0\n", "word.csv") + " --seconds 1",
         "word.csv:2: expected 10 numbers"},
        {"--track valley --inputs " + inputs(std::string(HEADER) + "2,0,1,0,0,0,0,0,0,0\n1,0,0,0,0,0,0,0,0,0\n", "back.csv") +
             " --seconds 1",
         "back.csv:3: times must"},
        {"--track valley --inputs " + good + " --seconds 1 --setup " + dir.path + "/nosetup.txt", "can't read setup"},
        {"--track valley --inputs " + good + " --seconds 1 --setup " + setup, "setup.txt:1: bad value for arcade"},
        {"--track no_such_track --inputs " + good + " --seconds 1", "can't load track 'no_such_track'"},
        {"--track testpad --inputs " + good + " --seconds 1 --gate 9", "has 8 gates"},
        {"--track valley --inputs " + good + " --seconds 1 --csv " + dir.path + "/no/such/dir/out.csv", "can't write"},
    };
    for (const Case& c : cases) {
        CommandResult r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.args;
    }
}

TEST_F(Lmride, ARiderReleasedAtTheGateAcceleratesDownTheStartStraight)
{
    std::string setup = dir / "setup.txt";
    write_file(setup, "# stock\nfront_brake=Antilock\nstop_wheelies=Front Only\nbrake_torque=250\npaint=red\n");
    CommandResult r = run("--track valley --bike kx250f --setup " + setup + " --inputs " +
                          inputs(std::string(HEADER) + LAUNCH) + " --seconds 8 --drop 1 --csv " + dir.path + "/out.csv --every 16");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("'paint' is not a bike setup key"), std::string::npos);
    std::map<std::string, double> s = summary(r.out);
    for (const char* key : {"distance_ft", "max_speed_mph", "crashes", "gates", "sim_seconds", "wall_seconds", "realtime_ratio",
                            "laps", "position", "finished", "penalty", "ground_change"})
        EXPECT_EQ(s.count(key), 1u) << key;
    // Not a lap yet, alone in the race, and without --erode the ground stays as it was.
    std::map<std::string, std::string> w = words(r.out);
    EXPECT_EQ(s["laps"], 0);
    EXPECT_EQ(w["lap_times"], "-");
    EXPECT_EQ(w["best_lap"], "-");
    EXPECT_EQ(s["position"], 1);
    EXPECT_EQ(s["finished"], 0);
    EXPECT_EQ(s["ground_change"], 0);
    EXPECT_EQ(w["height_hash"], w["height_hash_start"]);
    EXPECT_EQ(s["crashes"], 0);
    EXPECT_DOUBLE_EQ(s["sim_seconds"], 8);
    EXPECT_GT(s["max_speed_mph"], 30);
    EXPECT_GT(s["distance_ft"], 150);
    EXPECT_GT(s["realtime_ratio"], 0);

    std::vector<std::vector<double>> csv = rows(read_file(dir / "out.csv"));
    ASSERT_EQ(csv.size(), 8u * 128 / 16 + 1);
    const std::vector<double>& first = csv.front();
    const std::vector<double>& last = csv.back();
    ASSERT_EQ(first.size(), 19u);
    EXPECT_EQ(last[17], 1);   // on lap 1
    EXPECT_EQ(last[18], 1);   // leading
    EXPECT_DOUBLE_EQ(last[0], 8.0);
    // Standing until the drop, then north (-z) down the straight, in a higher gear, upright, on both
    // wheels at the end and never crashed.
    for (const auto& row : csv) {
        if (row[0] <= 1.0) {
            EXPECT_LT(std::abs(row[1] - csv.front()[1]), 0.5) << row[0];
            EXPECT_LT(std::abs(row[3] - csv.front()[3]), 0.5) << row[0];
        }
        EXPECT_EQ(row[11], 0) << row[0];
        EXPECT_LT(std::abs(row[7]), 30) << row[0];
    }
    EXPECT_LT(last[3] - first[3], -150);
    EXPECT_LT(std::abs(last[1] - first[1]), 20);
    EXPECT_GE(last[6], 3);
    EXPECT_GT(last[4], 30);
}

// Forty riders launched on eroding ground dig ruts: the heights change, the first rider has a place.
TEST_F(Lmride, FortyRidersLaunchTogetherAndDigRuts)
{
    CommandResult r = run("--track valley --riders 40 --erode 1 --inputs " + inputs(std::string(HEADER) + LAUNCH) +
                          " --seconds 4 --drop 1 --csv " + dir.path + "/out.csv --every 64");
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, double> s = summary(r.out);
    std::map<std::string, std::string> w = words(r.out);
    EXPECT_GT(s["distance_ft"], 20);
    EXPECT_GT(s["ground_change"], 0);
    EXPECT_NE(w["height_hash"], w["height_hash_start"]);
    EXPECT_GE(s["position"], 1);
    EXPECT_LE(s["position"], 40);
    EXPECT_EQ(rows(read_file(dir / "out.csv")).size(), 4u * 128 / 64 + 1);
}

// "--csv -": standard output holds the CSV alone, the summary line goes to standard error.
TEST_F(Lmride, CsvToStandardOutput)
{
    CommandResult r = run("--track testpad --inputs " + inputs(std::string(HEADER) + LAUNCH) + " --seconds 1 --drop 1 --csv - --every 64");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("t,x,y,z,", 0), 0u) << r.out;
    EXPECT_EQ(rows(r.out).size(), 1u * 128 / 64 + 1);
    EXPECT_GT(summary(r.err).count("distance_ft"), 0u) << r.err;
    EXPECT_FALSE(file_exists(dir / "-"));
}

// A scripted ride of two laps round the test pad's oval in a two-lap race: the laps, their times, the
// place and the flag come out on the final line, and the CSV follows the lap and the place.
TEST_F(Lmride, TwoLapsOfTheTestPadOval)
{
    std::string setup = dir / "setup.txt";
    write_file(setup, "arcade=Yes\n");
    CommandResult r = run("--track testpad --as-built --setup " + setup + " --drop 2 --laps 2 --inputs " + std::string(LM_SOURCE_DIR) +
                          "/tests/race/data/testpad_two_laps.csv --seconds 160 --csv " + dir.path + "/out.csv --every 128");
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, double> s = summary(r.out);
    std::map<std::string, std::string> w = words(r.out);
    EXPECT_EQ(s["laps"], 2);
    EXPECT_EQ(s["finished"], 1);
    EXPECT_EQ(s["position"], 1);
    EXPECT_EQ(s["penalty"], 0);
    EXPECT_EQ(s["crashes"], 0);
    double lap1 = 0, lap2 = 0;
    ASSERT_EQ(sscanf(w["lap_times"].c_str(), "%lf,%lf", &lap1, &lap2), 2) << w["lap_times"];
    // About 1870 ft a lap at 18 mph (26 ft/s); the first lap also holds the start.
    EXPECT_GT(lap1, 60);
    EXPECT_LT(lap1, 95);
    EXPECT_GT(lap2, 60);
    EXPECT_LT(lap2, 95);
    EXPECT_DOUBLE_EQ(s["best_lap"], lap2);   // the first lap never counts
    std::vector<std::vector<double>> csv = rows(read_file(dir / "out.csv"));
    int lap = 1;
    for (const auto& row : csv) {
        EXPECT_GE(row[17], lap) << row[0];   // the lap never goes back
        lap = int(row[17]);
        EXPECT_EQ(row[18], 1) << row[0];
    }
    EXPECT_EQ(lap, 2);
}

// Eight robots race two laps of the test pad: they leave the gate side by side, share the first turns
// and every one of them finishes (robots that jammed each other at the launch or stopped for ever behind
// a stopped rider never got round). Two laps take about 90 s after the 13 s at the gate; the race may
// run 200 s, room for a robot that falls twice and loses half a minute getting going again.
TEST_F(Lmride, EightRobotsAllFinishATwoLapRaceOnTheTestPad)
{
    CommandResult r = run("--track testpad --riders 0 --robots 8 --laps 2 --skill expert --drop 13 --seconds 200 --threads 1 --nolearn");
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    int riders = 0, winners = 0;
    std::map<std::string, std::string> race;
    while (std::getline(lines, line)) {
        if (line.rfind("race ", 0) == 0) race = words(line.substr(5));
        if (line.rfind("rider=", 0) != 0) continue;
        riders++;
        std::map<std::string, std::string> w = words(line);
        EXPECT_EQ(w["kind"], "robot") << line;
        EXPECT_EQ(w["finished"], "1") << line;
        EXPECT_GE(atoi(w["laps"].c_str()), 1) << line;
        if (w["laps"] == "2") winners++;
    }
    EXPECT_EQ(riders, 8);
    EXPECT_GE(winners, 1);
    // The race summary: everybody took the flag, the winner lapped within half again a lone expert's
    // lap (about 40 s), and crashes stayed below one a lap.
    EXPECT_EQ(race["riders"], "8");
    EXPECT_EQ(race["finished"], "8");
    EXPECT_EQ(atoi(race["full_laps"].c_str()) + atoi(race["lapped"].c_str()), 8);
    EXPECT_LT(atof(race["winner_lap"].c_str()), 60);
    EXPECT_LE(atof(race["winner_lap"].c_str()), atof(race["median_lap"].c_str()));
    EXPECT_LT(atof(race["crashes_per_lap"].c_str()), 1);
}

// The pilot's time trial, headless: timed laps against the ghost of the fastest, which the next
// session starts from.
TEST_F(Lmride, ThePilotsTimeTrialKeepsItsFastestLap)
{
    CommandResult r = run("--track testpad --time-trial --pilot --laps 2 --threads 1");
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, double> first = summary(r.out);
    EXPECT_EQ(first["time_trial_laps"], 2);
    EXPECT_GT(first["time_trial_best"], 20);
    EXPECT_LE(first["time_trial_best"], first["time_trial_last"]);
    ASSERT_FALSE(read_file(dir / "user/Loamster/testpad/fastlap.lmdemo").empty());
    // A second session sees the ghost's lap as the best from the start: its best is no worse.
    r = run("--track testpad --time-trial --pilot --laps 1 --threads 1");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LE(summary(r.out)["time_trial_best"], first["time_trial_best"] + 0.01);
    EXPECT_EQ(run("--track testpad --time-trial --pilot --robots 2").status, 1);
}

// Put on the test pad's acceleration strip facing east (heading -pi/2), full throttle with the
// automatic shift: a short burst of wheelspin, then the rear tyre hooks up and the gears come up one
// by one while the bike runs straight along the strip.
TEST_F(Lmride, FullThrottleFromAPlaceOnTheStripHooksUpAndShiftsThroughTheGears)
{
    std::string setup = dir / "setup.txt";
    write_file(setup, "arcade=Yes\nauto_shift=Yes\nstop_wheelies=Yes\nauto_dab=Yes\nauto_align=Yes\nfront_brake=Antilock\n");
    for (const char* bike : {"yz125", "450sxf(2018)"}) {
        SCOPED_TRACE(bike);
        CommandResult r = run(std::string("--track testpad --bike '") + bike + "' --setup " + setup + " --at 140,600,-1.5707963 --inputs " +
                              inputs(std::string(HEADER) + "0,0,0,0,0,0,0,0,0,0\n0.5,0,1,0,0,0,0,0,0,0\n") + " --seconds 6.5 --csv " +
                              dir.path + "/out.csv --every 8");
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::vector<double>> csv = rows(read_file(dir / "out.csv"));
        const std::vector<double>& first = csv.front();
        EXPECT_NEAR(first[1], 140, 5);
        EXPECT_NEAR(first[3], 600, 0.5);
        int gear = 1;
        double first_gear_spin = 0, spin = 0, y0 = csv[8][2];   // settled on the ground at 0.5 s
        for (const auto& row : csv) {
            if (row[0] < 0.5) continue;
            EXPECT_GE(row[6], gear) << row[0];   // never a downshift at full throttle
            gear = int(row[6]);
            EXPECT_LT(std::abs(row[3] - 600), 15) << row[0];   // straight along the strip
            EXPECT_LT(row[2] - y0, 0.5) << row[0];            // the frame stays at its height: no wheelie, no hop
            // Wheelspin: the rear tyre sliding faster than 5 ft/s (a moment at each shift is fine).
            if (row[16] > 5) (gear == 1 ? first_gear_spin : spin) += 8.0 / 128;
        }
        EXPECT_LT(first_gear_spin, 0.75);
        EXPECT_LT(spin, 0.5);
        EXPECT_GE(gear, 4);
        const std::vector<double>& last = csv.back();
        EXPECT_GT(last[4], 50);
        EXPECT_GT(last[1] - first[1], 250);
    }
}

}  // namespace
