// The rider, look-at and trackside views, and the race ticker drawn over the trackside view.
#include "render/views.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>

#include "physics/bike.h"
#include "race/gates.h"
#include "race/race_clock.h"
#include "race/riders.h"
#include "render/cameras.h"
#include "render/font.h"
#include "render/gl_caps.h"
#include "render/scene.h"

namespace {

// One ticker slot is 21.5 units wide: the position box of 3 units, the number box from 3 to 6 and
// the name box from 6.5 to 21.5.
constexpr float TICKER_SLOT = 21.5f;
constexpr int TICKER_UNITS = 40;

const float WHITE[4] = {1, 1, 1, 1}, BLACK[4] = {0, 0, 0, 1};

void box(float x0, float y0, float x1, float y1, const float colour[4])
{
    glColor4fv(colour);
    glBegin(GL_QUADS);
    glVertex2f(x0, y0);
    glVertex2f(x1, y0);
    glVertex2f(x1, y1);
    glVertex2f(x0, y1);
    glEnd();
}

// One line of text with its top-left corner at (x, y), one unit high (the font draws up from its origin).
void text(float x, float y, const char* s, const float colour[4])
{
    glPushMatrix();
    // The font draws upward from its origin, so moving down one unit puts the top of the line at
    // y.
    glTranslatef(x, y - 1, 0);
    text_draw(colour[0], colour[1], colour[2], colour[3], s, TEXT_DEFAULT_COLOUR);
    glPopMatrix();
}

void text_centred(float x, float width, float y, const char* s, const float colour[4])
{
    float w = text_width(s);
    text(x + (width - w) / 2, y, s, colour);
}

// The gap to the leader in seconds at the last position both have passed; false when not known.
bool gap_to_leader(const RaceOrderEntry& leader, const RaceOrderEntry& entry, float* gap)
{
    const Bike* a = rider_table[leader.rider].bike;
    const Bike* b = rider_table[entry.rider].bike;
    if (!a || !b) return false;
    // The last gate both riders have passed is one below the smaller progress. Example: progress 5
    // and 3 gives gate 2; times of 100 and 130 steps give a gap of 30 * SIM_STEP seconds.
    int g = std::min(leader.gate_progress, entry.gate_progress) - 1;
    int ta = gate_time(a, g), tb = gate_time(b, g);
    // A rider that is level with the leader or ahead at that gate, or with an unknown time, gets
    // no gap.
    if (g < 0 || ta < 0 || tb < 0 || tb <= ta) return false;
    *gap = float((tb - ta) * SIM_STEP);
    return true;
}

void ticker_slot(float x, int index)
{
    // The slot reaches from y = 2 down to y = -1; the position number and the name sit on the line
    // from 1 down to 0, and the gap on the line below.
    box(x, 2, x + TICKER_SLOT, -1, BLACK);
    const RaceOrderEntry& e = race_order_at(index);
    char buf[80];
    snprintf(buf, sizeof buf, "%d", index + 1);
    text_centred(x, 3, 1, buf, WHITE);
    box(x + 3, 1, x + 6, 0, WHITE);
    snprintf(buf, sizeof buf, "%3s", rider_table[e.rider].identity.number);
    text_centred(x + 3, 3, 1, buf, BLACK);
    box(x + 6.5f, 1, x + 21.5f, 0, WHITE);
    text(x + 6.5f, 1, rider_table[e.rider].identity.name, BLACK);
    float gap;
    // The leader's own slot shows no gap.
    if (index > 0 && gap_to_leader(race_order_at(0), e, &gap)) {
        snprintf(buf, sizeof buf, "%7.3f", gap);
        text(x + 6.5f, 0, buf, WHITE);
    }
}

void lap_box(float usable_width)
{
    const float x = usable_width - 5, y = -1.25f;
    int leader = race_order_leader();
    // A leader index out of range or without a bike counts as 0 laps.
    const Bike* lb = leader >= 0 && leader < MAX_RIDERS ? rider_table[leader].bike : nullptr;
    int laps = lb ? completed_laps(lb) : 0;
    // Before the finish a lap box is shown, white on the last lap and green otherwise. Once the
    // leader has completed the laps to finish it becomes a chequered box.
    if (laps < race.laps_to_finish) {
        const float green[4] = {0, 0.7f, 0, 1};
        box(x, y, x + 5, y - 1, laps + 1 == race.laps_to_finish ? WHITE : green);
        char buf[32];
        snprintf(buf, sizeof buf, "Lap %d", laps + 1);
        text_centred(x, 5, y, buf, BLACK);
        return;
    }
    box(x, y, x + 5, y - 1, WHITE);
    // Black squares at columns 1 and 3 above, 2 and 4 below.
    for (int column : {1, 3}) box(x + 1.25f * float(column - 1), y, x + 1.25f * float(column), y - 0.5f, BLACK);
    for (int column : {2, 4}) box(x + 1.25f * float(column - 1), y - 0.5f, x + 1.25f * float(column), y - 1, BLACK);
}

}  // namespace

