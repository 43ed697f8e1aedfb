// Statue buckets: an 8 x 8 grid over the middle three quarters of the terrain, each a list of the
// statues (with collision shapes) that may reach into it, so a bike tests only the statues near it.
#pragma once

#include "common/growlist.h"

constexpr int STATUE_BUCKET_SIDE = 8;

struct StatueBuckets {
    GrowList<int> lists[STATUE_BUCKET_SIDE * STATUE_BUCKET_SIDE];
    GrowList<int> scratch[2];     // look-up scratch of the track-object collision
};

extern StatueBuckets statue_buckets;

// Bucket coordinate (0..7) of a world x or z on a terrain of the given extent.
int statue_bucket_coord(float v, float extent);
// Bucket index (z bucket * 8 + x bucket) of a point.
int statue_bucket_of(float x, float z, float extent);

void statue_buckets_create();
void statue_buckets_free();
// Files statue i into every bucket its bounding circle reaches; statues without a shape are not filed.
void statue_buckets_add(int statue);
// The statues filed under the square of half side `half` around (x, z), ascending and without repeats:
// one bucket's own list, or the buckets' lists merged through two scratch lists: the caller's pair
// (a thread of the collision pass has its own), else the buckets' own.
const GrowList<int>& statue_buckets_near(float x, float z, float half, float extent, GrowList<int>* scratch = nullptr);
// Empties every list and files all statues in index order.
void statue_buckets_rebuild();
