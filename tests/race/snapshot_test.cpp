// The 39-byte rider snapshot: quantisation, the clamps at every range's ends, live bikes in several
// poses round-tripped into a second bike body by body, status and engine speed, and interpolation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "content/terrain.h"
#include "physics/bike.h"
#include "physics/controls.h"
#include "race/two_bikes_fixture.h"
#include "race/snapshot.h"
#include "race/world_tick.h"

namespace {

TEST(Unorm, QuantisesRoundsAndClamps)
{
    struct Case {
        int n;
        double v;
        uint32_t q;
    } cases[] = {
        {1, 0.0, 0}, {1, 1.0, 255}, {1, -3.0, 0}, {1, 7.0, 255}, {1, 0.5, 128}, {2, 0.5, 32768},
        {2, 1.0, 65535}, {3, 1.0, 0xffffff}, {3, 1.0 / 0xffffff, 1}, {3, 0.49 / 0xffffff, 0}, {2, NAN, 0},
    };
    for (const Case& c : cases) {
        uint8_t b[3] = {};
        unorm_write(b, c.n, c.v);
        uint32_t q = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16;
        EXPECT_EQ(q, c.q) << c.n << " bytes of " << c.v;
        EXPECT_DOUBLE_EQ(unorm_read(b, c.n), double(c.q) / double((1u << (8 * c.n)) - 1));
    }
}

struct Snapshot : TwoBikes {
    const Terrain* ground() const { return track.terrain; }

    // Every body of the copy where the live one's is: positions within pos_tol feet, orientations
    // within angle_tol radians.
    void expect_same_pose(double pos_tol, double angle_tol, const char* what)
    {
        for (int i = 0; i < BIKE_BODIES; i++) {
            const dReal* a = dBodyGetPosition(live->bodies[i]);
            const dReal* b = dBodyGetPosition(copy->bodies[i]);
            for (int k = 0; k < 3; k++) EXPECT_NEAR(b[k], a[k], pos_tol) << what << ": body " << i << " axis " << k;
            const dReal* qa = dBodyGetQuaternion(live->bodies[i]);
            const dReal* qb = dBodyGetQuaternion(copy->bodies[i]);
            double dot = std::fabs(qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3]);
            double angle = 2 * std::acos(std::min(1.0, dot));
            EXPECT_LT(angle, angle_tol) << what << ": body " << i;
        }
    }
    void ride(int steps, const Controls& c)
    {
        for (int i = 0; i < steps; i++) {
            apply_controls(live, c);
            world_tick();
        }
    }
};

// A live bike in several states goes through the 39 bytes into a second bike of the same model: every
// body lands within what the quantisation allows (joints are 8-bit: the fork tips move most), the
// joints read back what was recorded, and encoding the copy gives the same bytes again.
TEST_F(Snapshot, LiveStatesRoundTripBodyByBody)
{
    struct Case {
        const char* what;
        int steps;
        Controls controls;
        float axis[3];
        float angle;
    } cases[] = {
        {"at rest at the gate", 0, {}, {0, 1, 0}, 0},
        {"riding with the bars turned", 600, {0.6f, 1, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0}, 0},
        {"braking hard", 120, {-0.3f, 0, 1, 1, 0, 0, 0, 0, 0}, {0, 1, 0}, 0},
        {"turned a quarter about x", 0, {}, {1, 0, 0}, 1.5707f},
        {"upside down", 0, {}, {1, 0, 0}, 3.1415f},
        {"on its side", 0, {}, {0, 0, 1}, 1.5707f},
        {"facing the other way", 0, {}, {0, 1, 0}, 3.1415f},
        {"near the z axis the other way", 0, {}, {0, 0, 1}, -1.5707f},
    };
    for (const Case& c : cases) {
        ride(c.steps, c.controls);
        if (c.angle != 0) {
            // The bike as assembled, turned as a whole (about the origin) and put back where it was.
            const dReal* p = dBodyGetPosition(live->bodies[BODY_FRAME]);
            float at[3] = {float(p[0]), float(p[1]), float(p[2])};
            bike_reset(live);
            bike_rotate(live, c.axis, c.angle);
            p = dBodyGetPosition(live->bodies[BODY_FRAME]);
            bike_translate(live, at[0] - float(p[0]), at[1] + 3 - float(p[1]), at[2] - float(p[2]));
        }
        RiderSnapshot s = encode_snapshot(live, ground());
        decode_snapshot(copy, ground(), s, SNAPSHOT_VERSION);
        expect_same_pose(0.03, 0.02, c.what);
        EXPECT_NEAR(dJointGetHingeAngle(copy->joints[JOINT_STEERING]), dJointGetHingeAngle(live->joints[JOINT_STEERING]), 0.004)
            << c.what;
        EXPECT_NEAR(dJointGetSliderPosition(copy->joints[JOINT_FORK]), dJointGetSliderPosition(live->joints[JOINT_FORK]),
                    live->info.fork_travel / 255 / 2 + 1e-4)
            << c.what;
        EXPECT_EQ(copy->in.gear, live->in.gear) << c.what;
        EXPECT_NEAR(copy->engine_speed, live->engine_speed, 0.1) << c.what;
        RiderSnapshot again = encode_snapshot(copy, ground());
        for (int k = 0; k < SNAPSHOT_SIZE; k++) {
            // A crashed status keeps its countdown in the upper four bits, restored rounded down: the copy
            // may read one count lower (a riding one holds gear and throttle exactly).
            const int status_byte = 36;   // in the current layout
            int tolerance = k == status_byte && (s.bytes[k] & 7) == 7 ? 16 : 1;
            EXPECT_NEAR(again.bytes[k], s.bytes[k], tolerance) << c.what << ": byte " << k;
        }
    }
}

