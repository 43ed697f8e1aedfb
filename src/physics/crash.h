// The rider's crash: whether the rider is off the bike, and starting a crash. The rider physics fills
// these in; collision calls them when a touch throws the rider off.
#pragma once

struct Bike;

bool bike_crashed(const Bike* bike);
void crash_start(Bike* bike);
