#include "physics/crash.h"

#include "physics/bike.h"
#include "physics/knockout.h"
#include "physics/rider_internal.h"

bool bike_crashed(const Bike* bike) { return bike->crash_countdown > 0; }

void crash_start(Bike* bike)
{
    if (bike_crashed(bike)) return;
    dJointAttach(bike->joints[JOINT_RIDER_MOUNT], nullptr, nullptr);
    // The countdown is still 0: this is the riding pose the feet leave from.
    feet_follow_pose(bike);
    bike->crash_countdown = CRASH_DOWN_STEPS + knockout_steps(bike->crash_count);
    bike->crash_count++;
    // A bike left lying after this crash is part of it, not a second one (see crash_check).
    bike->fallen = true;
}

void crash_start_feet(Bike* bike)
{
    int countdown = bike->crash_countdown;
    bike->crash_countdown = 0;   // the riding pose
    feet_follow_pose(bike);
    bike->crash_countdown = countdown;
}
