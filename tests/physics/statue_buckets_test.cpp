/*
 * Checks how statues are filed into an 8 by 8 grid of buckets over the terrain and how a query
 * around a point gathers them. The fixture points the track at a terrain of extent 800 and fills
 * track_objects.statues. statue_buckets_rebuild then files each statue that has a shape in every
 * bucket its sphere overlaps, and statue_buckets_near answers from those lists.
 */
#include "physics/statue_buckets.h"

#include <gtest/gtest.h>

#include <vector>

#include "content/shape.h"
#include "content/terrain.h"
#include "content/track.h"
#include "content/track_objects.h"

namespace {

TEST(StatueBuckets, CoordinatesCoverTheMiddleThreeQuarters)
{
    const float E = 800;
    // With E = 800 the outer 100 on each side clamps to an edge bucket, and the middle 600 splits
    // into eight buckets 75 wide: 175.1 gives (175.1 - 100) / 75 = 1 and 401 gives 4, and
    // statue_bucket_of adds 8 times its second coordinate's bucket.
    struct Case { float v; int bucket; } cases[] = {
        {0, 0}, {99, 0}, {100, 0}, {174.9f, 0}, {175.1f, 1}, {399, 3}, {401, 4}, {699, 7}, {800, 7}, {-50, 0}, {5000, 7},
    };
    for (const Case& c : cases) EXPECT_EQ(statue_bucket_coord(c.v, E), c.bucket) << c.v;
    EXPECT_EQ(statue_bucket_of(401, 175.1f, E), 1 * 8 + 4);
}

struct StatueBucketTest : ::testing::Test {
    Terrain terrain;
    ShapeSphere sphere{{0, 0, 0}, 4, 1, 1000, 10};
    ShapeData data;
    void SetUp() override
    {
        terrain.extent = 800;
        track.terrain = &terrain;
        data.spheres = &sphere;
        data.count = 1;
        data.bounding_radius = 4;
        track_objects_reset();
        statue_buckets_create();
    }
    void TearDown() override
    {
        for (Statue& s : track_objects.statues) shape_free(s.shape);
        track_objects_free();
        statue_buckets_free();
        track.terrain = nullptr;
    }
    void add(float x, float z, bool with_shape = true)
    {
        Statue s{};
        s.x = x;
        s.z = z;
        s.shape = with_shape ? shape_instance(&data) : nullptr;
        track_objects.statues.push_back(s);
    }
    static std::vector<int> items(const GrowList<int>& l) { return std::vector<int>(l.items, l.items + l.count); }
};

TEST_F(StatueBucketTest, SpanningStatuesAreFiledInEveryBucketAndFoundOnce)
{
    add(175, 175);          // on the corner of four buckets
    add(20, 20);            // the outer eighth falls into the edge bucket
    add(176, 500, false);   // without a shape: never filed
    add(178, 173);
    statue_buckets_rebuild();
    // Statue 3's radius-4 sphere spans x 174..182 and z 169..177 and so crosses the 175 boundary
    // both ways, landing in lists 0 and 9 beside statue 0; statue 2 is in neither.
    EXPECT_EQ(items(statue_buckets.lists[0]), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(items(statue_buckets.lists[9]), (std::vector<int>{0, 3}));
    // A bike between the four buckets sees each statue once, in ascending order.
    EXPECT_EQ(items(statue_buckets_near(175, 175, 6, 800)), (std::vector<int>{0, 1, 3}));
    // Near the terrain's edge the edge bucket answers alone.
    EXPECT_EQ(items(statue_buckets_near(10, 10, 6, 800)), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(&statue_buckets_near(10, 10, 6, 800), &statue_buckets.lists[0]);
}

}  // namespace
