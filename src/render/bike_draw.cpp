// Bike and rider drawing: rider tilt, skeleton posing, head placement and the part order.
#include "render/bike_draw.h"

#include <GL/gl.h>
#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/maths.h"
#include "content/model.h"
#include "physics/bike.h"
#include "physics/rider_feet.h"
#include "render/gl_caps.h"
#include "render/model_draw.h"

namespace {

void world_point(dBodyID body, const float* local, float out[3])
{
    dVector3 w;
    dBodyGetRelPointPos(body, local[0], local[1], local[2], w);
    for (int k = 0; k < 3; k++) out[k] = float(w[k]);
}

void world_point(dBodyID body, float x, float y, float z, float out[3])
{
    const float p[3] = {x, y, z};
    world_point(body, p, out);
}

void world_vector(dBodyID body, float x, float y, float z, float out[3])
{
    dVector3 w;
    dBodyVectorToWorld(body, x, y, z, w);
    for (int k = 0; k < 3; k++) out[k] = float(w[k]);
}

void sub(const float a[3], const float b[3], float out[3])
{
    for (int k = 0; k < 3; k++) out[k] = a[k] - b[k];
}

// A bone's rotation: the model's x, y, z axes onto the world directions x, y, z (columns).
void set_bone(ModelBones* b, int bone, const float origin[3], const float x[3], const float y[3], const float z[3])
{
    for (int r = 0; r < 3; r++) {
        b->translation[bone][r] = origin[r];
        b->rotation[bone][3 * r] = x[r];
        b->rotation[bone][3 * r + 1] = y[r];
        b->rotation[bone][3 * r + 2] = z[r];
    }
}

enum Bone { L_FOREARM, R_FOREARM, L_UPPER_ARM, R_UPPER_ARM, L_SHIN, R_SHIN, L_THIGH, R_THIGH, TORSO };

// Model matrix of a rigid part drawn with a body: position and rotation of the body.
void body_view(dBodyID body, const float camera[3], ModelView* view)
{
    const dReal* p = dBodyGetPosition(body);
    const dReal* r = dBodyGetRotation(body);
    for (int k = 0; k < 3; k++) {
        view->camera[k] = camera[k];
        view->position[k] = p[k];
        for (int c = 0; c < 3; c++) view->rotation[3 * k + c] = r[4 * k + c];
    }
}

void draw_rigid(Model* m, dBodyID body, const float camera[3], ModelPass pass)
{
    if (!m) return;
    ModelView view;
    body_view(body, camera, &view);
    model_matrix_push(&view);
    model_draw(m, &view, nullptr, pass);
    model_matrix_pop();
}

// Skinned parts are already in world coordinates; the view gives the level of detail.
void draw_skinned(Model* m, const ModelBones& bones, const float at[3], const float camera[3], ModelPass pass)
{
    if (!m) return;
    ModelView view{};
    for (int k = 0; k < 3; k++) {
        view.camera[k] = camera[k];
        view.position[k] = at[k];
        view.rotation[4 * k] = 1;
    }
    model_draw(m, &view, &bones, pass);
}

void bind(unsigned texture)
{
    if (gl_caps.context) glBindTexture(GL_TEXTURE_2D, texture);
}

}  // namespace

