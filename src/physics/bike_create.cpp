// Building and taking apart a bike: content, bodies with their masses, joints, lists.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/alloc.h"
#include "common/log.h"
#include "common/maths.h"
#include "content/detail.h"
#include "content/model.h"
#include "content/shape.h"
#include "content/texture.h"
#include "physics/bike.h"
#include "physics/world.h"

// Optional callbacks that build and free a number plate; each is checked before use, so either may
// be left null.
BikeHooks bike_hooks;

namespace {

// The texture asked for, else the model's own; with its normal and specular maps.
TextureSet load_texture_set(const char* wanted, const char* own)
{
    TextureSet t{};
    const char* used = nullptr;
    // A null or empty wanted name, or one that fails to load, falls back to the model's own
    // texture. If that fails too, all three maps stay null.
    if (wanted && *wanted && (t.base = texture_load(wanted))) used = wanted;
    if (!t.base && (t.base = texture_load(own))) used = own;
    // Normal and specular maps only serve shader lighting.
    if (used && detail_settings.shader_lighting) {
        t.normal = texture_load_companion(used, "_norm");
        t.specular = texture_load_companion(used, "_spec");
    }
    return t;
}

// Example: 1.7 gives 1 and -0.2 gives 0.
float clamp_unit(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }   // NaN gives 0

// "<tag>r,g,b" in a texture's info text: each clamped to 0..1 and scaled to 0..255.
void plate_colour(const char* info, const char* tag, float out[3])
{
    // Takes the first occurrence of tag. out is left untouched when info is null, the tag is
    // absent or fewer than three numbers follow. Example: "[numberbackground:0.5,1,2" gives 127.5,
    // 255, 255.
    const char* p = info ? strstr(info, tag) : nullptr;
    if (!p) return;
    float v[3];
    if (sscanf(p + strlen(tag), "%f,%f,%f", &v[0], &v[1], &v[2]) != 3) return;
    for (int k = 0; k < 3; k++) out[k] = clamp_unit(v[k]) * 255;
}

// Fills the models, part shapes, texture sets and plate colours from the files named in
// bike->info, then builds the plate through the hook. bike->info and bike->number must already be
// set.
void load_content(Bike* bike, const char* rider_texture, const char* head_texture, const char* bike_texture,
                  const char* wheel_texture)
{
    const BikeInfo& b = bike->info;
    static constexpr struct {
        BikeModelSlot slot;
        BikeFile file;
    } MODEL_FILES[] = {
        {BIKE_MODEL_FRAME, BF_FRAME_MODEL},
        {BIKE_MODEL_FORK_UPPER, BF_FORK_UPPER_MODEL},
        {BIKE_MODEL_FORK_LOWER, BF_FORK_LOWER_MODEL},
        {BIKE_MODEL_SWINGARM, BF_SWINGARM_MODEL},
        {BIKE_MODEL_FRONT_WHEEL, BF_FRONT_WHEEL_MODEL},
        {BIKE_MODEL_REAR_WHEEL, BF_REAR_WHEEL_MODEL},
        {BIKE_MODEL_HEAD, BF_HEAD_MODEL},
        {BIKE_MODEL_RIDER_BODY, BF_RIDER_BODY_MODEL},
        {BIKE_MODEL_RIDER_BODY_FP, BF_RIDER_BODY_FP_MODEL},
        {BIKE_MODEL_SIDE_PLATES, BF_SIDE_PLATES_MODEL},
        {BIKE_MODEL_FRONT_PLATE, BF_FRONT_PLATE_MODEL},
        {BIKE_MODEL_RIDER_PLATE, BF_RIDER_PLATE_MODEL},
    };
    for (const auto& m : MODEL_FILES) bike->models[m.slot] = model_get(b.files[m.file]);

    // Indexed by body number, so the order of this table must follow the order of BikeBody.
    static constexpr BikeFile SHAPE_FILES[BIKE_BODIES] = {
        BF_FRAME_SHAPE,      BF_FRONT_WHEEL_SHAPE, BF_REAR_WHEEL_SHAPE, BF_FORK_UPPER_SHAPE,
        BF_FORK_LOWER_SHAPE, BF_SWINGARM_SHAPE,    BF_RIDER_SHAPE,
    };
    for (int i = 0; i < BIKE_BODIES; i++) bike->shapes[i] = shape_get(b.files[SHAPE_FILES[i]]);

    bike->bike_texture = load_texture_set(bike_texture, b.files[BF_BIKE_TEXTURE]);
    bike->wheel_texture = load_texture_set(wheel_texture, b.files[BF_WHEEL_TEXTURE]);
    bike->head_texture = load_texture_set(head_texture, b.files[BF_HEAD_TEXTURE]);
    bike->rider_texture = load_texture_set(rider_texture, b.files[BF_RIDER_BODY_TEXTURE]);

    // White background and black foreground, kept when the texture has no colour tags.
    for (int k = 0; k < 3; k++) {
        bike->plate_background[k] = 255;
        bike->plate_foreground[k] = 0;
    }
    const char* info = bike->bike_texture.base ? texture_info(bike->bike_texture.base) : nullptr;
    plate_colour(info, "[numberbackground:", bike->plate_background);
    plate_colour(info, "[numberforeground:", bike->plate_foreground);
    if (bike_hooks.make_number_plate)
        bike->number_plate = bike_hooks.make_number_plate(bike->number, bike->plate_background, bike->plate_foreground);
}

// Removes the rounding left in a composite mass's centre: ODE wants it at the body's origin.
void centre_mass(dMass* m) { dMassTranslate(m, -m->c[0], -m->c[1], -m->c[2]); }

// A hub sphere and sixteen tyre spheres on a ring of radius ring about the axle (x).
void wheel_mass(dMass* m, float hub_mass, float hub_radius, float tyre_mass, float ring, float tube)
{
    dMassSetSphereTotal(m, hub_mass, hub_radius);
    for (int i = 0; i < 16; i++) {
        dMass s;
        dMassSetSphereTotal(&s, tyre_mass / 16, tube);
        float a = float(i) * PI / 8;   // the first at (0, ring, 0), each next turned by pi/8 about x
        dMassTranslate(&s, 0, ring * std::cos(a), ring * std::sin(a));
        dMassAdd(m, &s);
    }
    centre_mass(m);
}

void rotate_mass_about_x(dMass* m, float angle)
{
    dMatrix3 r;
    dRFromAxisAndAngle(r, 1, 0, 0, angle);
    dMassRotate(m, r);
}

// Two legs along y, one each side, turned about x to lie along the steering axis.
void fork_mass(dMass* m, const BikeInfo& b)
{
    dMass leg;
    dMassSetZero(m);
    for (float side : {0.5f, -0.5f}) {
        dMassSetCylinderTotal(&leg, b.fork_mass / 2, 2, b.fork_width / 8, b.fork_leg_scale * 2 / 3);
        dMassTranslate(&leg, side * b.fork_width, 0, 0);
        dMassAdd(m, &leg);
    }
    float dy = b.steering_head[1] - b.fork_lower[1], dz = b.steering_head[2] - b.fork_lower[2];
    // Leans the legs from y toward z by the steering head's slope in the y-z plane, taken from
    // fork_lower to steering_head.
    rotate_mass_about_x(m, std::atan(dz / dy));
    centre_mass(m);
}

// Two bars from the pivot to the rear axle, one each side.
void swingarm_mass(dMass* m, const BikeInfo& b)
{
    float dx = b.rear_wheel[0] - b.swingarm_pivot[0];
    float dy = b.rear_wheel[1] - b.swingarm_pivot[1];
    float dz = b.rear_wheel[2] - b.swingarm_pivot[2];
    float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    float side = b.frame_box[0] / 4;
    dMass bar;
    dMassSetZero(m);
    for (float x : {0.5f, -0.5f}) {
        // Square cross-section a quarter of the frame width, long along z by the pivot-to-axle
        // length.
        dMassSetBoxTotal(&bar, b.swingarm_mass, side, side, length);
        dMassTranslate(&bar, x * b.frame_box[0], 0, 0);
        dMassAdd(m, &bar);
    }
    // Turns the z-aligned bars about x to follow the pivot-to-axle slope in y-z.
    rotate_mass_about_x(m, -std::atan(dy / dz));
    centre_mass(m);
}

// Creates one ODE body per BikeBody, each carrying the bike as user data, then sets masses, rest
// positions and the wheels' radii. The frame carries two thirds of the rider mass and the rider
// sphere the rest. Both fork bodies get the same fork mass.
void create_bodies(Bike* bike)
{
    const BikeInfo& b = bike->info;
    for (dBodyID& body : bike->bodies) {
        body = dBodyCreate(physics.world);
        dBodySetData(body, bike);
    }
    // Finite rotation mode keeps ODE's integration of the fast-spinning wheels accurate.
    dBodySetFiniteRotationMode(bike->bodies[BODY_FRONT_WHEEL], 1);
    dBodySetFiniteRotationMode(bike->bodies[BODY_REAR_WHEEL], 1);

    dMass m;
    dMassSetBoxTotal(&m, b.frame_mass + b.rider_mass * 2 / 3, b.frame_box[0], b.frame_box[1], b.frame_box[2]);
    dBodySetMass(bike->bodies[BODY_FRAME], &m);
    dMassSetSphereTotal(&m, b.rider_mass / 3, 1);
    dBodySetMass(bike->bodies[BODY_RIDER], &m);
    wheel_mass(&m, b.front_hub_mass, b.front_hub_radius, b.front_tyre_mass, b.front_ring_radius, b.front_tube_radius);
    dBodySetMass(bike->bodies[BODY_FRONT_WHEEL], &m);
    wheel_mass(&m, b.rear_hub_mass, b.rear_hub_radius, b.rear_tyre_mass, b.rear_ring_radius, b.rear_tube_radius);
    dBodySetMass(bike->bodies[BODY_REAR_WHEEL], &m);
    fork_mass(&m, b);
    dBodySetMass(bike->bodies[BODY_FORK_UPPER], &m);
    dBodySetMass(bike->bodies[BODY_FORK_LOWER], &m);
    swingarm_mass(&m, b);
    dBodySetMass(bike->bodies[BODY_SWINGARM], &m);

    // Rest positions, identity rotations, no motion (bike_reset repeats this once the joints exist).
    const float* rest[BIKE_BODIES] = {b.frame_centre,  b.front_wheel, b.rear_wheel,    b.steering_head,
                                      b.fork_lower,    b.swingarm_centre, b.rider_centre};
    // Joint anchors in create_joints are world points from the same info, so the bodies must stand
    // here first.
    for (int i = 0; i < BIKE_BODIES; i++) dBodySetPosition(bike->bodies[i], rest[i][0], rest[i][1], rest[i][2]);

    BikeWheel* front = &bike->wheels[0];
    BikeWheel* rear = &bike->wheels[1];
    front->body = bike->bodies[BODY_FRONT_WHEEL];
    front->ring_radius = b.front_ring_radius;
    front->tube_radius = b.front_tube_radius;
    rear->body = bike->bodies[BODY_REAR_WHEEL];
    rear->ring_radius = b.rear_ring_radius;
    rear->tube_radius = b.rear_tube_radius;
    // Axles start along body x, the same axis as the axle hinges.
    for (BikeWheel& w : bike->wheels) {
        w.axle[0] = 1;
        w.axle[1] = w.axle[2] = 0;
    }
}

// Hinge between two bodies, with anchor and axis given in world coordinates and no joint group.
dJointID hinge(const Bike* bike, BikeBody body1, BikeBody body2, const float anchor[3], const float axis[3])
{
    dJointID j = dJointCreateHinge(physics.world, nullptr);
    dJointAttach(j, bike->bodies[body1], bike->bodies[body2]);
    dJointSetHingeAnchor(j, anchor[0], anchor[1], anchor[2]);
    dJointSetHingeAxis(j, axis[0], axis[1], axis[2]);
    return j;
}

void create_joints(Bike* bike)
{
    const BikeInfo& b = bike->info;
    const float x_axis[3] = {1, 0, 0};
    const float steering_axis[3] = {b.steering_head[0] - b.fork_lower[0], b.steering_head[1] - b.fork_lower[1],
                                    b.steering_head[2] - b.fork_lower[2]};
    dJointID* j = bike->joints;

    j[JOINT_FRONT_AXLE] = hinge(bike, BODY_FORK_LOWER, BODY_FRONT_WHEEL, b.front_wheel, x_axis);
    j[JOINT_REAR_AXLE] = hinge(bike, BODY_SWINGARM, BODY_REAR_WHEEL, b.rear_wheel, x_axis);

    // Steers about the line from fork_lower to steering_head, limited to pi/4 each way.
    j[JOINT_STEERING] = hinge(bike, BODY_FORK_UPPER, BODY_FRAME, b.steering_head, steering_axis);
    dJointSetHingeParam(j[JOINT_STEERING], dParamLoStop, -PI / 4);
    dJointSetHingeParam(j[JOINT_STEERING], dParamHiStop, PI / 4);

    // Slides along the same steering axis. With no bounce, it moves from its position at attach by
    // up to fork_travel in the negative direction.
    j[JOINT_FORK] = dJointCreateSlider(physics.world, nullptr);
    dJointAttach(j[JOINT_FORK], bike->bodies[BODY_FORK_UPPER], bike->bodies[BODY_FORK_LOWER]);
    dJointSetSliderAxis(j[JOINT_FORK], steering_axis[0], steering_axis[1], steering_axis[2]);
    dJointSetSliderParam(j[JOINT_FORK], dParamBounce, 0);
    dJointSetSliderParam(j[JOINT_FORK], dParamLoStop, -b.fork_travel);
    dJointSetSliderParam(j[JOINT_FORK], dParamHiStop, 0);

    // Swingarm pivot about x, limited to between -swingarm_travel and 0 with no bounce.
    j[JOINT_SWINGARM] = hinge(bike, BODY_SWINGARM, BODY_FRAME, b.swingarm_pivot, x_axis);
    dJointSetHingeParam(j[JOINT_SWINGARM], dParamBounce, 0);
    dJointSetHingeParam(j[JOINT_SWINGARM], dParamLoStop, -b.swingarm_travel);
    dJointSetHingeParam(j[JOINT_SWINGARM], dParamHiStop, 0);

    // Created here; bike_mount_rider sets it up between the bodies.
    j[JOINT_RIDER_MOUNT] = dJointCreateHinge2(physics.world, nullptr);
    bike_mount_rider(bike);

    // Every joint, the rider mount included, writes its forces into the bike's joint_feedback slot
    // with the same index.
    for (int i = 0; i < BIKE_JOINTS; i++) dJointSetFeedback(j[i], &bike->joint_feedback[i]);
}

}  // namespace

