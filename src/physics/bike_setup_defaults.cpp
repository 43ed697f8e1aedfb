#include "physics/bike.h"
#include "physics/controls.h"

// A freshly built bike carries the conversion of the as-built stored values.
void bike_setup_defaults(Bike* bike) { setup_convert(bike->info, setup_values_as_built(), &bike->setup); }
