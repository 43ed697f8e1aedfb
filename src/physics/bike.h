// Bikes: one rider on one bike as seven ODE bodies joined by six joints, with the model's parameter
// record, setup, inputs and running state. The 80 models are in bike_table; bike_create builds a bike
// from a model name, bike_reset / bike_rotate / bike_translate / bike_drop place it, the activity
// functions switch its simulation on and off, and bike_destroy takes it apart.
//
// Frame of a bike at rest: x to the rider's right, y up, z rearwards ("forward" is -z). Every body is
// created with the identity rotation in that pose, so each body's local axes are the bike's axes.
// Units: feet, slugs, seconds, pounds-force, radians.
#pragma once

#include <ode/ode.h>

#include <array>
#include <cstdint>

#include "common/growlist.h"
#include "common/line_point.h"
#include "common/sim.h"

struct Model;
struct Shape;
struct Terrain;

constexpr int BIKE_TABLE_SIZE = 80;
constexpr int TORQUE_POINTS = 50;        // one per 500 rpm from 0 to 24500 rpm
constexpr int GEAR_COUNT = 6;
constexpr int RIDER_POSE_VALUES = 31;
constexpr int RIDER_BONES = 9;
constexpr int BIKE_FILE_COUNT = 23;
constexpr int BIKE_NAME_SIZE = 24;
constexpr int BIKE_FILE_NAME_SIZE = 40;
constexpr int NUMBER_TEXT_MAX = 7;       // characters of the number drawn on the plates

// The 23 file names of a model, in record order.
enum BikeFile : int {
    BF_FRAME_MODEL,
    BF_FRAME_SHAPE,
    BF_BIKE_TEXTURE,
    BF_FORK_UPPER_MODEL,
    BF_FORK_UPPER_SHAPE,
    BF_FORK_LOWER_MODEL,
    BF_FORK_LOWER_SHAPE,
    BF_SWINGARM_MODEL,
    BF_SWINGARM_SHAPE,
    BF_FRONT_WHEEL_MODEL,
    BF_FRONT_WHEEL_SHAPE,
    BF_REAR_WHEEL_MODEL,
    BF_REAR_WHEEL_SHAPE,
    BF_WHEEL_TEXTURE,
    BF_HEAD_MODEL,
    BF_HEAD_TEXTURE,
    BF_RIDER_BODY_MODEL,
    BF_RIDER_BODY_FP_MODEL,
    BF_RIDER_SHAPE,
    BF_RIDER_BODY_TEXTURE,
    BF_SIDE_PLATES_MODEL,
    BF_FRONT_PLATE_MODEL,
    BF_RIDER_PLATE_MODEL,
};

// Index of the first value of each rider pose point (three values each; the last four are lengths).
enum RiderPose : int {
    POSE_HEAD = 0,             // rider body
    POSE_LEFT_SHOULDER = 3,    // rider body
    POSE_RIGHT_SHOULDER = 6,
    POSE_LEFT_HIP = 9,         // rider body
    POSE_RIGHT_HIP = 12,
    POSE_LEFT_GRIP = 15,       // steering head
    POSE_RIGHT_GRIP = 18,
    POSE_LEFT_PEG = 21,        // frame
    POSE_RIGHT_PEG = 24,
    POSE_UPPER_ARM = 27,       // limb lengths
    POSE_FOREARM = 28,
    POSE_THIGH = 29,
    POSE_SHIN = 30,
};

