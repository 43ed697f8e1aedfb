#include <gtest/gtest.h>

#include <cmath>

#include "common/maths.h"
#include "physics/primitives.h"
#include "physics/world.h"

namespace {

struct PrimitivesTest : ::testing::Test {
    dBodyID a = nullptr, b = nullptr;
    void SetUp() override
    {
        physics_library_init();
        physics_world_create();
        a = dBodyCreate(physics.world);
        b = dBodyCreate(physics.world);
        dBodySetPosition(b, 0, 0, 10);
    }
    void TearDown() override
    {
        physics_world_destroy();
        physics_library_close();
    }
    void turn(dBodyID body, float x, float y, float z, float angle)
    {
        dMatrix3 r;
        dRFromAxisAndAngle(r, x, y, z, angle);
        dBodySetRotation(body, r);
    }
};

TEST_F(PrimitivesTest, LeanAngleIsTheRollAboutTheForwardAxis)
{
    EXPECT_NEAR(lean_angle(a), 0, 1e-6);
    // Rolling about the forward axis (-z) by +a tips the top to the right: a negative lean of -a.
    for (float roll : {0.1f, 0.5f, 1.2f}) {
        turn(a, 0, 0, -1, roll);
        EXPECT_NEAR(lean_angle(a), -roll, 1e-5) << roll;
        turn(a, 0, 0, -1, -roll);
        EXPECT_NEAR(lean_angle(a), roll, 1e-5) << roll;
    }
    // Heading and pitch do not change it.
    turn(a, 0, 1, 0, 2.0f);
    EXPECT_NEAR(lean_angle(a), 0, 1e-6);
    turn(a, 1, 0, 0, 0.7f);
    EXPECT_NEAR(lean_angle(a), 0, 1e-6);
    // Nose straight up or down: finite.
    for (float pitch : {PI / 2, -PI / 2}) {
        turn(a, 1, 0, 0, pitch);
        float l = lean_angle(a);
        EXPECT_TRUE(std::isfinite(l));
        EXPECT_EQ(l, 0);
    }
}

TEST_F(PrimitivesTest, PushTowardVelocityRampsWithTheError)
{
    struct Case {
        float vx, vy, vz;
        float expected_fx, expected_fz;
    } cases[] = {
        {0.25f, 0, 0, 0, 0},               // exactly 0.25: nothing
        {0.2f, 0, 0, 0, 0},
        {1.5f, 0, 0, -100, 0},             // full force from 1.5 ft/s
        {0, 0, -3, 0, 100},
        {0.875f, 0, 0, -50, 0},            // halfway up the ramp
        {0, 5, 0, 0, 0},                   // a vertical error pushes nothing, and never vertically
    };
    const float target[3] = {0, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vx + c.vy + c.vz);
        dBodySetForce(a, 0, 0, 0);
        dBodySetLinearVel(a, c.vx, c.vy, c.vz);
        push_toward_velocity(a, 100, target);
        const dReal* f = dBodyGetForce(a);
        EXPECT_NEAR(f[0], c.expected_fx, 1e-3);
        EXPECT_EQ(f[1], 0);
        EXPECT_NEAR(f[2], c.expected_fz, 1e-3);
    }
    // Towards a moving target.
    dBodySetForce(a, 0, 0, 0);
    dBodySetLinearVel(a, 0, 0, 0);
    const float rearwards[3] = {0, 0, 4};
    push_toward_velocity(a, 2000, rearwards);
    EXPECT_NEAR(dBodyGetForce(a)[2], 2000, 1e-3);
}

TEST_F(PrimitivesTest, SoftSpringFromStiffnessAndDamping)
{
    SoftSpring s = soft_spring_params(5000, 500);
    float hk = 5000.0f / 128;
    EXPECT_FLOAT_EQ(s.erp, hk / (hk + 500));
    EXPECT_FLOAT_EQ(s.cfm, 1 / (hk + 500));
    const float pos[3] = {0, 0, 0}, n[3] = {0, 1, 0};
    dJointID j = soft_spring(a, nullptr, pos, n, 0.1f, 5000, 500);
    EXPECT_EQ(dJointGetType(j), dJointTypeContact);
    EXPECT_EQ(dJointGetBody(j, 0), a);
    EXPECT_EQ(dJointGetBody(j, 1), nullptr);
    dJointGroupEmpty(physics.contacts);
    EXPECT_EQ(dBodyGetNumJoints(a), 0);
}