void view_rider(int slot, int width, int height, bool print_orientation)
{
    if (slot < 0 || slot >= MAX_RIDERS || !rider_table[slot].bike) return;
    Camera c;
    camera_rider(rider_table[slot].bike, slot, &c);
    if (print_orientation) {
        const dReal* r = dBodyGetRotation(rider_table[slot].bike->bodies[BODY_RIDER]);
        printf("t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n",
               (race.race_step - race.gate_drop_step) * SIM_STEP, double(c.position[0]), double(c.position[1]),
               double(c.position[2]), double(r[0]), double(r[4]), double(r[8]), double(r[2]), double(r[6]),
               double(r[10]));
    }
    scene_render(c, width, height);
}

void view_look_at(const float eye[3], const float target[3], float fov, int width, int height)
{
    Camera c;
    camera_look_at(eye, target, fov, &c);
    scene_render(c, width, height);
}

bool view_track_camera(int selected, int width, int height)
{
    Camera c;
    // A key-framed camera pose takes over from the trackside camera, and no ticker is drawn over
    // it.
    if (key_camera.active && key_camera_pose(key_camera, race.race_step, &c)) {
        scene_render(c, width, height);
        return false;
    }
    TrackCameraState* state = track_camera_state(selected);
    camera_from_track(state ? state : &free_camera, &c);
    scene_render(c, width, height);
    if (state && gl_caps.context) {
        const SceneProjection& p = scene_projection;
        // Overlay units: 40 to the view's height, the origin one unit below the top-left corner, on
        // the plane at distance 1.
        const float unit = 2 * p.hh / TICKER_UNITS;
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glTranslatef(-p.hw, p.hh - unit, -1);
        glScalef(unit, unit, 1);
        // The ticker is drawn without depth testing or texturing so it stays on top of the scene.
        // Culling is turned off because its quads may be wound either way.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_CULL_FACE);
        race_ticker_draw(game_clock, TICKER_UNITS * p.hw / p.hh);
        glEnable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
        glPopMatrix();
        return true;
    }
    return false;
}

void race_ticker_draw(double clock, float usable_width)
{
    // The ticker moves half a slot per clock unit. Example: clock 5 gives P = 2.5 and k = 2, so
    // the first slot starts at -10.75 and shows entry 2 when there are at least three entries.
    const double P = clock * 0.5;
    const double k = std::floor(P);
    float x = float((k - P) * TICKER_SLOT);
    const float y = -0.25f;
    const int entries = race_order_count();
    // There is one slot more than there are entries; that extra slot is drawn as a blank black box
    // that separates the end of the order from its start.
    int index = int(int64_t(k) % (entries + 1));
    glPushMatrix();
    glTranslatef(0, y, 0);
    for (; x <= usable_width; x += TICKER_SLOT) {
        if (index == entries) box(x, 2, x + TICKER_SLOT, -1, BLACK);
        else ticker_slot(x, index);
        index = index == entries ? 0 : index + 1;
    }
    glPopMatrix();
    lap_box(usable_width);
}