// Leans the rider only when the shoulder-to-grip distance, measured on the centre plane (local x =
// 0), is below 1.25; a NaN distance fails the test and leaves the body alone. The lean k grows as
// the shoulders get closer: d = 0.75 gives k = 0.375 × 0.5 = 0.1875, and any d ≤ 0.25 gives the
// cap of 0.375.
void rider_tilt(Bike* bike, RiderTiltSaved* saved)
{
    saved->tilted = false;
    const float* v = bike->info.pose;
    dBodyID rider = bike->bodies[BODY_RIDER];
    float shoulder[3], grip[3];
    world_point(rider, 0, v[POSE_LEFT_SHOULDER + 1], v[POSE_LEFT_SHOULDER + 2], shoulder);
    world_point(bike->bodies[BODY_FORK_UPPER], 0, v[POSE_LEFT_GRIP + 1], v[POSE_LEFT_GRIP + 2], grip);
    float d = distance3(shoulder, grip);
    if (!(d < 1.25f)) return;
    const dReal* p = dBodyGetPosition(rider);
    const dReal* r = dBodyGetRotation(rider);
    saved->tilted = true;
    // The untouched pose is saved before anything is changed, so rider_tilt_restore can put it
    // back exactly.
    memcpy(saved->position, p, sizeof saved->position);
    memcpy(saved->rotation, r, sizeof saved->rotation);
    float hip[3];
    world_point(rider, &v[POSE_LEFT_HIP], hip);
    float k = 0.375f * std::min(1.25f - d, 1.0f);
    // x is the body's own x axis (column 0 of ODE's row-major 3 × 4 matrix). y is column 1 tipped
    // towards column 2 by k. Both columns are perpendicular to x, so after normalising, cross3(x,
    // y, z) gives a unit z and the frame stays orthonormal.
    float x[3] = {float(r[0]), float(r[4]), float(r[8])}, y[3], z[3];
    for (int i = 0; i < 3; i++) y[i] = float(r[4 * i + 1]) + k * float(r[4 * i + 2]);
    normalise3(y);
    cross3(x, y, z);
    dMatrix3 turned;
    for (int i = 0; i < 3; i++) {
        turned[4 * i] = x[i];
        turned[4 * i + 1] = y[i];
        turned[4 * i + 2] = z[i];
        // The fourth entry of each row is ODE's padding.
        turned[4 * i + 3] = 0;
    }
    dBodySetRotation(rider, turned);
    float moved[3];
    world_point(rider, &v[POSE_LEFT_HIP], moved);
    // Moves the body by how far the hip point moved, so the hip stays fixed in the world and only
    // the upper body swings back.
    dBodySetPosition(rider, p[0] + (hip[0] - moved[0]), p[1] + (hip[1] - moved[1]), p[2] + (hip[2] - moved[2]));
}

void rider_tilt_restore(Bike* bike, const RiderTiltSaved* saved)
{
    // Nothing was changed when rider_tilt did not lean the body, so there is nothing to restore.
    if (!saved->tilted) return;
    dBodyID rider = bike->bodies[BODY_RIDER];
    dMatrix3 r;
    for (int i = 0; i < 12; i++) r[i] = saved->rotation[i];
    dBodySetRotation(rider, r);
    dBodySetPosition(rider, saved->position[0], saved->position[1], saved->position[2]);
}

