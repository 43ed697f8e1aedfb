// The game in a real X window: keys pressed from outside with xdotool reach the bike, Tab cycles the
// views, the window's close request ends the program with status 0, and --record-video writes whole
// P6 frames of the window's size.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/game_process.h"
#include "support/temp_dir.h"

namespace {

// Race time of the first logged input event with this code and state (logged with --super-debug).
double event_time(const std::string& log, const char* code, const char* state)
{
    std::string key = std::string("Input event ") + code + " " + state + " at race time ";
    size_t at = log.find(key);
    return at == std::string::npos ? NAN : atof(log.c_str() + at + key.size());
}

struct Row {
    double t, speed, steer;
};

std::vector<Row> read_telemetry(const std::string& path)
{
    std::vector<Row> rows;
    std::istringstream in(read_file(path));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        Row r;
        if (sscanf(line.c_str(), "%lf,%*f,%*f,%*f,%lf,%*f,%*d,%*f,%lf", &r.t, &r.speed, &r.steer) == 3) rows.push_back(r);
    }
    return rows;
}

// The mean steering angle and the top speed over the race times from..to.
void over(const std::vector<Row>& rows, double from, double to, double* steer, double* top_speed)
{
    double sum = 0;
    int n = 0;
    *top_speed = 0;
    for (const Row& r : rows)
        if (r.t >= from && r.t <= to) {
            sum += r.steer;
            n++;
            *top_speed = std::max(*top_speed, r.speed);
        }
    *steer = n ? sum / n : NAN;
}

TEST(FrameLoopDisplay, KeysFromOutsideRideTheBikeAndTabCyclesTheViews)
{
    TempDir home;
    std::string csv = home / "ride.csv";
    Game g = start_game(home.path, "--track testpad --race --windowed --width 320 --height 240 --super-debug "
                                   "--quit-after 120 --telemetry '" + csv + "'");
    ASSERT_TRUE(wait_for_log(home, "Max loading delay was")) << "the race did not start";
    usleep(500000);
    // Foot down behind the gate; steer left, then right; once the gate has dropped (13 to 15 s after
    // set-up) open the throttle.
    xdo("keydown Control_R");
    sleep(1);
    xdo("keydown Left");
    sleep(1);
    xdo("keyup Left");
    usleep(500000);
    xdo("keydown Right");
    sleep(1);
    xdo("keyup Right");
    sleep(13);
    xdo("keydown x");
    usleep(1500000);
    xdo("keyup x Control_R");
    for (int i = 0; i < 3; i++) {
        xdo("key Tab");
        usleep(300000);
    }
    sleep(1);
    kill(g.pid, SIGTERM);
    EXPECT_EQ(wait_game(g), 0);

    std::string log = read_file(home / "Loamster/lastlog.txt");
    double left_off = event_time(log, "0x114b", "released"), right_off = event_time(log, "0x114d", "released");
    double throttle_on = event_time(log, "0x102d", "pressed"), throttle_off = event_time(log, "0x102d", "released");
    ASSERT_FALSE(std::isnan(left_off) || std::isnan(right_off) || std::isnan(throttle_on) || std::isnan(throttle_off)) << log;
    ASSERT_GT(throttle_on, 0.0) << "the gate had not dropped";

    std::vector<Row> rows = read_telemetry(csv);
    ASSERT_FALSE(rows.empty());
    double steer_left, steer_right, speed_before, speed_during, unused;
    over(rows, left_off - 0.3, left_off, &steer_left, &unused);
    over(rows, right_off - 0.3, right_off, &steer_right, &unused);
    // Reversed Steering (a new player's setting) turns Left into a negative steering input, the
    // command that leans and turns the riding bike to the left; the standing bike's bars follow it.
    EXPECT_LT(steer_left, -20) << "the bars turn one way while Left is held";
    EXPECT_GT(steer_right, 20) << "and the other way while Right is held";
    over(rows, throttle_on - 0.5, throttle_on, &unused, &speed_before);
    over(rows, throttle_on, throttle_off + 0.1, &unused, &speed_during);
    EXPECT_GT(speed_during, speed_before + 4) << "mph while the throttle is held";

    // Rider view -> chase -> trackside camera -> rider view.
    size_t chase = log.find("View mode 3\n"), camera = log.find("View mode 4\n", chase), rider = log.find("View mode 0\n", camera);
    EXPECT_NE(chase, std::string::npos);
    EXPECT_NE(camera, std::string::npos);
    EXPECT_NE(rider, std::string::npos);
}

TEST(FrameLoopDisplay, CloseRequestEndsWithStatusZero)
{
    TempDir home;
    const std::string err = home / "stderr.txt";
    Game g = start_game(home.path, "--windowed --width 320 --height 240 --quit-after 60", "/dev/null", err);
    ASSERT_TRUE(wait_for_log(home, "Creating OpenGL context"));
    unsigned long window = game_window(g);
    ASSERT_NE(window, 0u);
    send_close_request(window);
    EXPECT_EQ(wait_game(g), 0);
    EXPECT_NE(read_file(home / "Loamster/lastlog.txt").find("Window shutdown complete"), std::string::npos);
    // A machine without a sound card: the sound library's complaints go to the log, not the terminal.
    EXPECT_EQ(read_file(err).find("ALSA lib"), std::string::npos) << read_file(err);
}