TEST_F(Snapshot, EveryRangeClampsAtItsEnds)
{
    float extent = ground()->extent;
    // Beyond the edge of the ground: recorded at the edge.
    bike_translate(live, extent * 3, 0, -extent * 3);
    live->engine_speed = 40000 / 9.549296585513721f;
    RiderSnapshot s = encode_snapshot(live, ground());
    double p[3];
    snapshot_frame_position(s, ground(), p);
    EXPECT_DOUBLE_EQ(p[0], extent);
    EXPECT_DOUBLE_EQ(p[2], 0);
    EXPECT_FLOAT_EQ(snapshot_rpm(s, SNAPSHOT_VERSION), 32768);
    live->engine_speed = -100;
    EXPECT_FLOAT_EQ(snapshot_rpm(encode_snapshot(live, ground()), SNAPSHOT_VERSION), 0);

    // The rider far from the frame: 16 ft each way at most.
    bike_translate(live, -extent * 3, 0, extent * 3);
    const dReal* f = dBodyGetPosition(live->bodies[BODY_FRAME]);
    dBodySetPosition(live->bodies[BODY_RIDER], f[0] + 40, f[1] - 40, f[2]);
    decode_snapshot(copy, ground(), encode_snapshot(live, ground()), SNAPSHOT_VERSION);
    const dReal* cf = dBodyGetPosition(copy->bodies[BODY_FRAME]);
    const dReal* cr = dBodyGetPosition(copy->bodies[BODY_RIDER]);
    EXPECT_NEAR(cr[0] - cf[0], 16, 1e-3);
    EXPECT_NEAR(cr[1] - cf[1], -16, 1e-3);
}

// Status byte: gear, dab and throttle while riding; the crash countdown's 4 bits while crashed (1
// stored as 0 and read back as 1; 128 and more stored as 15 and read back as 128).
TEST_F(Snapshot, StatusKeepsGearThrottleDabAndTheCrashCountdown)
{
    live->in.gear = 3;
    live->in.throttle = 0.5f;
    live->dab_amount = 0.2f;
    RiderSnapshot s = encode_snapshot(live, ground());
    EXPECT_EQ(s.bytes[36], 3 | 8 | (7 << 4));
    decode_snapshot(copy, ground(), s, SNAPSHOT_VERSION);
    EXPECT_EQ(copy->in.gear, 3);
    EXPECT_NEAR(copy->in.throttle, 7.0f / 15, 1e-6);
    EXPECT_EQ(copy->crash_countdown, 0);

    struct Crash {
        int countdown, bits, restored;
    } crashes[] = {{1, 0, 1}, {128, 15, 128}, {1000, 15, 128}, {64, 7, 60}};
    for (const Crash& c : crashes) {
        live->crash_countdown = c.countdown;
        s = encode_snapshot(live, ground());
        EXPECT_EQ(s.bytes[36], 7 | (c.bits << 4)) << c.countdown;
        EXPECT_TRUE(snapshot_crashed(s, SNAPSHOT_VERSION));
        decode_snapshot(copy, ground(), s, SNAPSHOT_VERSION);
        EXPECT_EQ(copy->crash_countdown, c.restored) << c.countdown;
        EXPECT_EQ(copy->in.throttle, 0);
    }
    // Riding again: the rider is put back on the seat and the mount holds him.
    live->crash_countdown = 0;
    decode_snapshot(copy, ground(), encode_snapshot(live, ground()), SNAPSHOT_VERSION);
    EXPECT_EQ(copy->crash_countdown, 0);
    EXPECT_EQ(dJointGetBody(copy->joints[JOINT_RIDER_MOUNT], 0), copy->bodies[BODY_RIDER]);
}

