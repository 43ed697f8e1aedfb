// Text and the head-up display drawn by a real driver (a hidden window under xvfb-run) and read back:
// a text in a known colour covers the box its measured width gives, blank text draws nothing, the
// tachometer's needle lies on the angle of the engine speed, a HUD frame shows its instruments and
// messages over a plain background, the title screen its picture, status line and version text; and
// the game itself shows the title screen first.
#include <gtest/gtest.h>

// Xlib names a type Font too: its own is renamed here.
#define Font XlibFont
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Font
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/growlist.h"
#include "content/datafile.h"
#include "content/image.h"
#include "content/texture.h"
#include "content/track.h"
#include "content/track_objects.h"
#include "physics/bike.h"
#include "race/gates.h"
#include "race/race_clock.h"
#include "race/race_fixture.h"
#include "race/riders.h"
#include "race/world_tick.h"
#include "render/font.h"
#include "render/gl_caps.h"
#include "render/hud.h"
#include "render/overlay.h"
#include "render/screenshot.h"
#include "render/title.h"
#include "support/gl_window.h"
#include "support/messages.h"
#include "support/temp_dir.h"

namespace {

constexpr int WIDTH = 320, HEIGHT = 240;

struct Rgb {
    int r, g, b;
};

struct HudDisplay : ::testing::Test {
    GlWindow gl;
    TempDir user;
    HudHooks saved_hooks = hud_hooks;

    void SetUp() override
    {
        setenv("XDG_DATA_HOME", user.path.c_str(), 1);
        setenv("LM_HOME", LM_GAME_DIR, 1);
        data_shutdown();
        const char* why = nullptr;
        ASSERT_TRUE(gl_window_open(&gl, WIDTH, HEIGHT, &why)) << "no GL window (run under xvfb-run): " << why;
        gl_caps_init();
        ASSERT_TRUE(gl_caps.context);
        fonts_load();
        hud_pictures_load();
        ASSERT_NE(font_main.texture, 0u);
        overlay_projection_default(WIDTH, HEIGHT);
        race_state_reset();
        hud_hooks.message_line = nullptr;   // messages of earlier tests stay off the frames
    }
    void TearDown() override
    {
        hud_options = HudOptions{};
        hud_hooks = saved_hooks;
        for (Rider& r : rider_table) r = Rider{};
        race_order_clear();
        race_state_reset();
        fonts_free();
        hud_pictures_forget();
        texture_sweep(TEXTURE_SWEEP_ALL);
        gl_caps_reset();
        gl_window_close(&gl);
        data_shutdown();
        unsetenv("LM_HOME");
        unsetenv("XDG_DATA_HOME");
    }

