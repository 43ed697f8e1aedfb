#include "physics/crash.h"

#include "physics/bike.h"

// The crash countdown runs while the rider is off the bike.
bool bike_crashed(const Bike* bike) { return bike->crash_countdown > 0; }

// The full crash (ropes, recovery) comes with the rider physics; until then the rider is marked down.
void crash_start(Bike* bike)
{
    if (bike_crashed(bike)) return;
    bike->crash_countdown = 1;
    bike->crash_count++;
}