// The parameters of one bike model. Positions are in the bike frame at rest.
struct BikeInfo {
    char name[BIKE_NAME_SIZE];          // e.g. "450sxf(2018)", unique in the table
    char engine_class[8];               // "450f", "250f", "250", "125" or "50"
    float front_wheel[3];               // front axle
    float front_ring_radius;            // axle to the centre of the tyre's cross-section
    float front_tube_radius;            // radius of the tyre's cross-section
    float front_tyre_mass, front_hub_radius, front_hub_mass;
    float rear_wheel[3];
    float rear_ring_radius, rear_tube_radius, rear_tyre_mass, rear_hub_radius, rear_hub_mass;
    float frame_centre[3];
    float frame_mass;
    float frame_box[3];                 // box size x, y, z
    float steering_head[3];             // centre of the steering head (upper fork)
    float swingarm_centre[3];
    float swingarm_pivot[3];
    float fork_lower[3];                // centre of the lower fork
    float fork_width;                   // between the two legs
    float fork_leg_scale;               // a leg is a cylinder 2/3 of this long
    float fork_mass;
    float fork_spring_soft, fork_spring_hard;          // lbf/ft, both legs together
    float fork_preload_least, fork_preload_most;
    float fork_air_gap_low_oil, fork_air_gap_high_oil;
    float fork_hs_compression, fork_ls_compression, fork_hs_rebound, fork_ls_rebound;
    float fork_travel;
    float swingarm_mass;
    float shock_spring_soft, shock_spring_hard;
    float shock_preload_least, shock_preload_most;
    float shock_hs_compression, shock_ls_compression, shock_hs_rebound, shock_ls_rebound;
    float shock_stroke_knee, shock_stroke_end;          // linkage curve values at the knee and at full travel
    float swingarm_travel;                              // radians
    float linkage_knee;                                 // fraction of swingarm travel
    float linkage_slope[3];                             // at start, knee and end
    float primary_reduction;
    float countershaft_teeth, rear_sprocket_teeth;
    float gear_ratio[GEAR_COUNT];                       // first to sixth; -1 marks a missing gear
    float engine_inertia;
    float clutch_stiffness, clutch_damping;
    float torque_closed[TORQUE_POINTS];                 // lbf ft, throttle shut
    float torque_open[TORQUE_POINTS];                   // lbf ft, throttle wide open
    float downshift_rpm, upshift_rpm;                   // automatic shifting
    float ceiling_rpm;                                  // where the open curve crosses zero; not used by the physics
    float snapshot_values[3];                           // used by the rider snapshot only
    float rider_centre[3];
    float snapshot_encoding[2];                         // used by the rider snapshot only
    float rider_mass;
    char files[BIKE_FILE_COUNT][BIKE_FILE_NAME_SIZE];   // indexed by BikeFile
    float pose[RIDER_POSE_VALUES];                      // indexed by RiderPose
    const float (*pose_table)[3];                       // rider_bone_rest, shared by every model
};

extern const std::array<BikeInfo, BIKE_TABLE_SIZE> bike_table;
// Rest centres of the rider skeleton's nine bones (forearms, upper arms, shins, thighs, torso; left
// before right), in the rider model's coordinates.
extern const float rider_bone_rest[RIDER_BONES][3];

// Index of the record named exactly name (the last one when names repeat), -1 when there is none.
int bike_table_index(const char* name);
// The record to build for name: the exact one, else the first whose name contains "125" (when name
// does) or "250f", else the first record; the fallback is logged.
const BikeInfo* bike_info_lookup(const char* name);

enum BikeBody : int {
    BODY_FRAME,
    BODY_FRONT_WHEEL,
    BODY_REAR_WHEEL,
    BODY_FORK_UPPER,     // the steering head with the upper fork
    BODY_FORK_LOWER,
    BODY_SWINGARM,
    BODY_RIDER,
    BIKE_BODIES
};

enum BikeJoint : int {
    JOINT_FRONT_AXLE,    // hinge: lower fork, front wheel
    JOINT_REAR_AXLE,     // hinge: swingarm, rear wheel
    JOINT_STEERING,      // hinge: steering head, frame
    JOINT_FORK,          // slider: steering head, lower fork (0 extended, negative compressed)
    JOINT_SWINGARM,      // hinge: swingarm, frame (0 extended, negative compressed)
    JOINT_RIDER_MOUNT,   // hinge-2: rider, frame
    BIKE_JOINTS
};