    static void clear(float r, float g, float b)
    {
        glClearColor(r, g, b, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // The frame as rows from the top.
    static std::vector<Rgb> frame()
    {
        std::vector<uint8_t> raw(WIDTH * HEIGHT * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, raw.data());
        std::vector<Rgb> out(WIDTH * HEIGHT);
        for (int y = 0; y < HEIGHT; y++)
            for (int x = 0; x < WIDTH; x++) {
                const uint8_t* p = &raw[(size_t(HEIGHT - 1 - y) * WIDTH + size_t(x)) * 3];
                out[size_t(y) * WIDTH + size_t(x)] = {p[0], p[1], p[2]};
            }
        return out;
    }
};

// Pixels inside the rectangle x0 <= x < x1, y0 <= y < y1 that differ from the background.
int changed(const std::vector<Rgb>& f, int x0, int y0, int x1, int y1, Rgb background)
{
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            const Rgb& p = f[size_t(y) * WIDTH + size_t(x)];
            if (std::abs(p.r - background.r) + std::abs(p.g - background.g) + std::abs(p.b - background.b) > 30) n++;
        }
    return n;
}

// Light, colourless pixels in the bottom-right corner (140 x 16), where the version text stands.
int neutral_grey(const std::vector<Rgb>& f, int w, int h)
{
    int n = 0;
    for (int y = h - 16; y < h; y++)
        for (int x = w - 140; x < w; x++) {
            const Rgb& p = f[size_t(y) * size_t(w) + size_t(x)];
            if (p.r > 120 && std::abs(p.r - p.g) < 12 && std::abs(p.g - p.b) < 12) n++;
        }
    return n;
}

const char* one_message(int k) { return k == 0 ? "Hello rider" : nullptr; }

}  // namespace

TEST_F(HudDisplay, TextCoversItsMeasuredBox)
{
    clear(0, 0, 0);
    // 10 lines per screen: one line is 24 pixels high, starting at the top-left corner.
    overlay_begin_screen(10);
    const char* text = "Loamster 42";
    text_draw_colour(0, 1, 0, 1, text);
    overlay_end();
    const float width_px = text_width(text) * 24;
    std::vector<Rgb> f = frame();
    int min_x = WIDTH, max_x = -1, min_y = HEIGHT, max_y = -1, green = 0;
    for (int y = 0; y < HEIGHT; y++)
        for (int x = 0; x < WIDTH; x++) {
            const Rgb& p = f[size_t(y) * WIDTH + size_t(x)];
            if (p.g > 100 && p.r < 30 && p.b < 30) {
                green++;
                min_x = std::min(min_x, x);
                max_x = std::max(max_x, x);
                min_y = std::min(min_y, y);
                max_y = std::max(max_y, y);
            }
            EXPECT_LT(p.r + p.b, 60) << "only green was drawn, at " << x << "," << y;
        }
    ASSERT_GT(green, 100);
    EXPECT_GE(min_x, 0);
    EXPECT_LE(min_x, 6);
    EXPECT_LE(max_x, int(width_px) + 1);
    EXPECT_GE(max_x, int(width_px) - 8);
    EXPECT_GE(min_y, 0);
    EXPECT_LE(max_y, 24);
    EXPECT_GE(max_y - min_y, 12) << "the glyphs fill most of the line's height";
}

TEST_F(HudDisplay, BlankTextDrawsNothingAndShadowsStayDark)
{
    clear(0.5f, 0.5f, 0.5f);
    overlay_begin_screen(10);
    text_draw_white("   \t \n ");
    overlay_end();
    EXPECT_EQ(changed(frame(), 0, 0, WIDTH, HEIGHT, {127, 127, 127}), 0);

    // A red-coded text with its shadow: no red pixel lies outside the text's own pixels' reach, and
    // the shadow darkens the grey below and to the right of the glyphs.
    overlay_begin_screen(10);
    text_draw_shadowed(1, 1, 1, 1, "\x1b[31mHHHH");
    overlay_end();
    std::vector<Rgb> f = frame();
    int red = 0, dark = 0;
    for (const Rgb& p : f) {
        if (p.r > 150 && p.g < 60 && p.b < 60) red++;
        if (p.r < 110 && p.g < 110 && p.b < 110 && std::abs(p.r - p.g) < 8) dark++;
    }
    EXPECT_GT(red, 50);
    EXPECT_GT(dark, 10);
}

namespace {

// A bike standing in for a rider: the instruments read its engine speed, gear, number and gates.
struct HudRider : HudDisplay {
    std::unique_ptr<Bike> bike = std::make_unique<Bike>();
    TimingData saved_timing;

