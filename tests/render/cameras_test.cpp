// The view cameras: trackside aim with and without a cut, auto-fov, camera axes, key-frame path ends.
#include <gtest/gtest.h>

#include <cmath>

#include "common/maths.h"
#include "common/sim.h"
#include "render/cameras.h"

namespace {

TrackCameraState camera_at_origin(float yaw = 0, float pitch = 0)
{
    return TrackCameraState{{0, 0, 0}, yaw, pitch, 0, 0, 60, 0};
}

TEST(TrackCameraAim, CutPointsAtTheTargetAtOnce)
{
    const float target[3] = {100, 0, 0}, still[3] = {0, 0, 0};
    TrackCameraState cam = camera_at_origin(-2.5f);
    track_camera_aim(&cam, true, 0, 0, target, still, true);
    EXPECT_NEAR(cam.yaw, std::atan2(100.0f, 0.0f), 1e-5);   // yaw towards +x
    EXPECT_NEAR(cam.pitch, 0, 1e-6);
    Camera c;
    camera_from_track(&cam, &c);
    // The camera looks along -back, which points at the target.
    EXPECT_NEAR(-c.axes[2][0], 1, 1e-5);
    EXPECT_NEAR(-c.axes[2][2], 0, 1e-5);
}

TEST(TrackCameraAim, WithoutCutTheAimSwingsWithLimitedAcceleration)
{
    const float target[3] = {100, 0, 0}, still[3] = {0, 0, 0};
    TrackCameraState cam = camera_at_origin(0);
    float last_rate = 0;
    for (int i = 0; i < 64; i++) {
        track_camera_aim(&cam, true, 0, 0, target, still, false);
        EXPECT_LE(std::fabs(cam.yaw_rate - last_rate), PI * float(SIM_STEP) + 1e-5f) << i;
        last_rate = cam.yaw_rate;
    }
    // Half a second of at most pi rad/s^2 from rest turns by at most pi/8.
    EXPECT_GT(cam.yaw, 0);
    EXPECT_LE(cam.yaw, PI / 8 + 0.01f);
    for (int i = 0; i < 128 * 10; i++) track_camera_aim(&cam, true, 0, 0, target, still, false);
    EXPECT_NEAR(cam.yaw, PI / 2, 0.02);
}

TEST(TrackCameraAim, ManualAimTurnsWithSteerAndShift)
{
    const float target[3] = {0, 0, 0}, still[3] = {0, 0, 0};
    TrackCameraState cam = camera_at_origin();
    for (int i = 0; i < 128 * 2; i++) track_camera_aim(&cam, false, 1, -1, target, still, false);
    EXPECT_NEAR(cam.yaw_rate, 1.1780972f, 1e-4);
    EXPECT_NEAR(cam.pitch_rate, -PI / 4, 1e-4);
}

TEST(TrackCameraAim, AutoFov)
{
    const float target[3] = {0, 0, -100}, still[3] = {0, 0, 0};
    TrackCameraState cam = camera_at_origin();
    cam.autofov_size = 10;
    track_camera_aim(&cam, true, 0, 0, target, still, true);
    EXPECT_NEAR(cam.fov, 2 * std::atan(0.1) * 180 / M_PI, 1e-3);   // about 11.4
    // Without the cut the fov closes in on the wanted one over time.
    cam.fov = 60;
    track_camera_aim(&cam, true, 0, 0, target, still, false);
    EXPECT_LT(cam.fov, 60);
    EXPECT_GT(cam.fov, 59);
    for (int i = 0; i < 128 * 10; i++) track_camera_aim(&cam, true, 0, 0, target, still, false);
    EXPECT_NEAR(cam.fov, 11.42, 0.01);
}

TEST(KeyCamera, EndsAndZeroTangents)
{
    KeyCamera keys;
    EXPECT_FALSE(key_camera_pose(keys, 0, nullptr));
    KeyFrame a{{0, 10, 0}, {0, 0, 0, 1}, 60, 0};
    KeyFrame b{{100, 10, 0}, {0, 0, 0, 1}, 90, 128};
    keys.frames = {a, b};
    Camera c;
    // Before the first frame and after the last, the end frames unchanged.
    ASSERT_TRUE(key_camera_pose(keys, -50, &c));
    EXPECT_FLOAT_EQ(c.position[0], 0);
    EXPECT_FLOAT_EQ(c.fov, 60);
    ASSERT_TRUE(key_camera_pose(keys, 500, &c));
    EXPECT_FLOAT_EQ(c.position[0], 100);
    EXPECT_FLOAT_EQ(c.fov, 90);
    // Equal neighbours give zero end tangents: a smooth step, half way at the middle, slow at the ends.
    ASSERT_TRUE(key_camera_pose(keys, 64, &c));
    EXPECT_NEAR(c.position[0], 50, 1e-4);
    EXPECT_NEAR(c.fov, 75, 1e-4);
    ASSERT_TRUE(key_camera_pose(keys, 16, &c));
    float u = 0.125f;
    EXPECT_NEAR(c.position[0], 100 * (3 * u * u - 2 * u * u * u), 1e-3);
    // The identity quaternion with its first and third rows negated: a camera looking south (+z).
    EXPECT_NEAR(c.axes[0][0], -1, 1e-6);
    EXPECT_NEAR(c.axes[1][1], 1, 1e-6);
    EXPECT_NEAR(c.axes[2][2], -1, 1e-6);
}

TEST(LookAtCamera, AxesAreOrthonormalAndLookAtTheTarget)
{
    const float eye[3] = {10, 5, 10}, target[3] = {0, 0, 0};
    Camera c;
    camera_look_at(eye, target, 70, &c);
    for (int a = 0; a < 3; a++) {
        EXPECT_NEAR(length3(c.axes[a]), 1, 1e-5);
        for (int b = a + 1; b < 3; b++) EXPECT_NEAR(dot3(c.axes[a], c.axes[b]), 0, 1e-5);
    }
    EXPECT_NEAR(c.axes[0][1], 0, 1e-6);   // right stays level
    EXPECT_GT(c.axes[1][1], 0);           // up points up
    float d[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    EXPECT_NEAR(-dot3(d, c.axes[2]) / length3(d), 1, 1e-5);
    EXPECT_EQ(c.first_person_rider, -1);
}

}  // namespace
