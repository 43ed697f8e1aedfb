// The rider's crash: whether the rider is off the bike, and starting a crash. Crash detection and
// handling (rider.h) and the collision rules (bike_collide.h) start crashes.
#pragma once

struct Bike;

// Steps of a crash before the knockout list's extra: the countdown runs only while the rider is
// nearly at rest; below CRASH_PULL_STEPS ropes pull him back to the seat, below CRASH_FOOT_STEPS his
// high-side foot swings back up, and at 0 he is re-seated.
constexpr int CRASH_DOWN_STEPS = 512;
constexpr int CRASH_PULL_STEPS = 512;
constexpr int CRASH_FOOT_STEPS = 320;

// The rider is off the bike while the crash countdown runs.
bool bike_crashed(const Bike* bike);
// Throws the rider off: the mount lets go, the feet fly off from their riding pose with the rider's
// motion, and the countdown starts at CRASH_DOWN_STEPS plus the knockout list's entry for the crash
// count, which then counts this crash. Nothing happens while already crashed.
void crash_start(Bike* bike);
// The feet as a crash start sets them (the riding pose, moving with the rider body), without starting
// a crash: replayed riders who fall in their recording.
void crash_start_feet(Bike* bike);