TEST(FrameLoopDisplay, RecordVideoWritesWholeP6FramesOfTheWindowSize)
{
    TempDir home;
    std::string out = home / "video.ppm";
    Game g = start_game(home.path, "--track testpad --race --windowed --width 320 --height 240 --record-video --quit-after 1",
                        out);
    EXPECT_EQ(wait_game(g), 0);
    std::string video = read_file(out);
    const std::string header = "P6\n320 240\n255\n";
    const size_t frame = header.size() + 320 * 240 * 3;
    ASSERT_GT(video.size(), 0u);
    EXPECT_EQ(video.size() % frame, 0u) << "a partial frame";
    size_t frames = video.size() / frame;
    EXPECT_GE(frames, 8u);   // a second of race at up to 128 frames per second
    for (size_t i = 0; i < frames; i++) ASSERT_EQ(video.compare(i * frame, header.size(), header), 0) << "frame " << i;
    // The frames show the drawn view, not a black or empty buffer: at the top in the middle, where the
    // head-up display draws nothing, is sky, blue above green above red.
    const unsigned char* px = reinterpret_cast<const unsigned char*>(video.data() + header.size() + (2 * 320 + 160) * 3);
    EXPECT_GT(px[2], 150);
    EXPECT_GT(px[2], px[1]);
    EXPECT_GT(px[1], px[0]);
}

// T opens the console over the race: the window darkens, the race stands still behind it, a command
// typed and Entered runs (and Up brings it back), Escape closes it and the race goes on.
TEST(FrameLoopDisplay, TheChatKeyOpensTheConsoleOverTheRace)
{
    TempDir home;
    Game g = start_game(home.path, "--track testpad --race --windowed --width 160 --height 120 --super-debug --quit-after 120");
    ASSERT_TRUE(wait_for_log(home, "Max loading delay was")) << "the race did not start";
    unsigned long window = game_window(g);
    sleep(2);
    double before = window_brightness(window);
    xdo("key t");
    sleep(1);
    double open = window_brightness(window);
    xdo("type --delay 60 /togglefps");
    xdo("key Return");
    bool on = wait_for_log(home, "FPS display ON");
    xdo("key Up");
    xdo("key Return");
    bool off = wait_for_log(home, "FPS display OFF");
    sleep(1);
    xdo("key Escape");
    sleep(2);
    xdo("key c");   // a key after the console closed, to read the race time it came at
    sleep(1);
    kill(g.pid, SIGTERM);
    EXPECT_EQ(wait_game(g), 0);
    EXPECT_TRUE(on) << "the typed command ran";
    EXPECT_TRUE(off) << "Up brought the line back";
    ASSERT_GT(before, 0) << "the window could not be read";
    EXPECT_LT(open, before * 0.5) << "the console's black at 75 % over the view";

    // The race's clock stood still while the console was open and went on after Escape.
    std::string log = read_file(home / "Loamster/lastlog.txt");
    double opened = event_time(log, "0x1014", "pressed"), entered = event_time(log, "0x101c", "pressed");
    double after = event_time(log, "0x102e", "pressed");
    ASSERT_FALSE(std::isnan(opened) || std::isnan(entered) || std::isnan(after)) << log;
    EXPECT_NEAR(entered, opened, 0.05);
    EXPECT_GT(after, entered + 1.5);
}

// A demo named on the command line plays in the window; with the menu closed, Skip moves the replay a
// second on and Rewind a second back (the telemetry's clock jumps with it).
TEST(FrameLoopDisplay, DemoPlaysInTheWindowWithSkipAndRewind)
{
    TempDir home;
    write_file(home / "setup.txt", "arcade=Yes\n");
    std::string demo = home / "ride.lmdemo", csv = home / "replay.csv";
    CommandResult ride = run_command(std::string(LM_GAME_DIR) + "/../tools/lmride --track testpad --as-built --setup " + home.path +
                                         "/setup.txt --drop 2 --inputs " + LM_SOURCE_DIR +
                                         "/tests/race/data/testpad_two_laps.csv --seconds 20 --record " + demo,
                                     "LM_HOME=" + std::string(LM_GAME_DIR) + " XDG_DATA_HOME=" + home.path + " ");
    ASSERT_EQ(ride.status, 0) << ride.err;
    Game g = start_game(home.path, "--windowed --width 320 --height 240 --quit-after 60 --telemetry '" + csv + "' '" + demo + "'");
    ASSERT_TRUE(wait_for_log(home, "Playing demo")) << "the demo did not open";
    ASSERT_TRUE(wait_for_log(home, "Max loading delay was"));
    sleep(1);
    xdo("key Escape");   // the menu opens over a replay at the start
    usleep(300000);
    xdo("key slash");
    sleep(1);
    xdo("key backslash");
    usleep(500000);
    kill(g.pid, SIGTERM);
    EXPECT_EQ(wait_game(g), 0);
    std::vector<double> t;
    std::istringstream in(read_file(csv));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) t.push_back(atof(line.c_str()));
    ASSERT_GT(t.size(), 100u);
    int skips = 0, rewinds = 0;
    for (size_t i = 1; i < t.size(); i++) {
        double d = t[i] - t[i - 1];
        if (std::fabs(d - 1.0) < 0.02) skips++;
        if (std::fabs(d + 1.0) < 0.02) rewinds++;
    }
    EXPECT_EQ(skips, 1);
    EXPECT_EQ(rewinds, 1);
}

}  // namespace
