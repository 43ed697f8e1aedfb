// A whole bike against the ground, and two bikes in contact, with the generated collision shapes.
// Compare with BM_TorusGroundContact: a bike's ground pass is two wheels plus five shapes.
#include <benchmark/benchmark.h>


#include "content/datafile.h"
#include "content/shape.h"
#include "content/terrain.h"
#include "physics/bike.h"
#include "physics/bike_collide.h"
#include "physics/world.h"
#include "race/race_clock.h"

namespace {

// Two bikes of the generated game data (the build's game folder) on flat ground.
struct BikeScene {
    Terrain ground;
    Bike* a = nullptr;
    Bike* b = nullptr;
    BikeScene()
    {
        data_use_build_game_folder();
        physics_library_init();
        physics_world_create();
        ground.tile_bits = 6;
        ground.tiles_per_side = 64;
        ground.points_per_side = 129;
        ground.spacing = 2;
        ground.extent = 256;
        ground.heights.assign(129 * 129, 0);
        a = bike_create("crf450(2018)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        b = bike_create("crf450(2018)", 1, "2", nullptr, nullptr, nullptr, nullptr);
        bike_drop(a, &ground, 100, 100, 0);
        bike_translate(a, 0, -0.1f, 0);   // wheels a little into the ground
        // B right behind A, its front wheel into A's rear wheel.
        bike_drop(b, &ground, 100, 100, 0);
        const BikeInfo& i = a->info;
        bike_translate(b, 0, 0, i.rear_wheel[2] + i.front_ring_radius + 1.0f + i.front_tube_radius - 0.05f - i.front_wheel[2]);
    }
};

BikeScene& scene()
{
    static BikeScene s;
    return s;
}

void BM_BikeGroundCollide(benchmark::State& state)
{
    BikeScene& s = scene();
    for (auto _ : state) {
        benchmark::DoNotOptimize(bike_ground_collide(s.a, &s.ground));
        dJointGroupEmpty(physics.contacts);
    }
}
BENCHMARK(BM_BikeGroundCollide);

void BM_BikeBikeCollide(benchmark::State& state)
{
    BikeScene& s = scene();
    for (auto _ : state) {
        race.race_step++;   // a fresh step each time: contact joints, not forces
        benchmark::DoNotOptimize(bike_bike_collide(s.a, s.b, false));
        dJointGroupEmpty(physics.contacts);
    }
}
BENCHMARK(BM_BikeBikeCollide);

}  // namespace