enum BikeModelSlot : int {
    BIKE_MODEL_FRAME,
    BIKE_MODEL_FORK_UPPER,
    BIKE_MODEL_FORK_LOWER,
    BIKE_MODEL_SWINGARM,
    BIKE_MODEL_FRONT_WHEEL,
    BIKE_MODEL_REAR_WHEEL,
    BIKE_MODEL_HEAD,
    BIKE_MODEL_RIDER_BODY,
    BIKE_MODEL_RIDER_BODY_FP,
    BIKE_MODEL_SIDE_PLATES,
    BIKE_MODEL_FRONT_PLATE,
    BIKE_MODEL_RIDER_PLATE,
    BIKE_MODELS
};

// One wheel and its ground contact of the last collision pass (depth 0: off the ground).
struct BikeWheel {
    dBodyID body;
    float axle[3];                    // in the wheel's frame: (1, 0, 0)
    float ring_radius, tube_radius;
    float contact_point[3];
    float contact_velocity[3];        // of the wheel's material at the contact point
    float contact_normal[3];
    float contact_depth;
    dJointFeedback contact_feedback;
};

// Where one wheel pushed the ground, gathered for the erosion packets.
constexpr int EROSION_STROKE_POINTS = 64;
struct ErosionStrokePoint {
    float x, z, push_x, push_z;
    int samples;
};
struct WheelErosion {
    ErosionStrokePoint stroke[EROSION_STROKE_POINTS];
    float min_step_x, max_step_x, min_step_z, max_step_z;
    int last_step;
    int point_count;
    float last_x, last_z;
    float pending_x, pending_z, pending_push_x, pending_push_z;
    float pending_distance;
    int pending_samples;
};

// A base texture and its optional normal and specular maps (0 when none).
struct TextureSet {
    unsigned base, normal, specular;
};

// Setup values in the units the physics uses (already converted and scaled by the model's values).
struct BikeSetup {
    float leveling, roll_damping, roll_limit_angle, roll_limit_factor;
    float steering_damping, steering_strength, max_steering_force, direct_steering;
    float slow_damping_speed, slow_damping_factor;
    float land_damping_falloff, land_damping_factor;
    float full_lock_speed, restricted_lock_speed, restricted_lock;
    bool arcade, front_antilock, rear_antilock, wheelie_aid, stoppie_aid;
    bool auto_shift, auto_dab, auto_align;
    float auto_clutch_rpm;
    float brake_torque, rear_brake_torque;
    float max_dab_speed;
    float front_sprocket_adjustment, rear_sprocket_adjustment;
    float final_ratio;                                   // rear / countershaft teeth after adjustment
    float fork_compression, fork_slow_compression, fork_rebound, fork_slow_rebound;
    float fork_spring_rate, fork_preload, fork_air_gap;
    float shock_compression, shock_slow_compression, shock_rebound, shock_slow_rebound;
    float shock_spring_rate, shock_preload;
    float rider_yspring, rider_ydamping, rider_zspring, rider_zdamping;
    float rider_mass_distribution;                       // share of the rider's mass on the rider body
};

// Control inputs, written every step by the player's devices, a robot or a replay.
struct BikeInputs {
    float steering;       // -1..1
    float throttle;       // 0..1
    float clutch;         // engagement 0..1, 1 = lever released
    float front_brake, rear_brake;
    float dab;            // sit / dab, 0..1
    float back_up;        // 0..1
    float lean;           // -1 forward (Lean Forward) .. +1 back
    int gear;             // 0..5, 0 = first
    int last_shift;       // -1, 0, +1
};

struct Bike {
    BikeInfo info;                          // a copy: setup changes never touch the table
    int rider;                              // rider slot
    int lane;                               // physics thread that ran its own step last: its island steps there
    dBodyID bodies[BIKE_BODIES];
    dJointID joints[BIKE_JOINTS];
    dJointFeedback joint_feedback[BIKE_JOINTS];
    BikeWheel wheels[2];                    // front, rear