// A gear the model does not have is lowered to one it has.
TEST_F(Snapshot, MissingGearsAreLowered)
{
    for (int g = 0; g < GEAR_COUNT; g++) copy->info.gear_ratio[g] = g < 3 ? 1.0f + g : -1;
    live->in.gear = 5;
    decode_snapshot(copy, ground(), encode_snapshot(live, ground()), SNAPSHOT_VERSION);
    EXPECT_EQ(copy->in.gear, 2);
}

TEST_F(Snapshot, InterpolationWrapsWheelsExtrapolatesPositionAndStopsTheRestAtTheNewer)
{
    RiderSnapshot a = encode_snapshot(live, ground());
    bike_translate(live, 10, 0, -20);
    RiderSnapshot b = encode_snapshot(live, ground());
    a.bytes[34] = 250;
    b.bytes[34] = 5;
    a.bytes[17] = 100;
    b.bytes[17] = 200;

    RiderSnapshot half = interpolate_snapshot(a, b, 0.5f, SNAPSHOT_VERSION);
    EXPECT_TRUE(half.bytes[34] >= 253 || half.bytes[34] <= 2) << int(half.bytes[34]);   // through 0, not 127
    EXPECT_EQ(half.bytes[17], 150);
    double pa[3], pb[3], ph[3];
    snapshot_frame_position(a, ground(), pa);
    snapshot_frame_position(b, ground(), pb);
    snapshot_frame_position(half, ground(), ph);
    EXPECT_NEAR(ph[0], (pa[0] + pb[0]) / 2, 1e-3);

    RiderSnapshot twice = interpolate_snapshot(a, b, 2, SNAPSHOT_VERSION);
    double p2[3];
    snapshot_frame_position(twice, ground(), p2);
    EXPECT_NEAR(p2[0], pb[0] + (pb[0] - pa[0]), 1e-3);
    EXPECT_NEAR(p2[2], pb[2] + (pb[2] - pa[2]), 1e-3);
    EXPECT_EQ(twice.bytes[17], 200);
    EXPECT_EQ(twice.bytes[34], 5);

    EXPECT_EQ(memcmp(interpolate_snapshot(a, b, 0, SNAPSHOT_VERSION).bytes, a.bytes, SNAPSHOT_SIZE), 0);
    EXPECT_EQ(memcmp(interpolate_snapshot(a, b, 0.5f, 4).bytes, a.bytes, SNAPSHOT_SIZE), 0);
}

// Bytes that no writer makes (a quaternion of zero length) pose the bike upright instead of breaking
// the bodies.
TEST_F(Snapshot, DamagedBytesStillPoseAFiniteBike)
{
    RiderSnapshot s;
    memset(s.bytes, 0x80, sizeof s.bytes);
    s.bytes[9] = s.bytes[10] = 0xff;
    s.bytes[10] = 0x7f;   // w exactly 0: every component 0
    for (int k = 9; k < 17; k += 2) {
        s.bytes[k] = 0xff;
        s.bytes[k + 1] = 0x7f;
    }
    apply_snapshot(copy, ground(), s, s, s, 4, SNAPSHOT_VERSION);
    for (dBodyID body : copy->bodies) {
        const dReal* p = dBodyGetPosition(body);
        const dReal* q = dBodyGetQuaternion(body);
        for (int k = 0; k < 3; k++) EXPECT_TRUE(std::isfinite(p[k]));
        for (int k = 0; k < 4; k++) EXPECT_TRUE(std::isfinite(q[k]));
    }
}

}  // namespace
