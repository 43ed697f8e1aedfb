// What the rider does: the nine control inputs applied every step, and the bike setup applied when a
// race is set up or the rider changes it in the pits.
#pragma once

struct Bike;
struct BikeInfo;
struct BikeSetup;

// The record a caller fills each step.
struct Controls {
    float steering;       // -1..1
    float throttle;       // 0..1
    float front_brake, rear_brake;
    float shift;          // > 0.5 up, < -0.5 down
    float clutch_lever;   // 0 released .. 1 pulled (fully pulled from 0.875)
    float dab;
    float back_up;
    float lean;           // -1 forward (Lean Forward) .. 1 back
};

// Control options of the settings (a dab press toggles, steering reversed) and the race server's rule
// that forbids arcade mode ("no_arcade"), which the network client sets.
struct ControlOptions {
    bool sticky_dab;
    bool reverse_steering;
    bool no_arcade;
};
extern ControlOptions control_options;

void apply_controls(Bike* bike, const Controls& c);
// Forgets the sticky dab's toggle and previous value (a new race).
void controls_reset();
// Whether the sticky sit/dab toggle is on now (the display says "Dabbing!").
bool controls_sticky_dab_on();

// Front and rear brake choices, and the wheelie stopper.
enum BrakeChoice { BRAKE_NORMAL = 0, BRAKE_ANTILOCK = 1 };
enum StopWheelies { STOP_WHEELIES_NO = 0, STOP_WHEELIES_YES = 1, STOP_WHEELIES_FRONT_ONLY = 2 };

// The values stored under the bike setup keys, before conversion.
struct SetupValues {
    float leveling, roll_damping, roll_limit_angle, roll_limit_factor;   // roll_limit_angle in degrees
    float steering_damping, steering_strength, max_steering_force, direct_steering;
    float slow_damping_speed, slow_damping_factor, land_damping_falloff, land_damping_factor;
    float full_lock_speed, restricted_lock_speed, restricted_lock;        // restricted_lock in degrees
    bool arcade;
    int front_brake, rear_brake;                                         // BrakeChoice
    int stop_wheelies;                                                   // StopWheelies
    bool auto_shift, auto_dab, auto_align;
    float auto_clutch_rpms, brake_torque, rear_brake_torque;
    float max_dab_speed;                                                 // mph
    float front_sprocket_adjustment, rear_sprocket_adjustment;           // teeth
    float fork_compression_adjustment, fork_slow_compression_adjustment;
    float fork_rebound_adjustment, fork_slow_rebound_adjustment;
    float fork_spring_rate_adjustment, fork_preload_adjustment, fork_oil_level_adjustment;
    float shock_compression_adjustment, shock_slow_compression_adjustment;
    float shock_rebound_adjustment, shock_slow_rebound_adjustment;
    float shock_spring_rate_adjustment, shock_preload_adjustment;
    float rider_yspring, rider_ydamping, rider_zspring, rider_zdamping;
    float rider_mass_distribution;
};

// The stored values whose conversion is what a freshly built bike carries (a setup file's keys are
// applied on top of these, so keys it leaves out change nothing).
SetupValues setup_values_as_built();
// Converts and clamps every value into a setup for a bike of the given model: the conversion of
// apply_setup without its refusal and without setting the bodies' masses.
void setup_convert(const BikeInfo& b, const SetupValues& v, BikeSetup* s);

// The stability preset: the fifteen advanced values (leveling .. restricted_lock) for one stability
// number, truncated to a whole number and taken as 0..100; interpolated between the preset's columns
// at 0, 20, .., 100 and not clamped to the values' own limits. The other values stay as they are.
void stability_preset(float stability, SetupValues* v);
// The preset's fifteen values converted straight into a bike's setup; the rest of it stays.
void setup_stability(BikeSetup* s, float stability);

// Converts and clamps every value into the bike's setup. Refused (0) while the frame moves faster than
// 0.125 ft/s; a second refusal within 10 s of game time says "Settings not applied.  Mechanic can't keep
// up error.". 1 when applied.
int apply_setup(Bike* bike, const SetupValues& v);
// Share of the rider's mass carried by the rider body (0.33..0.5); the rest rides on the frame.
void set_rider_mass_distribution(Bike* bike, float d);
// Forgets the last refused attempt (tests; a new session).
void apply_setup_reset();