    Model* models[BIKE_MODELS];             // cached by the model cache; null when missing
    Shape* shapes[BIKE_BODIES];             // this bike's instances, by body; null when missing
    TextureSet bike_texture, wheel_texture, head_texture, rider_texture;
    char number[NUMBER_TEXT_MAX + 1];
    float plate_background[3], plate_foreground[3];   // 0..255
    unsigned number_plate;                  // texture id, 0 when none

    BikeSetup setup;
    BikeInputs in;

    // Activity: 1 simulated, at or below 0.25 frozen.
    float activity;
    float total_mass;                       // of the seven bodies

    // Running state of the step (suspension, steering, air time).
    int airborne_step, landed_step;
    float land_damping_gain;
    int no_crash_timer;
    float dab_assist;
    int settled;
    int last_bike_contact_step;             // -1 when none since the reset

    // Engine and drivetrain.
    float engine_speed;                     // rad/s
    float drive_angle;                      // engine angle at the rear wheel, (-pi, pi]

    // Rider, crash and dab.
    int crash_countdown;                    // steps; 0 while riding
    int crash_count;
    bool fallen;                            // lying over since the crash that counted it
    float velocity_ring[4][3];              // rider body velocity of the last four steps
    float foot_position[2][3], foot_velocity[2][3];   // left, right
    float dab_amount;
    int race_over;

    // Ground erosion, one record per wheel.
    WheelErosion erosion[2];

    // Race progress and the race lists.
    int gate_progress;
    int finished;
    GrowList<int> gate_times;               // race step per gate position, -1 for a jumped one
    GrowList<LinePoint> line_record[2];     // recording buffers by segment parity
    GrowList<LinePoint> robot_path;         // the line a robot follows
    int crash_segment_mask;
};

// Builds a bike of the named model for a rider slot. Texture names may be null or fail to load: the
// model's own names are used then. Missing models, shapes and textures leave parts undrawn or
// uncollided but never fail the assembly. Null only when the physics world does not exist.
Bike* bike_create(const char* model, int rider, const char* number, const char* rider_texture,
                  const char* head_texture, const char* bike_texture, const char* wheel_texture);
// The number plate's texture, made by the drawing side (attached from above; null: no plate).
struct BikeHooks {
    // The plate texture for number in the colours (0..255 per channel); 0 when none was made.
    unsigned (*make_number_plate)(const char* number, const float background[3], const float foreground[3]);
    void (*free_number_plate)(unsigned texture);
};
extern BikeHooks bike_hooks;

// Destroys joints and bodies, frees the lists, the plate texture and the shape instances, and the bike.
void bike_destroy(Bike* bike);

// Every body back to its rest position and rotation, at rest, the rider seated and mounted; inputs,
// engine, crash, rider and race progress state cleared; activity 1.
void bike_reset(Bike* bike);
// Turns the whole bike about the world origin: each body's rotation becomes R, its position R * position.
void bike_rotate(Bike* bike, const float axis[3], float angle);
void bike_translate(Bike* bike, float dx, float dy, float dz);
// Attaches the rider mount between rider and frame at its rest geometry relative to the frame.
void bike_mount_rider(Bike* bike);

// Simulation switches (activity): activate 1 and enabled, deactivate 0 and disabled; wake brings a
// frozen bike back to 1 (from 0) or 0.25; fade lowers it by one step, freezing it at 0.25.
void bike_activate(Bike* bike);
void bike_deactivate(Bike* bike);
void bike_wake(Bike* bike);
void bike_fade(Bike* bike);

// The setup a freshly built bike carries until a setup is applied.
void bike_setup_defaults(Bike* bike);

// Placement. bike_touches_ground is the ground collision of the wheels and part shapes (its contact
// joints are the caller's to drop). bike_drop resets the bike, turns it to heading about the
// vertical axis and puts it at (x, z) on the ground, raised in 0.25 ft steps while it touches.
// Returns the height it was put at.
int bike_touches_ground(Bike* bike, const Terrain* terrain);
float bike_drop(Bike* bike, const Terrain* terrain, float x, float z, float heading);
