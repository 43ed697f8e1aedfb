// A ride recorded by lmride --record: lmdemo info reads its header and stream, lmdemo csv replays it
// to the same positions as lmride's own CSV of the live ride, and the game plays it headless to the
// end. Bad files and arguments get a message and a status.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/csv.h"
#include "support/temp_dir.h"

namespace {

const std::string TOOLS = LM_TOOLS_DIR;
const std::string GAME = std::string(LM_GAME_DIR) + "/loamster";

std::map<std::string, std::string> keys(const std::string& text)
{
    std::map<std::string, std::string> m;
    std::istringstream s(text);
    std::string line;
    while (std::getline(s, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos && line.compare(0, 6, "rider=") != 0) m[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return m;
}

struct Lmdemo : ::testing::Test {
    TempDir dir;
    std::string env() { return "LM_HOME=" + std::string(LM_GAME_DIR) + " XDG_DATA_HOME=" + dir.path + "/user "; }
    CommandResult tool(const std::string& name, const std::string& args) { return run_command(TOOLS + "/" + name + " " + args, env()); }
};

// Thirty seconds of four riders round the test pad, recorded and replayed.
TEST_F(Lmdemo, ARecordedRideReplaysToTheLiveRidesPositions)
{
    write_file(dir / "setup.txt", "arcade=Yes\n");
    std::string demo = dir / "ride.lmdemo";
    CommandResult ride = tool("lmride", "--track testpad --as-built --setup " + dir.path + "/setup.txt --drop 2 --riders 4 --inputs " +
                                            std::string(LM_SOURCE_DIR) + "/tests/race/data/testpad_two_laps.csv --seconds 30 --csv " +
                                            dir.path + "/live.csv --every 16 --record " + demo);
    ASSERT_EQ(ride.status, 0) << ride.err;

    CommandResult info = tool("lmdemo", "info " + demo);
    ASSERT_EQ(info.status, 0) << info.err;
    std::map<std::string, std::string> k = keys(info.out);
    EXPECT_EQ(k["version"], "6");
    EXPECT_EQ(k["track"], "testpad");
    EXPECT_EQ(k["riders"], "4");
    EXPECT_EQ(k["gate_drop_step"], "256");
    EXPECT_EQ(k["first_step"], "0");
    EXPECT_EQ(k["last_step"], "3840");
    EXPECT_EQ(k["duration"], "30.000");
    EXPECT_EQ(k["blocks"], "242");   // the erosion mode, the start, then one every 16 steps
    EXPECT_EQ(k["damaged"], "0");
    EXPECT_NE(info.out.find("rider=3 bike="), std::string::npos) << info.out;

    CommandResult replay = tool("lmdemo", "csv " + demo + " --every 16");
    ASSERT_EQ(replay.status, 0) << replay.err;
    std::vector<std::vector<double>> live = csv_rows(read_file(dir / "live.csv"));
    std::vector<std::vector<double>> again = csv_rows(replay.out);
    ASSERT_EQ(again.size(), live.size());
    for (size_t i = 0; i < live.size(); i++) {
        ASSERT_EQ(again[i].size(), live[i].size());
        EXPECT_DOUBLE_EQ(again[i][0], live[i][0]);
        // x, y, z are printed to 1/1000 ft; the quantisation step is far below that.
        for (int c = 1; c <= 3; c++) EXPECT_NEAR(again[i][size_t(c)], live[i][size_t(c)], 0.0015) << "t " << live[i][0] << " column " << c;
        EXPECT_EQ(again[i][6], live[i][6]) << "gear at t " << live[i][0];
        EXPECT_NEAR(again[i][5], live[i][5], 1) << "rpm at t " << live[i][0];
        EXPECT_NEAR(again[i][15], live[i][15], 1) << "gates at t " << live[i][0];
    }
    EXPECT_EQ(again.back()[15], live.back()[15]);
    EXPECT_GT(live.back()[15], 0);

    // The game plays it headless to its end, as fast as it can, and leaves.
    CommandResult game = run_command(GAME + " --headless --warp --telemetry " + dir.path + "/game.csv " + demo, env());
    ASSERT_EQ(game.status, 0) << game.err;
    std::vector<std::vector<double>> watched = csv_rows(read_file(dir / "game.csv"));
    ASSERT_FALSE(watched.empty());
    // Its last row comes from the tick that posed the last snapshot (the game's t counts from the drop).
    EXPECT_NEAR(watched.back()[0], (3841 - 256) / 128.0, 1e-3);
    EXPECT_NEAR(watched.back()[1], live.back()[1], 0.0015);
    EXPECT_NEAR(watched.back()[3], live.back()[3], 0.0015);
}

TEST_F(Lmdemo, BadFilesAndArgumentsSayWhy)
{
    write_file(dir / "bad.lmdemo", "LM09 1 0 3 700\ntestpad\n");
    struct Case {
        std::string args;
        int status;
        const char* says;
    } cases[] = {
        {"info " + dir.path + "/missing.lmdemo", 1, "cannot be opened"},
        {"info " + dir.path + "/bad.lmdemo", 1, "version 9"},
        {"csv " + dir.path + "/bad.lmdemo", 1, "version 9"},
        {"csv x --every 0", 2, "bad argument"},
        {"csv x --rider", 2, "bad argument"},
        {"play x", 2, "Usage"},
        {"info", 2, "Usage"},
    };
    for (const Case& c : cases) {
        CommandResult r = tool("lmdemo", c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
    }
    CommandResult help = tool("lmdemo", "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("lmdemo csv FILE"), std::string::npos) << help.out;
}

// --record records the run's race into the standard demo without changing the saved setting; the
// recording plays back headless.
TEST_F(Lmdemo, TheGamesRecordOptionRecordsWithoutSavingTheSetting)
{
    CommandResult game = run_command(GAME + " --headless --warp --track testpad --race --record --quit-after 3", env());
    ASSERT_EQ(game.status, 0) << game.err;
    std::string demo = dir.path + "/user/Loamster/demos/default.lmdemo";
    ASSERT_TRUE(file_exists(demo));
    EXPECT_NE(read_file(dir / "user/Loamster/config").find("record=No"), std::string::npos);
    CommandResult info = tool("lmdemo", "info " + demo);
    ASSERT_EQ(info.status, 0) << info.err;
    std::map<std::string, std::string> k = keys(info.out);
    EXPECT_EQ(k["riders"], "6");   // the player and five robots at the gate
    EXPECT_GT(std::stoi(k["last_step"]), 3 * 128 - 16);
    CommandResult replay = run_command(GAME + " --headless --warp " + demo, env());
    EXPECT_EQ(replay.status, 0) << replay.err;
    // In real time too the headless run ends with the demo's last snapshot (3 s of race).
    replay = run_command("timeout 60 " + GAME + " --headless " + demo, env());
    EXPECT_EQ(replay.status, 0) << replay.err;
    std::string log = read_file(dir / "user/Loamster/lastlog.txt");
    EXPECT_NE(log.find("Playing demo"), std::string::npos);
    EXPECT_NE(log.find("' ends at step"), std::string::npos);
}

}  // namespace
