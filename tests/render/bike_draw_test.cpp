// The rider's pose from the bodies (IK reach, bone rotations, dab feet), the drawing modes and the
// lean-back near the bars, on the generated bikes without a window; the number plate's pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "common/maths.h"
#include "physics/bike.h"
#include "physics/primitives.h"
#include "physics/rider_feet.h"
#include "render/bike_draw.h"
#include "render/cameras.h"
#include "render/model_draw.h"
#include "render/number_plate.h"
#include "render/scene.h"
#include "race/riders.h"
#include "support/game_world.h"

namespace {

struct BikeDrawTest : GameWorldTest {
    Bike* bike = nullptr;
    void SetUp() override
    {
        GameWorldTest::SetUp();
        bike = bike_create("yz250f(2017)", 0, "17", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(bike, nullptr);
        bike_translate(bike, 20, 10, 20);   // well above the (absent) ground: the pegs are the feet
    }
    void TearDown() override
    {
        bike_destroy(bike);
        GameWorldTest::TearDown();
    }
    void point(int body, const float* local, float out[3])
    {
        dVector3 w;
        dBodyGetRelPointPos(bike->bodies[body], local[0], local[1], local[2], w);
        for (int k = 0; k < 3; k++) out[k] = float(w[k]);
    }
    // A rest-pose point of the rider model moved by one bone.
    void skin(const ModelBones& b, int bone, const float rest[3], float out[3])
    {
        float d[3] = {rest[0] - b.centre[bone][0], rest[1] - b.centre[bone][1], rest[2] - b.centre[bone][2]};
        for (int r = 0; r < 3; r++)
            out[r] = b.rotation[bone][3 * r] * d[0] + b.rotation[bone][3 * r + 1] * d[1] +
                     b.rotation[bone][3 * r + 2] * d[2] + b.translation[bone][r];
    }
};

TEST_F(BikeDrawTest, HandsReachTheGripsAndFeetThePegs)
{
    const float* v = bike->info.pose;
    ModelBones bones;
    float elbows[2][3], knees[2][3];
    rider_pose_skeleton(bike, &bones, elbows, knees);
    ASSERT_EQ(bones.count, RIDER_BONES);
    float SL[3], GL[3], GR[3], HL[3];
    point(BODY_RIDER, &v[POSE_LEFT_SHOULDER], SL);
    point(BODY_FORK_UPPER, &v[POSE_LEFT_GRIP], GL);
    point(BODY_FORK_UPPER, &v[POSE_RIGHT_GRIP], GR);
    point(BODY_RIDER, &v[POSE_LEFT_HIP], HL);
    ASSERT_LT(distance3(SL, GL), 0.95f * (v[POSE_UPPER_ARM] + v[POSE_FOREARM]));   // the grip is in reach
    EXPECT_NEAR(distance3(SL, elbows[0]), v[POSE_UPPER_ARM], 1e-4);
    EXPECT_NEAR(distance3(elbows[0], GL), v[POSE_FOREARM], 1e-4);
    EXPECT_NEAR(distance3(HL, knees[0]), v[POSE_THIGH], 1e-4);
    // Elbows bend outwards, knees outwards and forwards (the bike faces -z, +x to its right).
    EXPECT_LT(elbows[0][0], SL[0]);
    EXPECT_LT(knees[0][2], HL[2]);

    // Every bone turns rigidly: orthonormal and right-handed.
    for (int b = 0; b < RIDER_BONES; b++) {
        const float* r = bones.rotation[b];
        float x[3] = {r[0], r[3], r[6]}, y[3] = {r[1], r[4], r[7]}, z[3] = {r[2], r[5], r[8]};
        EXPECT_NEAR(length3(x), 1, 1e-4) << b;
        EXPECT_NEAR(dot3(x, y), 0, 1e-4) << b;
        float c[3] = {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
        EXPECT_NEAR(dot3(c, z), 1, 1e-4) << b;
    }
    // The rest model's hands land on the grips and its feet on the pegs: its left hand lies a
    // forearm's length outside the left elbow, its feet a shin's length below the knees.
    const float (*rest)[3] = bike->info.pose_table;
    float hand[3] = {rest[0][0] - v[POSE_FOREARM], rest[0][1], rest[0][2]}, moved[3];
    skin(bones, 0, hand, moved);
    EXPECT_NEAR(distance3(moved, GL), 0, 1e-3);
    float right_hand[3] = {rest[1][0] + v[POSE_FOREARM], rest[1][1], rest[1][2]};
    skin(bones, 1, right_hand, moved);
    EXPECT_NEAR(distance3(moved, GR), 0, 1e-3);
    RiderFeet feet;
    rider_feet(bike, &feet);
    float foot[3] = {rest[4][0], rest[4][1] - v[POSE_SHIN], rest[4][2]};
    skin(bones, 4, foot, moved);
    EXPECT_NEAR(distance3(moved, feet.left), 0, 1e-3);
}

TEST_F(BikeDrawTest, DabFootTargetsAtLeanHalf)
{
    // Lean the whole bike by 0.5 rad about its length, so that only the left foot may go down.
    const float axis[3] = {0, 0, 1};
    bike_rotate(bike, axis, 0.5f);
    float lean = lean_angle(bike->bodies[BODY_FRAME]);
    if (lean < 0) {
        bike_rotate(bike, axis, -1.0f);
        lean = lean_angle(bike->bodies[BODY_FRAME]);
    }
    ASSERT_NEAR(lean, 0.5f, 1e-4);
    bike->dab_amount = 1;
    const float* v = bike->info.pose;
    struct Case {
        float speed, behind;   // forward speed ft/s; the foot's offset behind its hip
    } cases[] = {{0, 0.398f}, {15, -1.592f}, {40, -1.592f}};
    for (const Case& c : cases) {
        dBodySetLinearVel(bike->bodies[BODY_FRAME], 0, 0, -c.speed);
        RiderFeet f;
        rider_feet(bike, &f);
        float HL[3], HR[3], peg[3];
        point(BODY_RIDER, &v[POSE_LEFT_HIP], HL);
        point(BODY_RIDER, &v[POSE_RIGHT_HIP], HR);
        point(BODY_FRAME, &v[POSE_RIGHT_PEG], peg);
        EXPECT_NEAR(f.left[2] - HL[2], c.behind, 2e-3) << c.speed;
        float dx = HR[0] - HL[0];
        EXPECT_NEAR((f.left[0] - HL[0]) / dx, 0.5f * 0.63662f - 0.5f, 1e-3) << c.speed;   // 0.18 outside
        EXPECT_EQ(f.left_weight, 1);
        EXPECT_EQ(f.right_weight, 0);
        EXPECT_NEAR(distance3(f.right, peg), 0, 1e-5);
    }
}

// Triangles a draw adds without a window (levels, skinning and counting still run).
int64_t triangles_of(Bike* bike, int mode)
{
    const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    const float camera[3] = {float(p[0]), float(p[1]) + 3, float(p[2]) + 8};
    int64_t before = model_draw_stats.triangles;
    bike_draw(bike, mode, camera, 1, 0);
    return model_draw_stats.triangles - before;
}

TEST_F(BikeDrawTest, RiderModes)
{
    ASSERT_NE(bike->models[BIKE_MODEL_RIDER_BODY], nullptr);
    ASSERT_NE(bike->models[BIKE_MODEL_HEAD], nullptr);
    int64_t outside = triangles_of(bike, BIKE_DRAW_OUTSIDE);
    int64_t hidden = triangles_of(bike, BIKE_DRAW_FP_HIDDEN);
    int64_t body = triangles_of(bike, BIKE_DRAW_FP_BODY);
    // Mode 1: no body, head or rider plate, and neither swingarm nor rear wheel.
    EXPECT_LT(hidden, body);
    EXPECT_LT(body, outside);
    // A crashed rider is drawn whole whatever the mode says of first person, except the body itself.
    bike->crash_countdown = 10;
    EXPECT_GT(triangles_of(bike, BIKE_DRAW_FP_HIDDEN), hidden);
    bike->crash_countdown = 0;
    // A missing first-person body model draws the normal body.
    Model* fp = bike->models[BIKE_MODEL_RIDER_BODY_FP];
    bike->models[BIKE_MODEL_RIDER_BODY_FP] = nullptr;
    int64_t normal_body = triangles_of(bike, BIKE_DRAW_FP_BODY);
    bike->models[BIKE_MODEL_RIDER_BODY_FP] = fp;
    EXPECT_GT(normal_body, hidden);
}

TEST_F(BikeDrawTest, LeaningBackNearTheBarsLeavesThePhysicsPose)
{
    const float* v = bike->info.pose;
    // Move the rider (upright, as built) so that his shoulder is 1 ft behind the grip.
    dBodyID rider = bike->bodies[BODY_RIDER];
    float shoulder[3], grip[3];
    const float s_local[3] = {0, v[POSE_LEFT_SHOULDER + 1], v[POSE_LEFT_SHOULDER + 2]};
    const float g_local[3] = {0, v[POSE_LEFT_GRIP + 1], v[POSE_LEFT_GRIP + 2]};
    point(BODY_FORK_UPPER, g_local, grip);
    dBodySetPosition(rider, grip[0] - s_local[0], grip[1] - s_local[1], grip[2] + 1 - s_local[2]);
    point(BODY_RIDER, s_local, shoulder);
    ASSERT_LT(distance3(shoulder, grip), 1.25f);

    dReal position[3], rotation[12];
    memcpy(position, dBodyGetPosition(rider), sizeof position);
    memcpy(rotation, dBodyGetRotation(rider), sizeof rotation);
    float hip[3];
    point(BODY_RIDER, &v[POSE_LEFT_HIP], hip);

    RiderTiltSaved saved;
    rider_tilt(bike, &saved);
    ASSERT_TRUE(saved.tilted);
    float tilted_hip[3], tilted_shoulder[3];
    point(BODY_RIDER, &v[POSE_LEFT_HIP], tilted_hip);
    point(BODY_RIDER, s_local, tilted_shoulder);
    EXPECT_NEAR(distance3(hip, tilted_hip), 0, 1e-5);          // the hip stays
    EXPECT_GT(tilted_shoulder[2], shoulder[2] + 0.05f);       // the shoulders go rearwards
    rider_tilt_restore(bike, &saved);
    EXPECT_EQ(memcmp(position, dBodyGetPosition(rider), sizeof position), 0);
    EXPECT_EQ(memcmp(rotation, dBodyGetRotation(rider), sizeof rotation), 0);

    // A whole draw leaves the bodies exactly as they were.
    triangles_of(bike, BIKE_DRAW_OUTSIDE);
    EXPECT_EQ(memcmp(position, dBodyGetPosition(rider), sizeof position), 0);
    EXPECT_EQ(memcmp(rotation, dBodyGetRotation(rider), sizeof rotation), 0);
}

TEST_F(BikeDrawTest, HeadTurnsTowardsTravelWithinLimits)
{
    float at[3], r[9];
    struct Case {
        float vx, vz, turn;   // velocity; expected turn (radians, positive to the right)
    } cases[] = {{0, 0, 0}, {0, -20, 0}, {5, -20, std::atan2(5.0f, 20.0f)}, {20, 0, 0.6f}, {-20, 0, -0.6f},
                 {0, 20, 0}};
    for (const Case& c : cases) {
        dBodySetLinearVel(bike->bodies[BODY_RIDER], c.vx, 0, c.vz);
        rider_head_placement(bike, at, r);
        // The head's forward (-z) direction in the world.
        float turn = std::atan2(-r[2], r[8]);
        EXPECT_NEAR(turn, c.turn, 1e-3) << c.vx << " " << c.vz;
    }
    float head[3];
    point(BODY_RIDER, &bike->info.pose[POSE_HEAD], head);
    EXPECT_NEAR(distance3(head, at), 0, 1e-5);
}

TEST_F(BikeDrawTest, RiderCameraEyeAndAngle)
{
    const RiderViewSettings saved = rider_view_settings;
    struct Case {
        float height, angle;
        float eye[3];   // in the rider body's frame
    } cases[] = {{0, 0, {0, 0.5f, -0.4f}}, {1, 0, {0, 1.058383f, -1.1933695f}}, {0.5f, 40, {0, 0.7791915f, -0.79668475f}}};
    const dReal* r = dBodyGetRotation(bike->bodies[BODY_RIDER]);
    const float up[3] = {float(r[1]), float(r[5]), float(r[9])}, back[3] = {float(r[2]), float(r[6]), float(r[10])};
    for (const Case& c : cases) {
        rider_view_settings.height = c.height;
        rider_view_settings.angle = c.angle;
        Camera cam;
        camera_rider(bike, 7, &cam);
        float eye[3];
        point(BODY_RIDER, c.eye, eye);
        EXPECT_NEAR(distance3(eye, cam.position), 0, 1e-5) << c.height;
        // A positive angle turns the view down: the view direction (-back) gains a downward part.
        float a = degrees_to_radians(c.angle);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(cam.axes[1][k], up[k] * std::cos(a) - back[k] * std::sin(a), 1e-5);
            EXPECT_NEAR(cam.axes[2][k], up[k] * std::sin(a) + back[k] * std::cos(a), 1e-5);
        }
        EXPECT_EQ(cam.first_person_rider, 7);
        EXPECT_FLOAT_EQ(cam.fov, rider_view_settings.fov);
    }
    rider_view_settings = saved;
}

bool hide_slot_3(int slot) { return slot == 3; }

TEST_F(BikeDrawTest, GhostsFadeNearThePlayerAndHiddenRidersAreNotSeen)
{
    // The player in slot 1, a replayed ghost in slot 2 at 7.5 ft, a robot in slot 3.
    Bike* ghost = bike_create("yz250f(2017)", 2, "2", nullptr, nullptr, nullptr, nullptr);
    Bike* robot = bike_create("yz250f(2017)", 3, "3", nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(ghost && robot);
    bike_translate(ghost, 27.5f, 10, 20);
    bike_translate(robot, 40, 10, 20);
    Bike* bikes[3] = {bike, ghost, robot};
    const int kinds[3] = {RIDER_HUMAN, RIDER_REPLAYED, RIDER_ROBOT};
    for (int i = 0; i < 3; i++) {
        rider_table[i + 1] = Rider{};
        rider_table[i + 1].bike = bikes[i];
        rider_table[i + 1].kind = kinds[i];
    }
    const SceneSettings saved = scene_settings;
    scene_settings.ghost_fade_distance = 10;
    scene_hooks.rider_hidden = hide_slot_3;
    rider_opacity_update();
    EXPECT_EQ(rider_opacity[1], 1);
    EXPECT_NEAR(rider_opacity[2], 0.5f, 1e-3);
    EXPECT_EQ(rider_opacity[3], 0);   // hidden: drawn in neither pass
    EXPECT_EQ(rider_opacity[4], 0);   // no bike
    // Online nobody fades.
    scene_settings.online = true;
    rider_opacity_update();
    EXPECT_EQ(rider_opacity[2], 1);
    scene_settings = saved;
    scene_hooks.rider_hidden = nullptr;
    for (int i = 1; i <= 3; i++) rider_table[i] = Rider{};
    bike_destroy(ghost);
    bike_destroy(robot);
}

}  // namespace
