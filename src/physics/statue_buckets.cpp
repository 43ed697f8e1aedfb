/*
 * Files statue indices into an 8 x 8 grid of lists so collision checks read only the statues near
 * a point. statue_buckets_create must run before any filing, and statue_buckets_free releases
 * every list. statue_buckets_rebuild refiles all statues, and statue_buckets_near answers a square
 * either with one cell's list or with an ascending, repeat-free union built in a scratch pair.
 */
#include "physics/statue_buckets.h"

#include <algorithm>
#include <utility>
#include <cmath>

#include "content/shape.h"
#include "content/terrain.h"
#include "content/track.h"
#include "content/track_objects.h"

StatueBuckets statue_buckets;

int statue_bucket_coord(float v, float extent)
{
    // Maps 0.125 to 0.875 of the extent onto 0..8; with extent 1000, v = 500 gives (0.5 - 0.125) *
    // 4/3 * 8 = 4, and points outside that band clamp into the edge buckets.
    float b = std::floor((v / extent - 0.125f) * (4.0f / 3.0f) * 8.0f);
    return static_cast<int>(std::clamp(b, 0.0f, 7.0f));
}

int statue_bucket_of(float x, float z, float extent)
{
    return statue_bucket_coord(z, extent) * STATUE_BUCKET_SIDE + statue_bucket_coord(x, extent);
}

void statue_buckets_create()
{
    for (GrowList<int>& l : statue_buckets.lists) growlist_create(&l);
    for (GrowList<int>& l : statue_buckets.scratch) growlist_create(&l);
}

void statue_buckets_free()
{
    for (GrowList<int>& l : statue_buckets.lists) growlist_free(&l);
    for (GrowList<int>& l : statue_buckets.scratch) growlist_free(&l);
}

void statue_buckets_add(int statue)
{
    const Statue& s = track_objects.statues[statue];
    if (!s.shape || !track.terrain) return;
    float extent = track.terrain->extent;
    float b = static_cast<float>(s.shape->bounding_radius);
    int x0 = statue_bucket_coord(s.x - b, extent), x1 = statue_bucket_coord(s.x + b, extent);
    int z0 = statue_bucket_coord(s.z - b, extent), z1 = statue_bucket_coord(s.z + b, extent);
    // A statue spanning several cells is pushed into each one, so the lists of neighbouring cells
    // share entries.
    for (int bz = z0; bz <= z1; bz++)
        for (int bx = x0; bx <= x1; bx++) growlist_push(&statue_buckets.lists[bz * STATUE_BUCKET_SIDE + bx], statue);
}

void statue_buckets_rebuild()
{
    for (GrowList<int>& l : statue_buckets.lists) growlist_clear(&l);
    // Filing in index order keeps every list ascending, which the merge in statue_buckets_near
    // relies on.
    for (size_t i = 0; i < track_objects.statues.size(); i++) statue_buckets_add(static_cast<int>(i));
}

const GrowList<int>& statue_buckets_near(float x, float z, float half, float extent, GrowList<int>* scratch)
{
    int x0 = statue_bucket_coord(x - half, extent), x1 = statue_bucket_coord(x + half, extent);
    int z0 = statue_bucket_coord(z - half, extent), z1 = statue_bucket_coord(z + half, extent);
    // For a single cell its own list is returned by reference, with no copying, and stays valid
    // until the buckets are next changed.
    if (x0 == x1 && z0 == z1) return statue_buckets.lists[z0 * STATUE_BUCKET_SIDE + x0];
    if (!scratch) scratch = statue_buckets.scratch;
    GrowList<int>* merged = &scratch[0];
    GrowList<int>* other = &scratch[1];
    growlist_clear(merged);
    for (int bz = z0; bz <= z1; bz++)
        for (int bx = x0; bx <= x1; bx++) {
            const GrowList<int>& add = statue_buckets.lists[bz * STATUE_BUCKET_SIDE + bx];
            growlist_clear(other);
            int i = 0, j = 0;
            // This is a two-pointer union of two ascending lists in which an index found in both
            // is written once; {2, 5} and {3, 5, 9} give {2, 3, 5, 9}.
            while (i < merged->count || j < add.count) {
                int next;
                if (j >= add.count || (i < merged->count && (*merged)[i] < add[j]))
                    next = (*merged)[i++];
                else if (i >= merged->count || add[j] < (*merged)[i])
                    next = add[j++];
                else
                    next = (*merged)[i++], j++;
                growlist_push(other, next);
            }
            // The union becomes the running result and the old list is cleared for the next cell,
            // so the returned reference lives in scratch until that pair is next used.
            std::swap(merged, other);
        }
    return *merged;
}