// Shoulders and hips belong to the rider body and the grips to the upper fork body. The skeleton
// therefore follows both as the bars turn.
void rider_pose_skeleton(const Bike* bike, ModelBones* bones, float elbows[2][3], float knees[2][3])
{
    const float* v = bike->info.pose;
    dBodyID rider = bike->bodies[BODY_RIDER], head = bike->bodies[BODY_FORK_UPPER];
    float SL[3], SR[3], GL[3], GR[3], dS[3], dG[3];
    world_point(rider, &v[POSE_LEFT_SHOULDER], SL);
    world_point(rider, &v[POSE_RIGHT_SHOULDER], SR);
    world_point(head, &v[POSE_LEFT_GRIP], GL);
    world_point(head, &v[POSE_RIGHT_GRIP], GR);
    // dS and dG run left to right. A positive dS[1] means the right shoulder is higher, which
    // drops the left elbow's pole point below.
    sub(SR, SL, dS);
    sub(GR, GL, dG);

    // Elbows out, down and back; the lower shoulder's elbow and the throttle hand's elbow drop further.
    float PL[3], PR[3], EL[3], ER[3];
    world_point(rider, v[POSE_LEFT_SHOULDER] - 0.5f, v[POSE_LEFT_SHOULDER + 1] - 1 - 1.5f * std::max(0.0f, dS[1]),
                v[POSE_LEFT_SHOULDER + 2] + 2, PL);
    world_point(rider, v[POSE_RIGHT_SHOULDER] + 0.5f,
                v[POSE_RIGHT_SHOULDER + 1] - 0.9f - 0.125f * bike->in.throttle - 1.5f * std::max(0.0f, -dS[1]),
                v[POSE_RIGHT_SHOULDER + 2] + 2, PR);
    // Moves each elbow's pole point outward along the bar by the grip spread, so wider bars push
    // the elbows wider.
    for (int k = 0; k < 3; k++) PL[k] -= dG[k], PR[k] += dG[k];
    // Each elbow EL/ER is solved from shoulder, grip, the two arm lengths and the pole point
    // PL/PR.
    two_bone_ik(SL, GL, v[POSE_UPPER_ARM], v[POSE_FOREARM], PL, EL);
    two_bone_ik(SR, GR, v[POSE_UPPER_ARM], v[POSE_FOREARM], PR, ER);

    // Knees out and forward.
    float HL[3], HR[3], QL[3], QR[3], KL[3], KR[3];
    world_point(rider, &v[POSE_LEFT_HIP], HL);
    world_point(rider, &v[POSE_RIGHT_HIP], HR);
    world_point(rider, v[POSE_LEFT_HIP] - 0.5f, v[POSE_LEFT_HIP + 1], v[POSE_LEFT_HIP + 2] - 2, QL);
    world_point(rider, v[POSE_RIGHT_HIP] + 0.5f, v[POSE_RIGHT_HIP + 1], v[POSE_RIGHT_HIP + 2] - 2, QR);
    RiderFeet feet;
    // The feet may be on the pegs or on the ground; the weights say how much each leg is dabbing,
    // and shin uses them below.
    rider_feet(bike, &feet);
    two_bone_ik(HL, feet.left, v[POSE_THIGH], v[POSE_SHIN], QL, KL);
    two_bone_ik(HR, feet.right, v[POSE_THIGH], v[POSE_SHIN], QR, KR);

    bones->count = RIDER_BONES;
    // Bone centres come unchanged from the bike's pose table; only translations and rotations
    // depend on this frame.
    for (int b = 0; b < RIDER_BONES; b++)
        for (int k = 0; k < 3; k++) bones->centre[b][k] = bike->info.pose_table[b][k];

    float T[3], dH[3];
    // T is the hip-to-shoulder direction with no sideways part. The upper arms use it as their
    // reference for "up the torso".
    world_vector(rider, 0, v[POSE_LEFT_SHOULDER + 1] - v[POSE_LEFT_HIP + 1],
                 v[POSE_LEFT_SHOULDER + 2] - v[POSE_LEFT_HIP + 2], T);
    sub(HR, HL, dH);
    float x[3], y[3], z[3];
    // Upper arms: x along the arm towards the shoulder (left) or the elbow (right).
    auto upper_arm = [&](int bone, const float* from, const float* to, const float* origin) {
        sub(from, to, x);
        normalise3(x);
        cross3(x, T, z);
        normalise3(z);
        cross3(z, x, y);
        set_bone(bones, bone, origin, x, y, z);
    };
    // Both upper arms have their origin at the shoulder. The argument order makes x point
    // elbow-to-shoulder on the left and shoulder-to-elbow on the right.
    upper_arm(L_UPPER_ARM, SL, EL, SL);
    upper_arm(R_UPPER_ARM, ER, SR, SR);
    auto forearm = [&](int bone, const float* from, const float* to, const float* w_from, const float* w_to,
                       const float* origin) {
        float w[3];
        sub(from, to, x);
        normalise3(x);
        sub(w_from, w_to, w);
        cross3(w, x, y);
        normalise3(y);
        cross3(x, y, z);
        set_bone(bones, bone, origin, x, y, z);
    };
    // Both forearms have their origin at the elbow. x points grip-to-elbow on the left and
    // elbow-to-grip on the right.
    forearm(L_FOREARM, EL, GL, GL, GR, EL);
    forearm(R_FOREARM, GR, ER, GR, GL, ER);
    auto thigh = [&](int bone, const float* hip, const float* knee) {
        // y runs from knee to hip, and the hip-to-hip vector dH sets the sideways axis, so both
        // thighs share the pelvis's side direction.
        sub(hip, knee, y);
        normalise3(y);
        cross3(dH, y, z);
        normalise3(z);
        cross3(y, z, x);
        set_bone(bones, bone, hip, x, y, z);
    };
    thigh(L_THIGH, HL, KL);
    thigh(R_THIGH, HR, KR);
    // A dabbing leg turns its shin into its own bending plane.
    auto shin = [&](int bone, const float* hip, const float* knee, const float* foot, float weight) {
        float a[3], b[3], n[3], side[3];
        sub(knee, foot, y);
        normalise3(y);
        sub(hip, knee, a);
        sub(foot, knee, b);
        // n is the normal of the hip-knee-foot plane. Below the 0.001 squared-length threshold the
        // leg is almost straight, the plane is undefined, and the hip axis is used instead.
        cross3(a, b, n);
        bool plane = dot3(n, n) >= 0.001f;
        // With weight 0 the shin keeps the hip's side axis, and with weight 1 it uses the leg's
        // own plane normal; values in between blend the two.
        for (int k = 0; k < 3; k++) side[k] = plane ? dH[k] + weight * (n[k] - dH[k]) : dH[k];
        cross3(side, y, z);
        normalise3(z);
        cross3(y, z, x);
        set_bone(bones, bone, knee, x, y, z);
    };
    shin(L_SHIN, HL, KL, feet.left, feet.left_weight);
    shin(R_SHIN, HR, KR, feet.right, feet.right_weight);
    float pelvis[3], neck[3];
    // Pelvis and neck both lie on the body's centre plane, so neck − pelvis is perpendicular to
    // the body's x axis. z = x × y is therefore already unit length.
    world_point(rider, 0, v[POSE_LEFT_HIP + 1], v[POSE_LEFT_HIP + 2], pelvis);
    world_point(rider, 0, v[POSE_LEFT_SHOULDER + 1], v[POSE_LEFT_SHOULDER + 2], neck);
    world_vector(rider, 1, 0, 0, x);
    sub(neck, pelvis, y);
    normalise3(y);
    cross3(x, y, z);
    set_bone(bones, TORSO, pelvis, x, y, z);
    // The joint outputs are optional: bike_draw passes null for both.
    if (elbows) {
        memcpy(elbows[0], EL, sizeof EL);
        memcpy(elbows[1], ER, sizeof ER);
    }
    if (knees) {
        memcpy(knees[0], KL, sizeof KL);
        memcpy(knees[1], KR, sizeof KR);
    }
}