    void SetUp() override
    {
        HudDisplay::SetUp();
        saved_timing = track_objects.timing;
        track_objects.timing = TimingData{};
        snprintf(bike->number, sizeof bike->number, "%s", "42");
        rider_table[0].bike = bike.get();
        rider_table[0].kind = RIDER_HUMAN;
        hud_options.lean_indicator = false;   // the stand-in has no bodies
        race.race_step = 10000;               // past the start card
    }
    void TearDown() override
    {
        growlist_free(&bike->gate_times);
        track_objects.timing = saved_timing;
        HudDisplay::TearDown();
    }
};

}  // namespace

TEST_F(HudRider, NeedleLiesOnTheAngleOfTheEngineSpeed)
{
    // The tachometer's centre: s = 0.2334 H left of and above the bottom-right corner; H is 120 pixels.
    const float H = HEIGHT / 2.0f, s = 0.23340251f * H;
    const float cx = WIDTH - s, cy = HEIGHT - s;   // rows from the top
    for (float rpm : {0.0f, 4000.0f, 8000.0f, 12500.0f, 16000.0f}) {
        bike->engine_speed = rpm / 9.549296f;
        clear(0, 0, 0);
        hud_instruments(0);
        std::vector<Rgb> f = frame();
        double sx = 0, sy = 0;
        int n = 0;
        for (int y = 0; y < HEIGHT; y++)
            for (int x = 0; x < WIDTH; x++) {
                const Rgb& p = f[size_t(y) * WIDTH + size_t(x)];
                if (std::abs(p.r - 191) > 4 || p.g > 3 || p.b > 3) continue;
                double dx = x + 0.5 - cx, dy = cy - (y + 0.5);
                double r = std::hypot(dx, dy);
                if (r < 0.4 * s || r > 0.8 * s) continue;
                sx += dx / r;
                sy += dy / r;
                n++;
            }
        ASSERT_GT(n, 5) << "needle pixels at " << rpm << " rpm";
        double degrees = std::atan2(sx, sy) * 180 / M_PI;
        EXPECT_NEAR(degrees, tach_needle_degrees(rpm), 6) << rpm << " rpm";
    }
}

TEST_F(HudRider, InstrumentsAndMessagesOverAPlainBackground)
{
    const Rgb background{51, 102, 153};
    hud_hooks.message_line = one_message;
    hud_options.draw_time = true;
    clear(0.2f, 0.4f, 0.6f);
    hud_instruments(0);
    FrameExtremes extremes{0.02, 0.01};
    hud_options.draw_fps = true;
    hud_text(0, &extremes);
    std::vector<Rgb> f = frame();
    const int s = int(0.2334f * HEIGHT / 2);
    // The tachometer's picture at the bottom right, the pit board at the bottom left.
    EXPECT_GT(changed(f, WIDTH - 2 * s, HEIGHT - 2 * s, WIDTH, HEIGHT, background), 2 * s * s);
    EXPECT_GT(changed(f, 0, HEIGHT - 70, 60, HEIGHT - 20, background), 1000);
    // Text lines at the top left (50 lines per screen: 4.8 pixels each): FPS, Time, the message.
    EXPECT_GT(changed(f, 0, 0, 80, 15, background), 40);
    // The rest of the screen is untouched.
    EXPECT_EQ(changed(f, WIDTH / 2 - 40, HEIGHT / 2 - 40, WIDTH / 2 + 40, HEIGHT / 2 + 40, background), 0);
    // The frame rate display reset the frame extremes.
    EXPECT_EQ(extremes.longest, 0.0);
    EXPECT_EQ(extremes.shortest, 1.0);
}

TEST_F(HudDisplay, TitleScreenShowsPictureStatusAndVersion)
{
    title_screen("");
    std::vector<Rgb> plain = frame();
    title_screen("LOADING TRACK");
    std::vector<Rgb> f = frame();
    // 25 lines per screen: the status line's bright pixels in the first line at the left, where the
    // picture alone has none.
    auto bright = [](const std::vector<Rgb>& g) {
        int n = 0;
        for (int y = 0; y < 10; y++)
            for (int x = 0; x < 120; x++) {
                const Rgb& p = g[size_t(y) * WIDTH + size_t(x)];
                if (p.r > 180 && p.g > 180 && p.b > 180) n++;
            }
        return n;
    };
    EXPECT_EQ(bright(plain), 0);
    EXPECT_GT(bright(f), 30);
    // The picture fills the screen (a 4:3 screen: full height, sides cut): it matches the generated
    // picture sampled at the same places.
    Image title;
    ASSERT_TRUE(png_read("@title.png", &title));
    const int tw = title.width, th = title.height;
    double sum = 0;
    int n = 0;
    for (int y = 40; y < HEIGHT - 40; y += 7)
        for (int x = 10; x < WIDTH - 10; x += 7) {
            // Screen x maps to picture columns centred: the picture is 2 H wide per H of height.
            double u = 0.5 + (x + 0.5 - WIDTH / 2.0) / (2.0 * HEIGHT), v = (y + 0.5) / HEIGHT;
            const uint8_t* p = &title.pixels[(size_t(v * th) * size_t(tw) + size_t(u * tw)) * size_t(title.channels)];
            const Rgb& q = f[size_t(y) * WIDTH + size_t(x)];
            sum += std::abs(p[0] - q.r) + std::abs(p[1] - q.g) + std::abs(p[2] - q.b);
            n++;
        }
    EXPECT_LT(sum / n, 40) << "mean difference per pixel from the title picture";
    // The version text in light grey at the bottom right, over the brown ground.
    EXPECT_GT(neutral_grey(f, WIDTH, HEIGHT), 20);
}

namespace {

// Reads the game window's pixels from the X server (rows from the top).
bool grab_window(unsigned long window, std::vector<Rgb>* out, int* w, int* h)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    XWindowAttributes a;
    bool ok = XGetWindowAttributes(d, window, &a);
    XImage* img = ok ? XGetImage(d, window, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap) : nullptr;
    if (img) {
        *w = a.width;
        *h = a.height;
        out->resize(size_t(a.width) * size_t(a.height));
        for (int y = 0; y < a.height; y++)
            for (int x = 0; x < a.width; x++) {
                unsigned long p = XGetPixel(img, x, y);
                (*out)[size_t(y) * size_t(a.width) + size_t(x)] = {int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
            }
        XDestroyImage(img);
    }
    XCloseDisplay(d);
    return img != nullptr;
}

}  // namespace

// The game started by a test: stopped when the test ends however it ends (a failed assertion would
// otherwise leave it running to its --quit-after, holding up the test run), with its log shown when
// the test failed.
struct GameProcess {
    pid_t pid = -1;
    std::string log;
    ~GameProcess()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
        if (::testing::Test::HasFailure() && file_exists(log)) printf("The game's log:\n%s\n", read_file(log).c_str());
    }
};