TEST_F(PrimitivesTest, RopeActsOnlyWhenStretched)
{
    const float origin[3] = {0, 0, 0};
    rope_between(a, origin, b, origin, 10);   // exactly at length
    EXPECT_EQ(dBodyGetNumJoints(a), 0);
    rope_between(a, origin, b, origin, 12);
    EXPECT_EQ(dBodyGetNumJoints(a), 0);
    const float back[3] = {0, 0, 1};
    rope_between(a, origin, b, back, 10);     // 11 apart
    ASSERT_EQ(dBodyGetNumJoints(a), 1);
    dJointID j = dBodyGetJoint(a, 0);
    EXPECT_EQ(dJointGetBody(j, 0), a);
    EXPECT_EQ(dJointGetBody(j, 1), b);
    // The stretched rope pulls the two bodies together within a step.
    dMass m;
    dMassSetSphereTotal(&m, 1, 0.5);
    dBodySetMass(a, &m);
    dBodySetMass(b, &m);
    dWorldSetGravity(physics.world, 0, 0, 0);
    dWorldStep(physics.world, 1.0 / 128);
    EXPECT_GT(dBodyGetLinearVel(a)[2], 0);
    EXPECT_LT(dBodyGetLinearVel(b)[2], 0);
    dJointGroupEmpty(physics.contacts);
}

// The force-source rule, set straight on the joint's motor: the reference the applied forces must match.
void reference_motor(dJointID j, float value)
{
    bool slider = dJointGetType(j) == dJointTypeSlider;
    auto set = slider ? dJointSetSliderParam : dJointSetHingeParam;
    set(j, dParamVel, value >= 0 ? 100 : 0);
    set(j, dParamFMax, std::fabs(value));
}

// Two bodies off each other's axis, turning and moving apart, joined by a slider or a hinge on an
// oblique axis.
dJointID joined_pair(int type, double x)
{
    dBodyID p = dBodyCreate(physics.world), q = dBodyCreate(physics.world);
    dBodySetPosition(p, x, 1, 2);
    dBodySetPosition(q, x + 0.5, 1.8, 3.1);
    dBodySetLinearVel(p, 0.3, -1, 0.2);
    dBodySetAngularVel(q, 0.4, 0.1, -0.7);
    dJointID j = type == dJointTypeSlider ? dJointCreateSlider(physics.world, nullptr) : dJointCreateHinge(physics.world, nullptr);
    dJointAttach(j, p, q);
    if (type == dJointTypeSlider) {
        dJointSetSliderAxis(j, 0.2, 0.6, 0.77);
    } else {
        dJointSetHingeAnchor(j, x + 0.2, 1.4, 2.5);
        dJointSetHingeAxis(j, 0.9, 0.3, -0.3);
    }
    return j;
}

TEST_F(PrimitivesTest, MotorsAsForceSources)
{
    // A push is applied as forces rather than through the motor's row, which the motor would always
    // give in full: the bodies move exactly as with the motor, and the motor is off. A negative value
    // only resists, through the motor with target speed 0.
    for (int type : {int(dJointTypeSlider), int(dJointTypeHinge)})
        for (float value : {250.0f, 0.0f, -40.0f}) {
            SCOPED_TRACE(testing::Message() << (type == dJointTypeSlider ? "slider " : "hinge ") << value);
            dJointID made = joined_pair(type, 0), reference = joined_pair(type, 20);
            if (type == dJointTypeSlider) slider_motor_force(made, value);
            else hinge_motor_force(made, value);
            reference_motor(reference, value);
            auto fmax = type == dJointTypeSlider ? dJointGetSliderParam : dJointGetHingeParam;
            EXPECT_EQ(fmax(made, dParamFMax), value >= 0 ? 0 : -value);
            dWorldStep(physics.world, 1.0 / 128);
            for (int k = 0; k < 2; k++) {
                dBodyID m = dJointGetBody(made, k), r = dJointGetBody(reference, k);
                for (int c = 0; c < 3; c++) {
                    EXPECT_NEAR(dBodyGetLinearVel(m)[c], dBodyGetLinearVel(r)[c], 1e-9) << "body " << k;
                    EXPECT_NEAR(dBodyGetAngularVel(m)[c], dBodyGetAngularVel(r)[c], 1e-9) << "body " << k;
                }
            }
        }

    const float up[3] = {0, 1, 0};
    dJointID motor = angular_motor_step(a, up, -1.5f, 2000);
    EXPECT_EQ(dJointGetType(motor), dJointTypeAMotor);
    EXPECT_EQ(dJointGetBody(motor, 0), a);
    EXPECT_EQ(dJointGetBody(motor, 1), nullptr);
    EXPECT_EQ(dJointGetAMotorNumAxes(motor), 1);
    dVector3 axis;
    dJointGetAMotorAxis(motor, 0, axis);
    EXPECT_NEAR(axis[1], 1, 1e-9);
    EXPECT_EQ(dJointGetAMotorAxisRel(motor, 0), 0);
    EXPECT_EQ(dJointGetAMotorParam(motor, dParamVel), -1.5f);
    EXPECT_EQ(dJointGetAMotorParam(motor, dParamFMax), 2000);
    dJointGroupEmpty(physics.contacts);   // it lives for one step only
    EXPECT_EQ(dBodyGetNumJoints(a), 0);
}

}  // namespace