void rider_head_placement(const Bike* bike, float position[3], float rotation[9])
{
    dBodyID rider = bike->bodies[BODY_RIDER];
    world_point(rider, &bike->info.pose[POSE_HEAD], position);
    const dReal* r = dBodyGetRotation(rider);
    const dReal* vel = dBodyGetLinearVel(rider);
    float x[3], y[3], z[3], v[3];
    for (int k = 0; k < 3; k++) {
        x[k] = float(r[4 * k]);
        y[k] = float(r[4 * k + 1]);
        z[k] = float(r[4 * k + 2]);
        v[k] = float(vel[k]);
    }
    // z points backwards, since "ahead" is −z. Removing a backward velocity component keeps the
    // head from swinging round when the bike rolls back; afterwards ahead ≥ 0 and the turn stays
    // within ±π/2 before clamping.
    float rear = dot3(v, z);
    if (rear > 0)
        for (int k = 0; k < 3; k++) v[k] -= rear * z[k];
    // The travel direction in the body's frame, seen from above the rider: how far the head turns.
    float side = dot3(v, x), ahead = -dot3(v, z);
    float speed = std::hypot(side, ahead);
    // A stationary rider gets no turn.
    float turn = speed > 0 ? std::atan2(side, ahead) : 0;
    float blend = std::clamp((speed - 2) / 8, 0.0f, 1.0f);   // a slow rider looks where the bike points
    // Example: at planar speed 6 with side = ahead, atan2 gives about 0.785, blend is 0.5, and the
    // turn is about 0.39, well inside the 0.6 limit.
    turn = std::clamp(turn * blend, -0.6f, 0.6f);
    // Turn about the body's up axis: to the right is a negative turn about +y.
    float c = std::cos(-turn), s = std::sin(-turn);
    float nx[3], nz[3];
    for (int k = 0; k < 3; k++) {
        // Rotates the x and z axes about y by −turn. y is kept, so the head stays upright relative
        // to the body.
        nx[k] = c * x[k] - s * z[k];
        nz[k] = s * x[k] + c * z[k];
    }
    // Written row-major with columns nx, y, nz, matching the layout body_view produces for
    // ModelView.
    for (int k = 0; k < 3; k++) {
        rotation[3 * k] = nx[k];
        rotation[3 * k + 1] = y[k];
        rotation[3 * k + 2] = nz[k];
    }
}

