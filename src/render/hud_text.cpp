// The text overlay: results board, frame rate, race time, ping, speed, render statistics, the sticky
// dab note and the game messages, in a block of 50 lines per screen.
#include <GL/gl.h>
#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "physics/bike.h"
#include "physics/controls.h"
#include "race/gates.h"
#include "race/online.h"
#include "race/race_clock.h"
#include "race/results.h"
#include "race/riders.h"
#include "render/font.h"
#include "render/hud.h"
#include "render/hud_draw.h"
#include "render/overlay.h"
#include "render/render_settings.h"

// Defined here and cleared by render_stats_reset, frame counts and maxima alike.
RenderStats render_stats;

void render_stats_reset() { render_stats = RenderStats{}; }

namespace {

constexpr int RESULTS_MAX = MAX_RIDERS;
// In text units; after a board the pen moves right by this much, so later lines sit beside it.
constexpr float BOARD_WIDTH = 19.5f;

// The pen of the text block: x in units, line number (line k spans y -k .. -k + 1).
struct TextPen {
    float x;
    // Starts at 0, or 3 when the race ticker covers the top.
    float line;
};

void pen_write(TextPen* pen, float r, float g, float b, const char* text)
{
    glPushMatrix();
    glTranslatef(pen->x, -pen->line, 0);
    text_draw_shadowed(r, g, b, 1, text);
    glPopMatrix();
    // Each write moves one line down the screen, since y is -line.
    pen->line += 1;
}

void column(float x, float y, float size, float r, float g, float b, const char* text)
{
    glPushMatrix();
    glTranslatef(x, y, 0);
    glScalef(size, size, 1);
    text_draw_shadowed(r, g, b, 1, text);
    glPopMatrix();
}

// Moves only the pen's x, not its line. Rows take one unit each, odd rows get a faint white
// stripe, and the watched rider is brighter than the rest.
void results_board(int watched, TextPen* pen)
{
    static ResultsLine lines[RESULTS_MAX];
    int n = results_board_lines(lines, RESULTS_MAX);
    if (n == 0) return;
    const float x0 = 0.25f, columns[6] = {0, 2, 5, 8, 13, 18};
    float y = -0.25f - pen->line;
    column(x0, y, 1, 1, 1, 1, race.results_frozen ? "Final Results" : "Unofficial Results");
    y -= 1;
    static const char* const headers[6] = {"Pos.", "No.", "Lap", "Gap", "Best Time", "BLap"};
    for (int c = 0; c < 6; c++) column(x0 + columns[c], y + 0.5f, 0.5f, 1, 1, 1, headers[c]);
    y -= 0.5f;
    for (int i = 0; i < n; i++) {
        const ResultsLine& l = lines[i];
        y -= 1;
        if (i % 2 == 1) hud_colour_quad(x0, y, x0 + BOARD_WIDTH - 0.5f, y + 1, 1, 1, 1, 0.25f);
        const float grey = l.rider == watched ? 1.0f : 0.75f;
        const char* fields[6] = {l.position, l.number, l.laps, l.gap, l.best, l.best_lap};
        for (int c = 0; c < 6; c++) column(x0 + columns[c], y, 1, grey, grey, grey, fields[c]);
    }
    if (race.results_frozen) {
        // Race time is the first classified rider's final_time since the gate drop, 0 when
        // missing; red penalty lines follow for riders with a penalty or taken laps.
        int finish = final_classification.count > 0 ? final_classification.entries[0].final_time : 0;
        long ms = finish > 0 ? long(double(finish - race.gate_drop_step) * SIM_STEP * 1000.0) : 0;
        char text[96];
        snprintf(text, sizeof text, "Total Race Time: %ld:%02ld.%03ld", ms / 60000, ms / 1000 % 60, ms % 1000);
        y -= 1;
        column(x0, y, 1, 0.75f, 0.75f, 0.75f, text);
        for (int i = 0; i < final_classification.count; i++) {
            const FinalEntry& e = final_classification.entries[i];
            const Bike* bike = rider_table[e.rider].bike;
            if (!bike || (e.penalty <= 0 && e.laps_taken <= 0)) continue;
            penalty_text(e, bike->number, text, sizeof text);
            y -= 1;
            column(x0, y, 1, 1, 0, 0, text);
        }
    }
    pen->x += BOARD_WIDTH;
}

void render_statistics(TextPen* pen)
{
    static const char* const names[RENDER_STATS] = {"Ground polygons", "Model polygons", "Billboards",
                                                    "Decals", "Texture Changes", "Shader Changes"};
    char text[96];
    for (int i = 0; i < RENDER_STATS; i++) {
        // The maximum is raised before display, so it includes this frame.
        render_stats.maximum[i] = std::max(render_stats.maximum[i], render_stats.frame[i]);
        snprintf(text, sizeof text, "%s - %d max=%d", names[i], render_stats.frame[i], render_stats.maximum[i]);
        pen_write(pen, 1, 1, 1, text);
    }
}

}  // namespace

