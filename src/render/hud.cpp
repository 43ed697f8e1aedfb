// The instrument overlay of the watched rider.
#include "render/hud.h"

#include <GL/gl.h>
#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "content/terrain.h"
#include "content/texture.h"
#include "content/track.h"
#include "physics/bike.h"
#include "race/gates.h"
#include "race/race_clock.h"
#include "race/series.h"
#include "race/riders.h"
#include "race/world_tick.h"
#include "render/font.h"
#include "render/hud_draw.h"
#include "render/overlay.h"

HudOptions hud_options;
HudHooks hud_hooks;
HudPictures hud_pictures;

// Each id is stored as texture_load returns it; a picture that fails to load leaves 0, and
// hud_textured_quad then skips that part.
void hud_pictures_load()
{
    hud_pictures.tach = texture_load("!@tach.png");
    hud_pictures.shifter = texture_load("!@shifter.png");
    hud_pictures.pit_board = texture_load("!@pitboard.png");
    hud_pictures.title = texture_load("!@title.png");
}

// Value-initialising sets all four ids to 0, which later draws treat as no picture; the textures
// themselves are not touched.
void hud_pictures_forget() { hud_pictures = HudPictures{}; }

namespace {

constexpr float S_FACTOR = 0.23340251f;        // tachometer half size in units of H
// Like S_FACTOR, these multiply H, so the pit board, the lean band and the map scale with the
// view's height.
constexpr float PIT_BOARD_FACTOR = 0.62271790f;
constexpr float LEAN_RADIUS_FACTOR = 0.93361f;
constexpr float MAP_FACTOR = 0.46680503f;
constexpr float LEAN_WARNING = 0.6283185f;     // 36 degrees

// A box of half side s centred at (cx, cy) with a zero line: position as a white trace, and speed
// times speed_scale as a trace coloured per sample from green at damping 0 to red at 1.
void graph_box(float cx, float cy, float s, const float* position, const float* speed, const float* damping,
               float speed_scale)
{
    const SuspensionTelemetry& t = suspension_telemetry;
    glDisable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_LINE_LOOP);
    glVertex2f(cx - s, cy - s);
    glVertex2f(cx + s, cy - s);
    glVertex2f(cx + s, cy + s);
    glVertex2f(cx - s, cy + s);
    glEnd();
    glBegin(GL_LINES);
    glVertex2f(cx - s, cy);
    glVertex2f(cx + s, cy);
    glEnd();
    // k = 0 sits on the left edge and k = TELEMETRY_SIZE - 1 on the right. Values are clamped to
    // -1 .. 1, so a sample past full scale runs along the box's top or bottom edge.
    auto x_at = [&](int k) { return cx - s + 2 * s * float(k) / float(TELEMETRY_SIZE - 1); };
    auto y_at = [&](float v) { return cy + std::clamp(v, -1.0f, 1.0f) * s; };
    glBegin(GL_LINE_STRIP);
    // Walks the ring once from slot t.write, wrapping with the modulo.
    for (int k = 0; k < TELEMETRY_SIZE; k++) glVertex2f(x_at(k), y_at(position[(t.write + k) % TELEMETRY_SIZE]));
    glEnd();
    glBegin(GL_LINE_STRIP);
    for (int k = 0; k < TELEMETRY_SIZE; k++) {
        int i = (t.write + k) % TELEMETRY_SIZE;
        float d = std::clamp(damping[i], 0.0f, 1.0f);
        glColor4f(d, 1 - d, 0, 1);
        glVertex2f(x_at(k), y_at(speed[i] * speed_scale));
    }
    glEnd();
}

// Three lines of height s / 12 stacked upward from top, labels[0] highest at 2.5 sizes up; white,
// green and red follow the trace colours of graph_box.
void graph_labels(float left, float top, float s, const char* const* labels)
{
    const float colours[3][3] = {{1, 1, 1}, {0, 1, 0}, {1, 0, 0}};
    const float size = s / 12;
    for (int i = 0; i < 3; i++) {
        glPushMatrix();
        glTranslatef(left, top + size * float(2 - i) + size * 0.5f, 0);
        glScalef(size, size, 1);
        text_draw_colour(colours[i][0], colours[i][1], colours[i][2], 1, labels[i]);
        glPopMatrix();
    }
}

