// The program as a whole: exit statuses, messages, the log and the allocation report.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace {

const std::string GAME = std::string(LM_GAME_DIR) + "/loamster";

struct Startup : ::testing::Test {
    TempDir home, data, bin;
    void SetUp() override
    {
        write_file(data / "loamster.data", "test data\n");
        // A stand-in file browser that notes what it was asked to open.
        write_file(bin / "xdg-open", "#!/bin/sh\necho \"$1\" > " + bin.path + "/opened\n");
        chmod((bin / "xdg-open").c_str(), 0755);
    }
    void add_track(const std::string& dir, const std::string& desc)
    {
        write_file(data / (dir + "/terrain.hf"), "x");
        if (!desc.empty()) write_file(data / (dir + "/desc"), desc);
    }
    std::string env(bool with_data = true) const
    {
        return "env -u PADL_LOGFILE -u PADL_LOGFILE_FLAGS -u LM_CHECK_ALLOC PATH=" + bin.path + ":$PATH XDG_DATA_HOME=" + home.path +
               " LM_HOME=" + (with_data ? data.path : bin.path) + " ";
    }
    std::string log() const { return read_file(home / "Loamster/lastlog.txt"); }
};

TEST_F(Startup, WithoutGameDataEndsWithOne)
{
    CommandResult r = run_command(GAME, env(false));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Can't find game data"), std::string::npos);
}

// Each start that cannot go on says why on standard error and ends with status 1, and the saved
// configuration comes out exactly as it went in (the saved track above all).
TEST_F(Startup, HeadlessStartFailuresSayWhyAndKeepTheConfiguration)
{
    add_track("valley", "Valley\n");   // listed, but its ground does not load
    add_track("arena", "Arena\n");
    write_file(home / "Loamster/config", "track=valley\nlaps=7\n");
    ASSERT_EQ(run_command(GAME + " --headless --quit-after 0.1", env()).status, 0);   // written in full once
    const std::string saved = read_file(home / "Loamster/config");
    ASSERT_NE(saved.find("\ntrack=valley\n"), std::string::npos) << saved;
    struct Case {
        const char* args;
        const char* says;
    } cases[] = {
        {"--headless --track nosuch --race", "No track 'nosuch' is installed; the tracks are: arena, valley\n"},
        {"--headless --track nosuch", "No track 'nosuch' is installed"},
        {"--headless --race", "Can't start the race on 'valley'"},   // the saved track, tried
        {"--headless gone.lmdemo", "Can't play demo 'gone.lmdemo': it cannot be opened\n"},
        {"--headless", "Nothing to run headless"},
        {"--headless --draw-fps", "Nothing to run headless"},
        {"--headless --series nosuch", "No points series 'nosuch'; the series are: none\n"},
        {"--headless --time-trial --track nosuch", "No track 'nosuch' is installed"},
        {"--headless --time-trial", "A headless time trial never ends"},
    };
    for (const Case& c : cases) {
        CommandResult r = run_command("timeout 20 " + GAME + " " + c.args, env());
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
        EXPECT_EQ(read_file(home / "Loamster/config"), saved) << c.args;
    }
    // With no track saved or given, --race takes the first track there is (a new player's New Race).
    write_file(home / "Loamster/config", "track=\n");
    CommandResult r = run_command("timeout 20 " + GAME + " --headless --race", env());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Can't start the race on 'arena'"), std::string::npos) << r.err;
}