void hud_text(int rider, FrameExtremes* extremes)
{
    const Bike* bike = rider >= 0 && rider < MAX_RIDERS ? rider_table[rider].bike : nullptr;
    overlay_begin_screen(50);
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The race ticker over the trackside view is 2.25 of its 40 units high: three of our 50 lines.
    TextPen pen{0, hud_options.below_ticker ? 3.0f : 0.0f};
    char text[128];
    results_board(rider, &pen);
    if (hud_options.draw_fps && extremes) {
        // From the longest frame: 0.05 seconds gives 20. Longest 0 and shortest 1.0 let the next
        // frames replace both.
        int fps = extremes->longest > 0 ? int(1.0 / extremes->longest) : 0;
        snprintf(text, sizeof text, "FPS - %d", fps);
        pen_write(&pen, 1, 1, 1, text);
        extremes->longest = 0;
        extremes->shortest = 1.0;
    }
    if (hud_options.draw_time) {
        // Clamped at 0, so the clock shows 0:00.0 before the gate drop.
        long ms = std::max(0L, long(double(race.race_step - race.gate_drop_step) * SIM_STEP * 1000.0));
        snprintf(text, sizeof text, "Time - %ld:%02ld.%ld ", ms / 60000, ms / 1000 % 60, ms % 1000 / 100);
        pen_write(&pen, 1, 1, 1, text);
    }
    int ping_steps = 0, server_step = 0;
    if (hud_options.draw_ping && net.connected && net.local_slot < MAX_RIDERS && hud_hooks.ping &&
        hud_hooks.ping(&ping_steps, &server_step)) {
        snprintf(text, sizeof text, "Ping - %dms (%dms offset)", int(ping_steps * SIM_STEP * 1000),
                 int((server_step - race.race_step) * SIM_STEP * 1000));
        pen_write(&pen, 1, 1, 1, text);
    }
    if (hud_options.draw_speed && bike) {
        const dReal* v = dBodyGetLinearVel(bike->bodies[BODY_FRAME]);
        double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) * 0.6818182;
        snprintf(text, sizeof text, "Speed - %.2f", speed);
        pen_write(&pen, 1, 1, 1, text);
    }
    if (render_settings.draw_render_stats) render_statistics(&pen);
    // Cleared on every call, shown or not, so counts never add up across calls.
    for (int i = 0; i < RENDER_STATS; i++) render_stats.frame[i] = 0;
    if (controls_sticky_dab_on()) pen_write(&pen, 1, 1, 1, "Dabbing!");
    // A null hook shows no messages; otherwise lines are read until it returns null.
    for (int k = 0; hud_hooks.message_line; k++) {
        const char* line = hud_hooks.message_line(k);
        if (!line) break;
        pen_write(&pen, 1, 1, 1, line);
    }
    glPopAttrib();
    overlay_end();
}

void hud_caption(const char* text, float units, float line)
{
    overlay_begin_screen(units);
    float half_width, half_height;
    overlay_extent(&half_width, &half_height);
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTranslatef(0, -line, 0);
    // Letters are 1/units of the height, so the width is units * half_width / half_height letters:
    // 26.7 for units 20 on a 4:3 view.
    text_draw_centred_shadowed(1, 1, 1, 1, 0, units * half_width / half_height, text);
    glPopAttrib();
    overlay_end();
}