TEST(TitleDisplay, TheGameShowsTheTitleScreenFirst)
{
    TempDir home;
    GameProcess game_process;
    game_process.log = home / "Loamster/lastlog.txt";
    pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        unsetenv("PADL_LOGFILE");
        unsetenv("PADL_OPTIONS");
        std::string game = std::string(LM_GAME_DIR) + "/loamster";
        execl(game.c_str(), game.c_str(), "--windowed", "--width", "320", "--height", "240", "--quit-after", "60",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    game_process.pid = pid;
    // Up to about 45 s: a loaded machine has once taken more than 20 s to show the window.
    unsigned long window = 0;
    for (int i = 0; i < 400 && !window; i++) {
        FILE* p = popen(("xdotool search --pid " + std::to_string(pid) + " 2>/dev/null").c_str(), "r");
        if (p) {
            if (fscanf(p, "%lu", &window) != 1) window = 0;
            pclose(p);
        }
        if (!window) usleep(100000);
    }
    ASSERT_NE(window, 0u);
    usleep(1500000);
    std::vector<Rgb> f;
    int w = 0, h = 0;
    bool grabbed = grab_window(window, &f, &w, &h);
    ASSERT_TRUE(grabbed);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    // Not the sky-blue cleared frame: mostly the title picture, whose middle holds the bright name.
    int sky = 0, bright = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const Rgb& p = f[size_t(y) * size_t(w) + size_t(x)];
            if (std::abs(p.r - 50) < 4 && std::abs(p.g - 153) < 4 && std::abs(p.b - 204) < 4) sky++;
            if (p.r > 230 && p.g > 220 && p.b > 200) bright++;
        }
    EXPECT_LT(sky, w * h / 20);
    EXPECT_GT(bright, 200) << "the title's name";
    EXPECT_GT(neutral_grey(f, w, h), 20) << "the version text";
}

TEST_F(HudDisplay, ScreenshotsGoToTheUserFolderAfterTheLargestNumber)
{
    screenshot_reset();
    MessageCapture messages;
    clear(1, 0, 0);
    ASSERT_EQ(screenshot_save(WIDTH, HEIGHT), 1);   // none present
    Image shot;
    ASSERT_TRUE(png_read((user / "Loamster/screenshot001.png").c_str(), &shot));
    EXPECT_EQ(shot.width, WIDTH);
    EXPECT_EQ(shot.height, HEIGHT);
    EXPECT_EQ(shot.pixels[0], 255);
    EXPECT_EQ(shot.pixels[1], 0);

    // With number 7 present when the first screenshot of the run is taken: 8, then 9.
    screenshot_reset();
    write_file(user / "Loamster/screenshot007.png", "x");
    data_shutdown();
    EXPECT_EQ(screenshot_save(WIDTH, HEIGHT), 8);
    EXPECT_EQ(screenshot_save(WIDTH, HEIGHT), 9);
    EXPECT_TRUE(file_exists(user / "Loamster/screenshot009.png"));
    EXPECT_TRUE(messages.saw("Saved \"screenshot001.png\""));
    EXPECT_TRUE(messages.saw("Saved \"screenshot009.png\""));
    screenshot_reset();
}

namespace {

// A race on the generated test pad, drawn with a real driver.
struct HudOnARace : GameRaceTest {
    GlWindow gl;

    void SetUp() override
    {
        GameRaceTest::SetUp();
        const char* why = nullptr;
        ASSERT_TRUE(gl_window_open(&gl, WIDTH, HEIGHT, &why)) << "no GL window (run under xvfb-run): " << why;
        gl_caps_init();
        fonts_load();
        hud_pictures_load();
        overlay_projection_default(WIDTH, HEIGHT);
    }
    void TearDown() override
    {
        suspension_telemetry = SuspensionTelemetry{};
        hud_options = HudOptions{};
        GameRaceTest::TearDown();
        fonts_free();
        hud_pictures_forget();
        texture_sweep(TEXTURE_SWEEP_ALL);
        gl_caps_reset();
        gl_window_close(&gl);
    }
};

}  // namespace