// Headless, the race's end ends the run: the idle player at the gate keeps nobody waiting once the
// robots are through, and nothing the race allocated is left at exit.
TEST(StartupGame, AHeadlessRaceEndsWithTheRace)
{
    TempDir home;
    write_file(home / "Loamster/config", "track=testpad\nlaps=1\n");
    CommandResult r = run_command("timeout 300 " + GAME + " --headless --race --warp",
                                  "LM_HOME=" + std::string(LM_GAME_DIR) + " XDG_DATA_HOME=" + home.path + " LM_CHECK_ALLOC=1 ");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::string log = read_file(home / "Loamster/lastlog.txt");
    EXPECT_NE(log.find("Headless run over"), std::string::npos) << log;
    // The results stand: the five robots of the default lineup finished, the idle player did not.
    std::string results = read_file(home / "Loamster/results.txt");
    EXPECT_EQ(results.rfind("Time=0.00|Laps=1|Track=testpad|Date=", 0), 0u) << results;
    std::string finishers = results.substr(0, results.find("\r\n\r\n"));
    EXPECT_EQ(std::count(finishers.begin(), finishers.end(), '\n'), 2 + 5 - 1) << results;
}

// A points series from the command line: each run enters the next event, a run left early still
// counts (with the order at that moment), and --series-reset starts over.
TEST(StartupGame, SeriesEventsFollowOneAnotherAcrossRuns)
{
    TempDir home;
    const std::string game_env = "LM_HOME=" + std::string(LM_GAME_DIR) + " XDG_DATA_HOME=" + home.path + " ";
    auto run = [&](const char* args) {
        CommandResult r = run_command("timeout 120 " + GAME + " --headless " + args, game_env);
        EXPECT_EQ(r.status, 0) << args << ": " << r.err;
        return read_file(home / "Loamster/lastlog.txt");
    };
    std::string log = run("--series nationals --quit-after 2");
    EXPECT_NE(log.find("Loamster Valley Nationals: Round 1 Moto 1 (event 1 of 6)"), std::string::npos) << log;
    EXPECT_NE(log.find("Next Event: Round 1 Moto 2"), std::string::npos) << log;   // recorded at exit
    std::string standings = read_file(home / "Loamster/series/nationals.series_standings");
    EXPECT_EQ(std::count(standings.begin(), standings.end(), '\n'), 1) << standings;
    log = run("--series \"loamster valley nationals\" --series-practice --quit-after 1");
    EXPECT_NE(log.find("Round 1 Moto 2 (event 2 of 6), practice"), std::string::npos) << log;
    log = run("--series nationals --quit-after 1");
    EXPECT_NE(log.find("Round 1 Moto 2 (event 2 of 6)\n"), std::string::npos) << log;
    log = run("--series nationals --series-reset --quit-after 1");
    EXPECT_NE(log.find("Round 1 Moto 1 (event 1 of 6)"), std::string::npos) << log;
}

// --help: every option once, each on a line of its own with what it does; the parser knows each.
TEST_F(Startup, HelpGivesEveryOptionOneLine)
{
    CommandResult r = run_command(GAME + " --help", env(false));
    ASSERT_EQ(r.status, 0);
    std::istringstream lines(r.out);
    std::string line;
    std::set<std::string> seen;
    while (std::getline(lines, line)) {
        if (line.rfind("  --", 0) != 0) continue;
        std::string name = line.substr(2, line.find(' ', 2) - 2);
        EXPECT_TRUE(seen.insert(name).second) << name << " listed twice";
        // "  NAME VALUE" in a column of 30, then what the option does.
        ASSERT_GT(line.size(), 33u) << line;
        EXPECT_GT(line.substr(33).size(), 8u) << "no word of what " << name << " does";
    }
    for (const char* name : {"--fugly", "--headless", "--draw-fps", "--track", "--quit-after", "--threads", "--", "--help"})
        EXPECT_EQ(seen.count(name), 1u) << name;
    EXPECT_GE(seen.size(), 50u);
    EXPECT_NE(r.out.find("  --draw-fps [N] "), std::string::npos);
    EXPECT_NE(r.out.find("  --track TRACK "), std::string::npos);
}

TEST_F(Startup, OpenHomeAloneNeedsNoData)
{
    CommandResult r = run_command(GAME + " --open-home", env(false));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(bin / "opened"), home.path + "/Loamster\n");
    EXPECT_TRUE(file_exists(home / "Loamster"));
}