// Returns nullptr when there is no physics world. The block is zeroed and a Bike is built in it by
// placement new, so bike_destroy runs the destructor and then free_bytes. Content, bodies and
// joints come in that order, then the lists, setup defaults and reset. Last, total_mass is summed
// over every body.
Bike* bike_create(const char* model, int rider, const char* number, const char* rider_texture,
                  const char* head_texture, const char* bike_texture, const char* wheel_texture)
{
    if (!physics.world) {
        log_printf("Can't build a bike without the physics world\n");
        return nullptr;
    }
    const BikeInfo* info = bike_info_lookup(model);
    void* block = alloc_zeroed(1, sizeof(Bike));
    if (!block) fatal_out_of_memory();
    Bike* bike = new (block) Bike{};
    bike->info = *info;
    bike->rider = rider;
    // A null number gives an empty string; a longer number is cut to fit the buffer.
    snprintf(bike->number, sizeof bike->number, "%s", number ? number : "");

    load_content(bike, rider_texture, head_texture, bike_texture, wheel_texture);
    create_bodies(bike);
    create_joints(bike);

    growlist_create(&bike->gate_times);
    growlist_create(&bike->line_record[0]);
    growlist_create(&bike->line_record[1]);
    growlist_create(&bike->robot_path);
    bike_setup_defaults(bike);
    bike_reset(bike);

    dMass m;
    double total = 0;
    for (dBodyID body : bike->bodies) {
        dBodyGetMass(body, &m);
        total += m.mass;
    }
    bike->total_mass = float(total);
    return bike;
}

// Accepts null. Destroys joints and bodies, frees the lists, the plate (through the hook, if set)
// and the part shapes, then runs the destructor and frees the block from bike_create.
void bike_destroy(Bike* bike)
{
    if (!bike) return;
    for (dJointID j : bike->joints)
        if (j) dJointDestroy(j);
    for (dBodyID body : bike->bodies)
        if (body) dBodyDestroy(body);
    growlist_free(&bike->gate_times);
    growlist_free(&bike->line_record[0]);
    growlist_free(&bike->line_record[1]);
    growlist_free(&bike->robot_path);
    if (bike->number_plate && bike_hooks.free_number_plate) bike_hooks.free_number_plate(bike->number_plate);
    for (Shape* s : bike->shapes) shape_free(s);
    // Models and textures stay in their caches, which own them.
    bike->~Bike();
    free_bytes(bike);
}