void suspension_graph(float W, float H, float s)
{
    const SuspensionTelemetry& t = suspension_telemetry;
    // Both boxes stand on the bottom edge (cy - s = -H): shock W - 5s .. W - 3s, fork W - 8s .. W
    // - 6s, leaving W - 2s .. W to the tachometer. The negative scales plot speed upside down, the
    // fork's at a quarter size.
    const float cy = -H + s, shock_x = W - 4 * s, fork_x = shock_x - 3 * s;
    graph_box(fork_x, cy, s, t.fork_travel, t.fork_velocity, t.fork_damping, -0.25f);
    graph_box(shock_x, cy, s, t.shock_travel, t.shock_velocity, t.shock_damping, -1.0f);
    static const char* const fork_labels[3] = {" Fork Position", " Fork Speed (High)", " Fork Speed (Low)"};
    static const char* const shock_labels[3] = {" Swingarm Position", " Shock Speed (High)", " Shock Speed (Low)"};
    graph_labels(fork_x - s, cy + s, s, fork_labels);
    graph_labels(shock_x - s, cy + s, s, shock_labels);
}

void tachometer(const Bike* bike, float W, float H, float s)
{
    const float cx = W - s, cy = -H + s;
    hud_textured_quad(hud_pictures.tach, cx - s, cy - s, cx + s, cy + s, 0, 0, 1, 1);
    float rpm = bike->engine_speed * 9.549296f;
    glPushMatrix();
    glTranslatef(cx, cy, 0);
    glScalef(s, s, 1);
    // glRotatef turns counter-clockwise for positive angles, so the angle is negated to give the
    // clockwise turn of tach_needle_degrees; at 0 the tip points straight up.
    glRotatef(-tach_needle_degrees(rpm), 0, 0, 1);
    glDisable(GL_TEXTURE_2D);
    glColor4f(0.75f, 0, 0, 1);
    glBegin(GL_TRIANGLES);
    glVertex2f(0, 0.75f);
    glVertex2f(-0.1f, 0.25f);
    glVertex2f(0.1f, 0.25f);
    glEnd();
    glPopMatrix();

    int column, row;
    // One ninth of the sheet: gear 4 gives column 1 and row 1, so texture coordinates 1/3 .. 2/3
    // on both axes.
    gear_cell(bike->in.gear, &column, &row);
    const float g = s / 3;
    hud_textured_quad(hud_pictures.shifter, cx - g, cy - g, cx + g, cy + g, float(column) / 3,
                      float(row) / 3, float(column + 1) / 3, float(row + 1) / 3);
}

// Text at (x, y) with character height size in black.
void board_text(float x, float y, float size, const char* text)
{
    glPushMatrix();
    glTranslatef(x, y, 0);
    glScalef(size, size, 1);
    text_draw_colour(0, 0, 0, 1, text);
    glPopMatrix();
}

void pit_board(int rider, float W, float H)
{
    // A square of side k in the bottom-left corner; each text line sits at a fixed fraction of k
    // above the bottom.
    const float k = H * PIT_BOARD_FACTOR;
    const float left = -W, bottom = -H;
    // The board's picture: the rectangle (0, 0.125) .. (1, 0.8125) of units k, rows 0.1875 .. 0.875.
    hud_textured_quad(hud_pictures.pit_board, left, bottom + 0.125f * k, left + k, bottom + 0.8125f * k,
                      0, 0.1875f, 1, 0.875f);
    PitBoardText p;
    pit_board_text(rider, &p);
    const float x = left + 0.1f * k;
    board_text(x, bottom + 0.62f * k, 0.12f * k, p.number);
    board_text(x + 0.3f * k, bottom + 0.62f * k, 0.12f * k, p.place);
    board_text(x, bottom + 0.47f * k, 0.12f * k, p.gap);
    board_text(x, bottom + 0.34f * k, 0.085f * k, p.last);
    board_text(x, bottom + 0.24f * k, 0.085f * k, p.best);

    static char ticker[1024];
    lapping_ticker_text(rider, ticker, sizeof ticker);
    // An empty ticker draws nothing; otherwise a half-transparent blue strip H / 15 high spans the
    // bottom edge over the board's lower part.
    if (ticker[0]) {
        const float size = H / 15;
        hud_colour_quad(-W, -H, W, -H + size, 0, 0.5f, 1, 0.5f);
        glPushMatrix();
        glTranslatef(-W, -H, 0);
        glScalef(size, size, 1);
        text_draw_white(ticker);
        glPopMatrix();
    }
}