TEST_F(Startup, CommandLineErrorsEndWithOne)
{
    add_track("valley", "Valley\n");
    struct Case { const char* args; const char* err; } cases[] = {
        {"-z", "bad option '-z'\nRun 'loamster --help' for the list of options.\n"},
        {"a.lmdemo b.lmdemo", "Too many files!\n"},
        {"--texture-detail x", "Bad arg for --texture-detail\n"},
    };
    for (const Case& c : cases) {
        CommandResult r = run_command(GAME + " " + c.args, env());
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(Startup, NoTracksEndsWithOne)
{
    CommandResult r = run_command(GAME, "env -u DISPLAY -u WAYLAND_DISPLAY " + env());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "No tracks found\n");
    EXPECT_NE(log().find("Loamster version 2017-12-22-1375 snapshot\n"), std::string::npos);
}

TEST_F(Startup, HeadlessRunListsTracksAndShutsDownWithoutLeaks)
{
    add_track("valley", "Valley MX\r\nsecond line");
    add_track("arena", "");
    write_file(data / "arena/terrain.hf.gz", "x");   // one track, however many height files
    write_file(data / "demos/sunday race.lmdemo", "x");
    CommandResult r = run_command(GAME + " --headless --debug --quit-after 0.5", env() + "LM_CHECK_ALLOC=1 ");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");   // no leak lines from the allocation checker
    std::string text = log();
    EXPECT_NE(text.find("Logfile \""), std::string::npos);
    EXPECT_NE(text.find("PADL 0.31\n"), std::string::npos);
    size_t arena = text.find("] arena -> arena\n"), valley = text.find("] valley -> Valley MX\n");
    EXPECT_NE(arena, std::string::npos);
    EXPECT_NE(valley, std::string::npos);
    EXPECT_LT(arena, valley);
    EXPECT_EQ(text.find("arena -> arena\n", arena + 3), std::string::npos);
    EXPECT_NE(text.find("] demos/sunday race.lmdemo -> sunday race\n"), std::string::npos);
    size_t config = text.find("] Writing config files\n"), models = text.find("] Deleting models\n");
    EXPECT_NE(config, std::string::npos);
    EXPECT_LT(config, models);
}

TEST_F(Startup, TheConfigurationSurvivesARestart)
{
    add_track("valley", "Valley\n");
    write_file(home / "Loamster/config", "laps=7\nthrottle_key=(k)q\nstability=50\nroll_damping=30\nbogus\n");
    for (int run = 0; run < 2; run++) {
        CommandResult r = run_command(GAME + " --headless --quit-after 0.1", env());
        ASSERT_EQ(r.status, 0) << r.err;
    }
    std::string config = read_file(home / "Loamster/config");
    EXPECT_NE(config.find("\nlaps=7.000000\n"), std::string::npos) << config;
    EXPECT_NE(config.find("\nthrottle_key=(k)q\n"), std::string::npos);
    EXPECT_NE(config.find("\nroll_damping=30.000000\n"), std::string::npos);
    EXPECT_NE(config.find("\nroll_limit_factor=21.000000\n"), std::string::npos);
    EXPECT_FALSE(file_exists(home / "Loamster/config.tmp"));
}

TEST_F(Startup, WindowFailureEndsWithOne)
{
    add_track("valley", "Valley\n");
    CommandResult r = run_command(GAME, "env -u DISPLAY -u WAYLAND_DISPLAY " + env());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Can't create a window"), std::string::npos) << r.err;
    EXPECT_NE(log().find("Can't create window"), std::string::npos);
    // A display that cannot be reached: no window nobody sees (SDL's fallback drivers), but the same end.
    r = run_command("timeout 60 " + GAME + " --track valley", "env -u WAYLAND_DISPLAY DISPLAY=:7913 " + env());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Can't create a window"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--headless"), std::string::npos) << r.err;
}

}  // namespace
