#include "physics/bike.h"
#include "physics/controls.h"

// A freshly built bike carries the conversion of the as-built stored values, except that its dab
// speed is 30 ft/s exactly, which no stored mph value converts to (the nearest gives 29.999998).
void bike_setup_defaults(Bike* bike)
{
    setup_convert(bike->info, setup_values_as_built(), &bike->setup);
    bike->setup.max_dab_speed = 30;
}