void rider_name(int rider, float W, float H)
{
    const Rider& r = rider_table[rider];
    if (r.kind != RIDER_REPLAYED || !r.identity.name[0]) return;
    // With unit = H / 15 the view is 30 units high; H - 29 units equals -H + unit, so the name
    // sits just on top of the ticker strip.
    const float unit = 2 * H / 30;
    glPushMatrix();
    glTranslatef(0, H - 29 * unit, 0);
    glScalef(unit, unit, 1);
    text_draw_centred_shadowed(1, 1, 1, 1, -W / unit, W / unit, r.identity.name);
    glPopMatrix();
}

// A band between radii r / 2 and r around the view's centre. With (sin a, cos a) as direction,
// -pi/2 points left and pi/2 right, so a positive angle grows the band upward from the left
// horizontal, a negative one from the right.
void lean_indicator(const Bike* bike, float H)
{
    const float theta = lean_indicator_angle(bike);
    const float half_pi = float(M_PI / 2);
    float a0, a1;
    if (theta >= 0) {
        a0 = theta - half_pi;
        a1 = -half_pi;
    } else {
        a0 = half_pi;
        a1 = theta + half_pi;
    }
    // At least two segments. At theta 0 both ends coincide and the strip has no area.
    const int segments = int(std::fabs(a1 - a0) * 9.8676f) + 2;
    const bool warn = std::fabs(theta) > LEAN_WARNING;
    const float r = H * LEAN_RADIUS_FACTOR, c = warn ? 1.0f : 0.0f;
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_TRIANGLE_STRIP);
    for (int i = 0; i <= segments; i++) {
        float a = a0 + (a1 - a0) * float(i) / float(segments);
        float sx = std::sin(a), cy = std::cos(a);
        // Inner vertices have alpha 0 and outer ones 0.25, so the band fades in outward; it is red
        // past LEAN_WARNING, else black.
        glColor4f(c, 0, 0, 0);
        glVertex2f(0.5f * r * sx, 0.5f * r * cy);
        glColor4f(c, 0, 0, 0.25f);
        glVertex2f(r * sx, r * cy);
    }
    glEnd();
}

void map_square(float x, float y, float half, float r, float g, float b)
{
    hud_colour_quad(x - half, y - half, x + half, y + half, r, g, b, 1);
}

void map_arrow(float x, float y, float dx, float dy, float size, float r, float g, float b)
{
    // A dart along (dx, dy): tip ahead, two wings behind.
    const float px = -dy, py = dx;
    glColor4f(r, g, b, 1);
    glBegin(GL_TRIANGLES);
    glVertex2f(x + dx * size, y + dy * size);
    glVertex2f(x - dx * size + px * size * 0.7f, y - dy * size + py * size * 0.7f);
    glVertex2f(x - dx * size * 0.4f, y - dy * size * 0.4f);
    glVertex2f(x + dx * size, y + dy * size);
    glVertex2f(x - dx * size * 0.4f, y - dy * size * 0.4f);
    glVertex2f(x - dx * size - px * size * 0.7f, y - dy * size - py * size * 0.7f);
    glEnd();
}

