#include "content/track_object_assets.h"

// The model and shape caches are wired in here once they exist; until then objects have none.
Model* statue_model_load(const char*) { return nullptr; }
Shape* statue_shape_load(const char*) { return nullptr; }
