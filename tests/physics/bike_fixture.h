// Shared setup for the bike tests: fresh data folders with the log captured (ImageFolderTest), the
// physics world, and clean content caches afterwards.
#pragma once

#include <string>
#include <vector>

#include "content/image_fixture.h"
#include "content/model.h"
#include "content/shape.h"
#include "content/terrain.h"
#include "content/texture.h"
#include "physics/bike.h"
#include "physics/world.h"
#include "support/model_fixture.h"

class BikeWorldTest : public ImageFolderTest {
protected:
    void SetUp() override
    {
        ImageFolderTest::SetUp();
        physics_library_init();
        physics_world_create();
    }

    void TearDown() override
    {
        physics_world_destroy();
        physics_library_close();
        shape_cache_free();
        model_sweep(MODEL_SWEEP_ALL);
        texture_sweep(TEXTURE_SWEEP_ALL);
        ImageFolderTest::TearDown();
    }

    // The seven generic shape files, each a couple of spheres in its body's frame.
    void put_generic_shapes()
    {
        put("@generic_frame.shp", shp_text({{{0, -0.5f, 0}, 0.5f, 0.5f, 5000, 500}, {{0, 0.5f, -0.5f}, 0.4f, 0.5f, 5000, 500}}));
        put("@generic_fork_upper.shp", shp_text({{{0, 0, 0}, 0.3f, 0.5f, 5000, 500}}));
        put("@generic_fork_lower.shp", shp_text({{{0, 0, 0}, 0.3f, 0.5f, 5000, 500}}));
        put("@generic_swingarm.shp", shp_text({{{0, 0, 0}, 0.2f, 0.5f, 5000, 500}}));
        put("@front_wheel.shp", shp_text({{{0, 0, 0}, 1.1f, 0.5f, 5000, 500}}));
        put("@rear_wheel.shp", shp_text({{{0, 0, 0}, 1.0f, 0.5f, 5000, 500}}));
        put("@generic_rider.shp", shp_text({{{0, 0, 0}, 1.0f, 0.5f, 5000, 500}}));
    }
};

// A flat square field at the given height: 4 x 4 tiles of 2 ft cells (16 ft across).
inline void flat_terrain(Terrain* t, float height, int tile_bits = 2, float spacing = 2)
{
    t->tile_bits = tile_bits;
    t->tiles_per_side = 1 << tile_bits;
    t->points_per_side = 2 * t->tiles_per_side + 1;
    t->spacing = spacing;
    t->tile_size = 2 * spacing;
    t->extent = spacing * float(2 * t->tiles_per_side);
    size_t points = size_t(t->points_per_side) * size_t(t->points_per_side);
    t->heights.assign(points, height);
    t->base_heights = t->heights;
    t->min_height = t->max_height = height;
    t->tile_map.assign(size_t(t->tiles_per_side) * size_t(t->tiles_per_side), 0);
}