TEST_F(HudOnARace, StartGateFrameWithLeanGraphMapAndStartCard)
{
    codes[18] = codes[19] = SLOT_ROBOT;
    codes[20] = SLOT_HUMAN;
    ASSERT_EQ(start("testpad"), 1);
    ASSERT_NE(track.map_texture, 0u);
    Bike* bike = rider_table[watched_rider].bike;
    ASSERT_NE(bike, nullptr);
    suspension_telemetry.on = true;
    for (int i = 0; i < 128; i++) world_tick();
    // Lean the bike 45 degrees about its own position: past the 36 degrees of the red warning.
    const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    const float at[3] = {float(p[0]), float(p[1]), float(p[2])}, axis[3] = {0, 0, 1};
    bike_translate(bike, -at[0], -at[1], -at[2]);
    bike_rotate(bike, axis, float(M_PI / 4));
    bike_translate(bike, at[0], at[1], at[2]);
    EXPECT_NEAR(std::fabs(lean_indicator_angle(bike)), M_PI / 4, 0.1);

    glClearColor(0.5f, 0.5f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    hud_instruments(watched_rider);
    hud_text(watched_rider, nullptr);
    std::vector<uint8_t> raw(WIDTH * HEIGHT * 3);
    glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, raw.data());
    if (const char* dump = getenv("LM_HUD_PICTURE")) png_write_rgb(dump, raw.data(), WIDTH, HEIGHT);
    auto px = [&](int x, int y_top) { return &raw[(size_t(HEIGHT - 1 - y_top) * WIDTH + size_t(x)) * 3]; };
    // The red band of the lean warning lies between 0.5 and 1 of 0.93 H around the centre.
    int red = 0;
    const double H = HEIGHT / 2.0, inner = 0.5 * 0.93361 * H, outer = 0.93361 * H;
    for (int y = 0; y < HEIGHT; y++)
        for (int x = 0; x < WIDTH; x++) {
            const uint8_t* c = px(x, y);
            double r = std::hypot(x + 0.5 - WIDTH / 2.0, y + 0.5 - H);
            if (c[0] > 135 && c[1] < 120 && c[2] < 120 && c[0] > c[1] + 15) {
                if (r > inner - 2 && r < outer + 2) red++;
            }
        }
    EXPECT_GT(red, 500) << "the lean warning's band";
    // The start card's name in the middle of the upper half; the map in the top-right corner.
    auto changed_in = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                const uint8_t* c = px(x, y);
                if (std::abs(c[0] - 127) + std::abs(c[1] - 127) + std::abs(c[2] - 127) > 40) n++;
            }
        return n;
    };
    EXPECT_GT(changed_in(WIDTH / 2 - 60, int(H * 0.45), WIDTH / 2 + 60, int(H * 0.75)), 100) << "start card";
    const int map = int(0.46680503 * H);
    EXPECT_GT(changed_in(WIDTH - map, 0, WIDTH, map), map * map / 2) << "track map";
    // The suspension graph's boxes left of the tachometer.
    const int s = int(0.23340251 * H);
    EXPECT_GT(changed_in(WIDTH - 8 * s, HEIGHT - 2 * s, WIDTH - 2 * s, HEIGHT), 200) << "suspension graph";
}

TEST_F(HudRider, ResultsBoardOnceTheLeaderHasFinished)
{
    track_objects.timing.valid = true;
    track_objects.timing.first_lap_count = 3;
    track_objects.timing.normal_lap_count = 3;
    race.laps_to_finish = 5;
    for (int t : {128, 256, 384, 512, 640, 768}) growlist_push(&bike->gate_times, t);
    bike->gate_progress = 6;
    race_order_update();
    const Rgb background{0, 0, 0};
    clear(0, 0, 0);
    hud_text(0, nullptr);
    EXPECT_EQ(changed(frame(), 0, 0, WIDTH, HEIGHT, background), 0) << "no board before the leader finishes";
    bike->finished = 1;
    clear(0, 0, 0);
    hud_text(0, nullptr);
    std::vector<Rgb> f = frame();
    if (const char* dump = getenv("LM_HUD_PICTURE")) {
        std::vector<uint8_t> raw;
        for (int y = HEIGHT - 1; y >= 0; y--)
            for (int x = 0; x < WIDTH; x++) {
                const Rgb& p = f[size_t(y) * WIDTH + size_t(x)];
                raw.insert(raw.end(), {uint8_t(p.r), uint8_t(p.g), uint8_t(p.b)});
            }
        png_write_rgb(dump, raw.data(), WIDTH, HEIGHT);
    }
    EXPECT_FALSE(race.results_frozen);
    // Title, header and one line in the board's columns (50 lines per screen: 4.8 pixels a line).
    EXPECT_GT(changed(f, 0, 0, 90, 15, background), 60);
    EXPECT_EQ(changed(f, 100, 20, WIDTH, HEIGHT, background), 0);
}
