// Building and tearing down bikes. BM_BikeCreateDestroy builds one bike (table lookup, content
// lookups, seven bodies with their masses, six joints, lists, setup, reset) and destroys it again;
// BM_BikeBaselineBodies creates and destroys only the seven bare ODE bodies and six joints in the same
// world. Their ratio is what the assembly costs beyond ODE's own bookkeeping. Data folders point at a
// temporary folder holding the seven generic shapes, so shape instances are made as in a race.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "content/datafile.h"
#include "content/model.h"
#include "content/shape.h"
#include "content/texture.h"
#include "physics/bike.h"
#include "physics/generic_shapes.h"
#include "physics/world.h"
#include "bench_world.h"

namespace {

void BM_BikeCreateDestroy(benchmark::State& state)
{
    BenchWorld world;
    // Every model's files once, so the loop times the assembly and not the first reading of content.
    for (const BikeInfo& info : bike_table) bike_destroy(bike_create(info.name, 0, "17", nullptr, nullptr, nullptr, nullptr));
    int model = 0;
    for (auto _ : state) {
        Bike* bike = bike_create(bike_table[model].name, 0, "17", nullptr, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(bike);
        bike_destroy(bike);
        model = (model + 1) % BIKE_TABLE_SIZE;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BikeCreateDestroy);

void BM_BikeBaselineBodies(benchmark::State& state)
{
    BenchWorld world;
    for (auto _ : state) {
        dBodyID bodies[BIKE_BODIES];
        for (dBodyID& b : bodies) b = dBodyCreate(physics.world);
        dJointID joints[BIKE_JOINTS];
        for (int i = 0; i < BIKE_JOINTS; i++) {
            joints[i] = dJointCreateHinge(physics.world, nullptr);
            dJointAttach(joints[i], bodies[i], bodies[i + 1]);
        }
        benchmark::DoNotOptimize(bodies);
        for (dJointID j : joints) dJointDestroy(j);
        for (dBodyID b : bodies) dBodyDestroy(b);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BikeBaselineBodies);

}  // namespace
