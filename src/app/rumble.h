// Controllers that talk back: the local rider's bike asks the pads to rumble on landings (by how hard
// the wheels meet the ground), crashes, the rev limiter and wheelspin, scaled by the rumble setting.
#pragma once

struct Bike;

// What the rider's last steps were, to tell when something happens.
struct RumbleState {
    const Bike* bike = nullptr;   // the bike the rest belongs to
    int crash_count = 0;
    int airborne_steps = 0;       // steps with neither wheel touching
    double fall_speed = 0;        // ft/s downwards at the last step in the air
    int pulse_wait = 0;           // steps until the next limiter or wheelspin pulse may go
};

// One motor request: strengths 0..1 of the low and high frequency motors for ms milliseconds.
struct RumbleRequest {
    float low, high;
    int ms;
};

// One step of the bike: fills out and returns true when the pads should rumble now. strength is the
// setting over its range (0..1); 0 asks for nothing.
bool rumble_step(RumbleState* state, const Bike* bike, float strength, RumbleRequest* out);
