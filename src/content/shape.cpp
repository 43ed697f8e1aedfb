// The ".shp" reader, the shared sphere-list cache and shape instances.
#include "content/shape.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/alloc.h"
#include "common/log.h"
#include "content/datafile.h"

namespace {

std::vector<ShapeData*> shape_cache;

// The box around the spheres at their world centres, grown in a local so that it stays in registers
// (the shape's own box could alias the centres, as far as the compiler knows).
void set_box(Shape* shape)
{
    Box box;
    for (int i = 0; i < shape->count; i++) box_add_sphere(&box, shape->world[i], shape->spheres[i].radius);
    shape->box = box;
}

}  // namespace

ShapeData* shape_read(DataFile* f, const char* name)
{
    if (!f) return nullptr;
    if (!name) name = "";
    int count;
    if (data_scanf(f, "%d", &count) != 1) return nullptr;
    if (count < 0 || count > SHAPE_MAX_SPHERES) {
        log_printf("Error: bad sphere count %d in %.900s\n", count, name);
        return nullptr;
    }
    std::vector<ShapeSphere> spheres;
    spheres.reserve(size_t(std::min(count, 256)));
    double bounding = 0;
    for (int i = 0; i < count; i++) {
        float v[7];
        if (data_scanf(f, "%f %f %f", &v[0], &v[1], &v[2]) != 3 ||
            data_scanf(f, "%f %f %f %f", &v[3], &v[4], &v[5], &v[6]) != 4)
            return nullptr;
        ShapeSphere s{{v[0], v[1], v[2]}, v[3], v[4], v[5], v[6]};
        double reach = std::sqrt(s.centre[0] * s.centre[0] + s.centre[1] * s.centre[1] + s.centre[2] * s.centre[2]) +
                       s.radius;
        if (reach > bounding) bounding = reach;
        spheres.push_back(s);
    }
    ShapeData* data = new ShapeData;
    data->name = name;
    data->count = count;
    data->bounding_radius = bounding;
    if (count > 0) {
        data->spheres = static_cast<ShapeSphere*>(alloc_or_die(sizeof(ShapeSphere) * size_t(count)));
        std::copy(spheres.begin(), spheres.end(), data->spheres);
    }
    return data;
}

void shape_data_free(ShapeData* data)
{
    if (!data) return;
    free_bytes(data->spheres);
    delete data;
}

Shape* shape_instance(const ShapeData* data)
{
    if (!data) return nullptr;
    Shape* s = static_cast<Shape*>(alloc_or_die(sizeof(Shape)));
    s->data = data;
    s->spheres = data->spheres;
    s->count = data->count;
    s->bounding_radius = data->bounding_radius;
    s->world = nullptr;
    s->placed = false;
    if (data->count > 0) {
        s->world = static_cast<double(*)[3]>(alloc_or_die(sizeof(double[3]) * size_t(data->count)));
        for (int i = 0; i < data->count; i++)
            for (int k = 0; k < 3; k++) s->world[i][k] = data->spheres[i].centre[k];
    }
    set_box(s);
    return s;
}

Shape* shape_get(const char* name)
{
    if (!name) return nullptr;
    for (ShapeData* d : shape_cache)
        if (d->name == name) return shape_instance(d);
    for (ShapeData* d : shape_cache)
        if (strcasecmp(d->name.c_str(), name) == 0) {
            log_printf("Warning: case mismatch on '%.900s'\n", name);
            return shape_instance(d);
        }
    DataFile* f = data_open(name, "rb");
    if (!f) return nullptr;
    ShapeData* d = shape_read(f, name);
    data_close(f);
    if (!d) return nullptr;
    shape_cache.push_back(d);
    return shape_instance(d);
}

void shape_free(Shape* shape)
{
    if (!shape) return;
    free_bytes(shape->world);
    free_bytes(shape);
}

bool shape_sphere(const Shape* shape, int index, double centre[3], double* radius)
{
    if (!shape || index < 0 || index >= shape->count) return false;
    for (int k = 0; k < 3; k++) centre[k] = shape->world[index][k];
    *radius = shape->spheres[index].radius;
    return true;
}

void shape_place(Shape* shape, const double r[12], const double p[3])
{
    // The pose gathered into a local: the centres written below could alias r, p and the shape's own
    // copy, as far as the compiler knows, and it would read the pose again for every sphere.
    double q[15];
    std::memcpy(q, r, 12 * sizeof(double));
    std::memcpy(q + 12, p, 3 * sizeof(double));
    // The collisions of a step place the same shape at the same pose many times over.
    if (shape->placed && std::memcmp(shape->pose, q, sizeof q) == 0) return;
    std::memcpy(shape->pose, q, sizeof q);
    shape->placed = true;
    for (int i = 0; i < shape->count; i++) {
        const double* c = shape->spheres[i].centre;
        for (int k = 0; k < 3; k++) shape->world[i][k] = q[4 * k] * c[0] + q[4 * k + 1] * c[1] + q[4 * k + 2] * c[2] + q[12 + k];
    }
    set_box(shape);
}

void shape_cache_free()
{
    for (ShapeData* d : shape_cache) shape_data_free(d);
    shape_cache.clear();
    shape_cache.shrink_to_fit();
}

int shape_cache_count() { return int(shape_cache.size()); }