void bike_draw(Bike* bike, int mode, const float camera[3], float opacity, unsigned env_texture)
{
    // A crashing rider (crash_countdown non-zero) gets the full bike drawn even in a first-person
    // mode.
    const bool first_person = mode != BIKE_DRAW_OUTSIDE && bike->crash_countdown == 0;
    Model** m = bike->models;
    dBodyID* body = bike->bodies;
    RiderTiltSaved tilt;
    // The lean changes the physics bodies for the length of this draw. Every path below therefore
    // has to reach rider_tilt_restore at the end, and the loop only leaves by break.
    rider_tilt(bike, &tilt);
    ModelBones bones;
    bool posed = false;
    float torso[3];

    model_lit_state(opacity);
    // The first-person body model is used only in that mode and only if the bike has one;
    // otherwise the ordinary body model is drawn.
    Model* body_model = mode == BIKE_DRAW_FP_BODY && m[BIKE_MODEL_RIDER_BODY_FP] ? m[BIKE_MODEL_RIDER_BODY_FP]
                                                                                 : m[BIKE_MODEL_RIDER_BODY];
    // At most two passes: lit, then environment reflection. The environment pass is left out when
    // there is no env_texture.
    for (int pass = MODEL_PASS_LIT; pass <= MODEL_PASS_ENVIRONMENT; pass++) {
        ModelPass p = ModelPass(pass);
        bool env = p == MODEL_PASS_ENVIRONMENT;
        if (env) {
            if (!env_texture) break;
            if (gl_caps.context) {
                glDisable(GL_LIGHTING);
                // The reflection is added onto the lit colours with lighting off. No other texture
                // is bound during this pass, so env_texture stays bound for every part.
                glBlendFunc(GL_ONE, GL_ONE);
            }
            bind(env_texture);
        }
        if (!env) bind(bike->bike_texture.base);
        draw_rigid(m[BIKE_MODEL_FRAME], body[BODY_FRAME], camera, p);
        draw_rigid(m[BIKE_MODEL_FORK_UPPER], body[BODY_FORK_UPPER], camera, p);
        // In first person, the lower fork and front wheel get only the lit pass; the swingarm and
        // rear wheel are not drawn at all.
        if (!(env && first_person)) draw_rigid(m[BIKE_MODEL_FORK_LOWER], body[BODY_FORK_LOWER], camera, p);
        if (!first_person) draw_rigid(m[BIKE_MODEL_SWINGARM], body[BODY_SWINGARM], camera, p);
        if (!env) bind(bike->wheel_texture.base);
        if (!(env && first_person)) draw_rigid(m[BIKE_MODEL_FRONT_WHEEL], body[BODY_FRONT_WHEEL], camera, p);
        if (!first_person) draw_rigid(m[BIKE_MODEL_REAR_WHEEL], body[BODY_REAR_WHEEL], camera, p);
        if (mode != BIKE_DRAW_FP_HIDDEN) {
            // The skeleton is posed at most once per draw, and the plate pass and the reflection
            // pass reuse it.
            if (!posed) {
                rider_pose_skeleton(bike, &bones, nullptr, nullptr);
                // Index 8 is TORSO, whose translation is the pelvis point. It is used as the
                // skinned model's position for choosing the level of detail.
                for (int k = 0; k < 3; k++) torso[k] = bones.translation[8][k];
                posed = true;
            }
            if (!env) bind(bike->rider_texture.base);
            draw_skinned(body_model, bones, torso, camera, p);
        }
        if (mode == BIKE_DRAW_OUTSIDE && m[BIKE_MODEL_HEAD]) {
            if (!env) bind(bike->head_texture.base);
            ModelView view;
            float at[3], rot[9];
            rider_head_placement(bike, at, rot);
            for (int k = 0; k < 3; k++) {
                view.camera[k] = camera[k];
                view.position[k] = at[k];
            }
            for (int k = 0; k < 9; k++) view.rotation[k] = rot[k];
            model_matrix_push(&view);
            model_draw(m[BIKE_MODEL_HEAD], &view, nullptr, p);
            model_matrix_pop();
        }
        // In the reflection pass the plates are drawn even when the bike has no number-plate
        // texture.
        if (bike->number_plate || env) {
            if (!env) bind(bike->number_plate);
            draw_rigid(m[BIKE_MODEL_FRONT_PLATE], body[BODY_FORK_UPPER], camera, p);
            draw_rigid(m[BIKE_MODEL_SIDE_PLATES], body[BODY_FRAME], camera, p);
            if (mode == BIKE_DRAW_OUTSIDE) {
                if (!posed) {
                    rider_pose_skeleton(bike, &bones, nullptr, nullptr);
                    for (int k = 0; k < 3; k++) torso[k] = bones.translation[8][k];
                    posed = true;
                }
                draw_skinned(m[BIKE_MODEL_RIDER_PLATE], bones, torso, camera, p);
            }
        }
    }
    // Leaves GL with a white diffuse material, the usual alpha blend function, blending and
    // lighting off and no texture bound, whichever passes ran.
    if (gl_caps.context) {
        const float white[4] = {1, 1, 1, 1};
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_BLEND);
        glDisable(GL_LIGHTING);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    // Undoes rider_tilt, so the physics sees the pose it had before drawing.
    rider_tilt_restore(bike, &tilt);
}
