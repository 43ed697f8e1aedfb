// How placed objects get their models and shapes: through the model and shape caches.
#pragma once

struct Model;
struct Shape;

Model* statue_model_load(const char* name);
Shape* statue_shape_load(const char* name);
