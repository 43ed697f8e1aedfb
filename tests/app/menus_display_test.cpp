// The menus as a new player meets them, in a real window with real key presses and mouse clicks: from
// the main menu to a race on a chosen track, a throttle key captured in Customize Controls that rides
// the bike and is still there after a restart, and the way out through the exit question.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "support/game_process.h"
#include "support/temp_dir.h"

namespace {

constexpr const char* WINDOW = "--windowed --width 640 --height 480";

// Starts the game and waits until its main menu takes keys.
Game start_at_menu(const TempDir& home, const std::string& args)
{
    Game g = start_game(home.path, std::string(WINDOW) + " " + args);
    EXPECT_TRUE(wait_for_log(home, "Physics threads")) << "the game did not start";
    unsigned long window = game_window(g);
    EXPECT_NE(window, 0u);
    xdo("windowfocus --sync " + std::to_string(window));
    usleep(500000);
    return g;
}

// The highest speed (mph) the telemetry file shows.
double top_speed(const std::string& csv)
{
    std::istringstream in(read_file(csv));
    std::string line;
    std::getline(in, line);
    double top = 0, t, speed;
    while (std::getline(in, line))
        if (sscanf(line.c_str(), "%lf,%*f,%*f,%*f,%lf", &t, &speed) == 2) top = std::max(top, speed);
    return top;
}

TEST(MenusDisplay, ANewPlayerRacesOnTheChosenTrackAndLeavesThroughTheExitQuestion)
{
    TempDir home;
    Game g = start_at_menu(home, "--debug --quit-after 240");
    // New Race, Track, the first track of the chooser (the arena: the empty Prev Page is skipped), Start.
    press_keys("Return Down Down Return Down Return Down Return");
    ASSERT_TRUE(wait_for_log(home, "Max loading delay was")) << "no race started";
    std::string log = read_file(home / "Loamster/lastlog.txt");
    EXPECT_NE(log.find("Loading '@arena'"), std::string::npos) << log;

    // Escape on the exit question keeps playing.
    press_keys("Escape Down Down Down Down Down Down Down Down Return Escape");
    EXPECT_EQ(wait_game_for(g, 1.5), -1) << "the game ended";
    // The mouse: a click on Quit (the ninth row of the main menu) asks, any key then ends the game.
    press_keys("Escape");
    xdo("mousemove --window " + std::to_string(game_window(g)) + " 60 141 click 1");
    usleep(500000);
    press_keys("space");
    EXPECT_EQ(wait_game_for(g, 20), 0);
    if (kill(g.pid, 0) == 0) kill(g.pid, SIGKILL);
    EXPECT_NE(read_file(home / "Loamster/config").find("track=arena"), std::string::npos) << "the menus' track is kept";
}

TEST(MenusDisplay, ACapturedThrottleKeyRidesTheBikeAfterARestart)
{
    TempDir home;
    {
        Game g = start_at_menu(home, "--quit-after 120");
        // Customize Controls, Throttle, Enter, then the new key; out through Quit.
        press_keys("Down Down Down Down Down Down Down Return Down Return k");
        press_keys("Escape Escape Down Down Down Down Down Down Down Down Return space");
        ASSERT_EQ(wait_game_for(g, 20), 0);
    }
    std::string config = read_file(home / "Loamster/config");
    ASSERT_NE(config.find("throttle_key=(k)K\n"), std::string::npos) << config;

    // The next start reads it: K opens the throttle once the gate has dropped.
    std::string csv = home / "ride.csv";
    Game g = start_game(home.path, std::string(WINDOW) + " --track testpad --race --quit-after 120 --telemetry '" + csv + "'");
    ASSERT_TRUE(wait_for_log(home, "Max loading delay was"));
    xdo("windowfocus --sync " + std::to_string(game_window(g)));
    sleep(16);
    xdo("keydown k");
    sleep(2);
    xdo("keyup k");
    kill(g.pid, SIGTERM);
    EXPECT_EQ(wait_game(g), 0);
    EXPECT_GT(top_speed(csv), 5) << "mph with the new throttle key held";
}

}  // namespace
