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

// The race time of the telemetry's last row (-1000 when there is none yet).
double last_race_time(const std::string& csv)
{
    std::string text = read_file(csv);
    size_t end = text.find_last_of('\n', text.size() >= 2 ? text.size() - 2 : 0);
    double t = -1000;
    if (end != std::string::npos && sscanf(text.c_str() + end + 1, "%lf,", &t) != 1) t = -1000;
    return t;
}

// Waits (up to two minutes) until the race time reaches t.
bool wait_race_time(const std::string& csv, double t)
{
    for (int i = 0; i < 1200; i++) {
        if (last_race_time(csv) >= t) return true;
        usleep(100000);
    }
    return false;
}

TEST(MenusDisplay, ANewPlayerRacesOnTheChosenTrackAndLeavesThroughTheExitQuestion)
{
    TempDir home;
    Game g = start_at_menu(home, "--super-debug --quit-after 240");
    // New Race, Track, the first track of the chooser (the arena: the empty Prev Page is skipped), Start.
    press_keys_seen(home, "Return Down Down Return Down Return Down Return");
    ASSERT_TRUE(wait_for_log(home, "Max loading delay was")) << "no race started";
    std::string log = read_file(home / "Loamster/lastlog.txt");
    EXPECT_NE(log.find("Loading '@arena'"), std::string::npos) << log;

    // Escape on the exit question keeps playing.
    press_keys_seen(home, "Escape Down Down Down Down Down Down Down Down Return Escape");
    EXPECT_EQ(wait_game_for(g, 1.5), -1) << "the game ended";
    // The mouse: a click on Quit (the ninth row of the main menu) asks, any key then ends the game.
    press_keys_seen(home, "Escape");
    xdo_seen(home, "mousemove --window " + std::to_string(game_window(g)) + " 60 141 click 1");
    press_keys("space");
    EXPECT_EQ(wait_game_for(g, 20), 0);
    if (kill(g.pid, 0) == 0) kill(g.pid, SIGKILL);
    EXPECT_NE(read_file(home / "Loamster/config").find("track=arena"), std::string::npos) << "the menus' track is kept";
}

TEST(MenusDisplay, ACapturedThrottleKeyRidesTheBikeAfterARestart)
{
    TempDir home;
    {
        Game g = start_at_menu(home, "--super-debug --quit-after 120");
        // Customize Controls, Throttle, Enter, then the new key; out through Quit.
        press_keys_seen(home, "Down Down Down Down Down Down Down Return Down Return k");
        usleep(800000);   // the capture takes the key a quarter second after it, as a player lets go
        press_keys_seen(home, "Escape Escape Down Down Down Down Down Down Down Down Return");
        press_keys("space");
        ASSERT_EQ(wait_game_for(g, 20), 0);
    }
    std::string config = read_file(home / "Loamster/config");
    ASSERT_NE(config.find("throttle_key=(k)K\n"), std::string::npos) << config;

    // The next start reads it: K opens the throttle once the gate has dropped.
    std::string csv = home / "ride.csv";
    Game g = start_game(home.path, std::string(WINDOW) + " --track testpad --race --quit-after 120 --telemetry '" + csv + "'");
    ASSERT_TRUE(wait_for_log(home, "Max loading delay was"));
    xdo("windowfocus --sync " + std::to_string(game_window(g)));
    // Race time (negative before the drop) as the telemetry has it so far (its file is renamed into
    // place at the end), however slowly the game runs.
    const std::string growing = csv + ".tmp";
    ASSERT_TRUE(wait_race_time(growing, 0.5)) << "the gate did not drop";
    xdo("keydown k");
    double held = last_race_time(growing);
    wait_race_time(growing, held + 2);
    xdo("keyup k");
    kill(g.pid, SIGTERM);
    EXPECT_EQ(wait_game(g), 0);
    EXPECT_GT(top_speed(csv), 5) << "mph with the new throttle key held";
}

}  // namespace
