/*
 * Turns one bike's physics state into a TelemetrySample and a CSV row, and writes rows either to a
 * caller's stdio stream or to the single game telemetry file kept in private state here.
 * telemetry_sample gathers the values, and telemetry_format_row prints them in TELEMETRY_HEADER's
 * column order. The write functions then pass that text on. The game file must be opened with
 * telemetry_open, fed with telemetry_row and finished with telemetry_close; a failed row write is
 * remembered and reported only at close.
 */
#include "app/telemetry.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/log.h"
#include "common/maths.h"
#include "content/datafile.h"
#include "physics/bike.h"
#include "physics/bike_step.h"
#include "physics/crash.h"
#include "physics/engine.h"
#include "physics/primitives.h"
#include "race/gates.h"

// Column order must match the snprintf format in telemetry_format_row; the last column, named
// position, carries the sample's place.
const char* const TELEMETRY_HEADER = "t,x,y,z,speed_mph,rpm,gear,lean_deg,steer_deg,fork,shock,crashed,crash_count,"
                                     "front_contact,rear_contact,gates,rear_slip,lap,position";

namespace {

constexpr double DEGREES = 180.0 / M_PI;

DataFile* telemetry_file = nullptr;
std::string telemetry_name;
// Set by any failed row write and cleared only by telemetry_open, so one lost row makes
// telemetry_close report failure.
bool telemetry_failed = false;

}  // namespace

void telemetry_sample(double t, const Bike* b, TelemetrySample* out)
{
    dBodyID frame = b->bodies[BODY_FRAME];
    const dReal* p = dBodyGetPosition(frame);
    const dReal* v = dBodyGetLinearVel(frame);
    TelemetrySample& s = *out;
    s.t = t;
    for (int k = 0; k < 3; k++) s.position[k] = p[k];
    // The frame's velocity magnitude in ft/s divided by the ft/s-per-mph factor.
    s.speed_mph = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) / MPH_TO_FTS;
    s.rpm = engine_rpm(b);
    // Shown from 1: an in.gear of 0 becomes gear 1.
    s.gear = b->in.gear + 1;
    s.lean_deg = lean_angle(frame) * DEGREES;
    s.steer_deg = dJointGetHingeAngle(b->joints[JOINT_STEERING]) * DEGREES;
    s.fork = fork_state(b).travel;
    s.shock = shock_state(b).travel;
    s.crashed = bike_crashed(b);
    s.crash_count = b->crash_count;
    s.front_contact = b->wheels[0].contact_depth > 0;
    s.rear_contact = b->wheels[1].contact_depth > 0;
    s.gates = b->gate_progress;
    // The rear tyre's sliding speed at its ground contact (0 off the ground): wheelspin and skids.
    const BikeWheel& rear = b->wheels[1];
    const float* cv = rear.contact_velocity;
    s.rear_slip = rear.contact_depth > 0 ? std::sqrt(double(cv[0]) * cv[0] + double(cv[1]) * cv[1] + double(cv[2]) * cv[2]) : 0;
    // The lap being ridden (1 from the start; a finished rider stays on his last) and the place in the
    // race order (1 leading; 0 without a race order).
    s.lap = b->finished ? std::max(1, completed_laps(b)) : completed_laps(b) + 1;
    // A race_order_position of -1 gives place 0 (none); 0 gives place 1.
    s.place = race_order_position(b->rider) + 1;
}

void telemetry_format_row(char* out, size_t size, double t, const Bike* b)
{
    TelemetrySample s;
    telemetry_sample(t, b, &s);
    // Nineteen values in header order; a row longer than size is cut short by snprintf.
    snprintf(out, size, "%.4f,%.3f,%.3f,%.3f,%.2f,%.0f,%d,%.2f,%.2f,%.4f,%.4f,%d,%d,%d,%d,%d,%.2f,%d,%d\n", s.t, s.position[0],
             s.position[1], s.position[2], s.speed_mph, s.rpm, s.gear, s.lean_deg, s.steer_deg, s.fork, s.shock,
             s.crashed ? 1 : 0, s.crash_count, s.front_contact ? 1 : 0, s.rear_contact ? 1 : 0, s.gates, s.rear_slip, s.lap,
             s.place);
}

void telemetry_write_row(FILE* out, double t, const Bike* bike)
{
    char row[512];
    telemetry_format_row(row, sizeof row, t, bike);
    // Write errors on the stream are not checked here; the caller owns the FILE.
    fputs(row, out);
}

bool telemetry_open(const char* name)
{
    telemetry_name = name;
    // Reset before opening so a failure from an earlier file is not carried over.
    telemetry_failed = false;
    telemetry_file = data_open_replace(name);
    if (!telemetry_file) {
        log_printf("Can't write telemetry to '%s'\n", name);
        return false;
    }
    // The header goes out before any row from telemetry_row.
    data_printf(telemetry_file, "%s\n", TELEMETRY_HEADER);
    return true;
}

bool telemetry_is_open() { return telemetry_file != nullptr; }

void telemetry_row(double t, const Bike* bike)
{
    // A closed file or missing bike makes this a no-op, so callers may call it every step.
    if (!telemetry_file || !bike) return;
    char row[512];
    telemetry_format_row(row, sizeof row, t, bike);
    if (data_puts(row, telemetry_file) < 0) telemetry_failed = true;
}

bool telemetry_close()
{
    if (!telemetry_file) return true;
    bool ok = !telemetry_failed;
    // Committed even after a failed row, with both results combined; the pointer is cleared either
    // way, so later rows are ignored until the next open.
    if (!data_commit(telemetry_file, telemetry_name.c_str())) ok = false;
    telemetry_file = nullptr;
    if (!ok) log_printf("Can't write telemetry to '%s'\n", telemetry_name.c_str());
    return ok;
}
