#include "physics/generic_shapes.h"

int generic_shapes_check() { return 1; }