void track_map(int watched, float W, float H)
{
    // The division by extent below needs it positive. World x runs right and world z down: with
    // extent 1000 and m 0.5, a frame at x 500, z 250 lands at left + 0.25, top - 0.125.
    if (!track.map_texture || !track.terrain || track.terrain->extent <= 0) return;
    const TrackMapLayout layout = track_map_layout(hud_options.map_scale, H);
    const float m = layout.side, left = W - m, top = H;
    hud_textured_quad(track.map_texture, left, top - m, W, top, 0, 0, 1, 1);
    const float extent = track.terrain->extent;
    auto place = [&](const Bike* b, float* x, float* y) {
        const dReal* p = dBodyGetPosition(b->bodies[BODY_FRAME]);
        *x = left + float(p[0]) / extent * m;
        *y = top - float(p[2]) / extent * m;
    };
    glDisable(GL_TEXTURE_2D);
    // Black squares of rider_half under every bike, then smaller order squares over them, so each
    // marker keeps a black border; the order loop runs backward so the green leader is drawn last,
    // on top.
    for (int i = 0; i < MAX_RIDERS; i++) {
        const Bike* b = rider_table[i].bike;
        if (!b) continue;
        float x, y;
        place(b, &x, &y);
        map_square(x, y, layout.rider_half, 0, 0, 0);
    }
    for (int i = race_order_count() - 1; i >= 0; i--) {
        const Bike* b = rider_table[race_order_at(i).rider].bike;
        if (!b) continue;
        float x, y;
        place(b, &x, &y);
        const float half = layout.order_half;
        if (i == 0) map_square(x, y, half, 0, 1, 0);
        else if (b->finished) map_square(x, y, half, 0.25f, 0.25f, 0.25f);
        else map_square(x, y, half, 1, 1, 1);
    }
    const Bike* me = rider_table[watched].bike;
    float x, y;
    place(me, &x, &y);
    dVector3 ahead;
    // The heading is the frame's local -z in world axes, z flipped as in place; a frame pointing
    // almost straight up or down gets no arrow.
    dBodyVectorToWorld(me->bodies[BODY_FRAME], 0, 0, -1, ahead);
    float dx = float(ahead[0]), dy = -float(ahead[2]), len = std::sqrt(dx * dx + dy * dy);
    if (len < 1e-6f) return;
    dx /= len;
    dy /= len;
    // The larger black dart first, then the red one over it, leaving a black edge.
    map_arrow(x, y, dx, dy, layout.arrow + layout.outline, 0, 0, 0);
    map_arrow(x, y, dx, dy, layout.arrow, 1, 0, 0);
}

void start_card(float W, float H)
{
    // Shown while race_step covers under 3 seconds. Alpha is 1 until 2 seconds after the gate
    // drop, 0.5 at 2.5, 0 at 3.
    if (race.race_step * SIM_STEP >= 3) return;
    const float t = float((race.race_step - race.gate_drop_step) * SIM_STEP);
    const float alpha = std::clamp(3 - t, 0.0f, 1.0f);
    // Under the track's name: the race's length, or the points-series event being raced.
    char length[256];
    race_length_text(length, sizeof length);
    const ActiveEvent& active = series_state.active;
    // %.120s caps each name so the line takes at most 243 characters plus its terminator in 256.
    if (active.series >= 0 && active.series < series_count()) {
        const Series& series = series_state.list[size_t(active.series)];
        if (active.event >= 0 && active.event < int(series.events.size()))
            snprintf(length, sizeof length, "%.120s - %.120s", series.name.c_str(), series.events[size_t(active.event)].name.c_str());
    }
    const float size = 0.1f * H;
    glPushMatrix();
    glTranslatef(0, 0.35f * H, 0);
    glScalef(size, size, 1);
    // half turns W into letter units, so both lines centre across the full width.
    const float half = W / size;
    text_draw_centred_shadowed(1, 1, 1, alpha, -half, half, track.display_name ? track.display_name : "");
    glTranslatef(0, -1.25f, 0);
    text_draw_centred_shadowed(1, 1, 1, alpha, -half, half, length);
    glPopMatrix();
}

}  // namespace

TrackMapLayout track_map_layout(float map_scale, float H)
{
    // Marker sizes divide by the clamped scale, so it cancels: with H 1, side is 0.467 at scale 1
    // and 0.934 at scale 2, while rider_half stays near 0.0073. A map_scale of 20 becomes 8.
    const float scale = std::clamp(map_scale, 0.125f, 8.0f);
    const float m = scale * H * MAP_FACTOR;
    return {m, 0.015625f / scale * m, 0.0078125f / scale * m, 0.0234375f / scale * m, 0.01171875f / scale * m};
}

void hud_instruments(int rider)
{
    // Returns before the overlay is opened. Parts are drawn in order below, so later ones cover
    // earlier ones.
    if (rider < 0 || rider >= MAX_RIDERS || !rider_table[rider].bike) return;
    const Bike* bike = rider_table[rider].bike;
    float W, H;
    overlay_begin_view(&W, &H);
    // Restored by glPopAttrib before overlay_end closes what overlay_begin_view opened.
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT | GL_LINE_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const float s = H * S_FACTOR;
    if (suspension_telemetry.on) suspension_graph(W, H, s);
    tachometer(bike, W, H, s);
    pit_board(rider, W, H);
    rider_name(rider, W, H);
    if (hud_options.lean_indicator) lean_indicator(bike, H);
    track_map(rider, W, H);
    start_card(W, H);
    glPopAttrib();
    overlay_end();
}
