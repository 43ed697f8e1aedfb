#include "physics/crash.h"

#include "physics/bike.h"
#include "physics/knockout.h"
#include "physics/rider_feet.h"

bool bike_crashed(const Bike* bike) { return bike->crash_countdown > 0; }

void crash_start(Bike* bike)
{
    if (bike_crashed(bike)) return;
    dJointAttach(bike->joints[JOINT_RIDER_MOUNT], nullptr, nullptr);
    // The countdown is still 0: this is the riding pose the feet leave from.
    RiderFeet feet;
    rider_feet(bike, &feet);
    const float* at[2] = {feet.left, feet.right};
    for (int f = 0; f < 2; f++) {
        dVector3 v;
        dBodyGetPointVel(bike->bodies[BODY_RIDER], at[f][0], at[f][1], at[f][2], v);
        for (int k = 0; k < 3; k++) {
            bike->foot_position[f][k] = at[f][k];
            bike->foot_velocity[f][k] = float(v[k]);
        }
    }
    bike->crash_countdown = CRASH_DOWN_STEPS + knockout_steps(bike->crash_count);
    bike->crash_count++;
}
