/*
 * Checks shape_read on text from shp_text: a count, then one line per sphere giving centre,
 * radius, friction, stiffness and damping. The result is a ShapeData with a bounding radius.
 * shape_instance makes Shapes that share that sphere list, while shape_place gives each its own
 * world centres and a box around them. shape_get caches the data by name and returns a new
 * instance per call. Malformed or truncated text gives null.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/log.h"
#include "content/datafile.h"
#include "content/shape.h"
#include "support/model_fixture.h"
#include "support/temp_dir.h"

namespace {

ShapeData* read_text(const std::string& text)
{
    DataFile* f = data_open_memory(text.data(), text.size(), false, false);
    ShapeData* d = shape_read(f, "test.shp");
    data_close(f);
    return d;
}

// The bounding radius is the farthest sphere surface from the origin: |(2, 0, 0)| + 1 = 3 beats
// |(0, 1, 0)| + 0.5 = 1.5.
const std::vector<FixtureSphere> TWO = {{{0, 1, 0}, 0.5f, 0.75f, 2500, 250}, {{2, 0, 0}, 1, 1, 25000, 2500}};

TEST(ShapeTest, ReadsSpheresAndBoundingRadius)
{
    ShapeData* d = read_text(shp_text(TWO));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->count, 2);
    EXPECT_EQ(d->name, "test.shp");
    EXPECT_DOUBLE_EQ(d->bounding_radius, 3);
    EXPECT_EQ(d->spheres[0].centre[1], 1);
    EXPECT_EQ(d->spheres[0].radius, 0.5);
    EXPECT_EQ(d->spheres[0].friction, 0.75);
    EXPECT_EQ(d->spheres[1].stiffness, 25000);
    EXPECT_EQ(d->spheres[1].damping, 2500);
    shape_data_free(d);

    // A count of 0 is a valid, empty shape.
    ShapeData* empty = read_text("0\n");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->count, 0);
    EXPECT_EQ(empty->bounding_radius, 0);
    shape_data_free(empty);
}

TEST(ShapeTest, BrokenFilesGiveNoShape)
{
    std::string good = shp_text(TWO);
    for (size_t n = 0; n + 6 <= good.size(); n++) {   // every cut that loses at least the last number
        SCOPED_TRACE(n);
        ShapeData* d = read_text(good.substr(0, n));
        EXPECT_EQ(d, nullptr);
        shape_data_free(d);
    }
    // A negative or oversized count, a non-number, a bad field and a count far past the lines
    // given all fail.
    for (const char* text : {"-1\n", "99999999\n", "x\n", "1\n0 0 0 1 1 1 x\n", "2147483647\n0 0 0 1 1 1 1\n"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(read_text(text), nullptr);
    }
}

TEST(ShapeTest, InstancesShareTheListAndPlaceTheirOwnCentres)
{
    ShapeData* d = read_text(shp_text(TWO));
    ASSERT_NE(d, nullptr);
    Shape* a = shape_instance(d);
    Shape* b = shape_instance(d);
    EXPECT_EQ(a->spheres, b->spheres);
    EXPECT_EQ(a->bounding_radius, 3);
    // Three rows of four doubles, the fourth of each not used by the rotation. Sphere 1 at (2, 0,
    // 0) turns to (0, 0, -2), and adding (10, 20, 30) gives (10, 20, 28).
    const double turn[12] = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0};   // +90 degrees about y
    const double at[3] = {10, 20, 30};
    shape_place(a, turn, at);
    double c[3], r;
    ASSERT_TRUE(shape_sphere(a, 1, c, &r));
    EXPECT_DOUBLE_EQ(c[0], 10);
    EXPECT_DOUBLE_EQ(c[1], 20);
    EXPECT_DOUBLE_EQ(c[2], 28);
    EXPECT_EQ(r, 1);
    ASSERT_TRUE(shape_sphere(b, 1, c, &r));   // b not placed: body-frame centre
    EXPECT_DOUBLE_EQ(c[0], 2);
    // Only indices 0 and 1 exist, so 2 and -1 report false.
    EXPECT_FALSE(shape_sphere(a, 2, c, &r));
    EXPECT_FALSE(shape_sphere(a, -1, c, &r));
    shape_free(a);
    shape_free(b);
    shape_data_free(d);
}

TEST(ShapeTest, PlacingFollowsEveryNewPoseAndBoxesTheSpheres)
{
    ShapeData* d = read_text(shp_text(TWO));
    ASSERT_NE(d, nullptr);
    Shape* a = shape_instance(d);
    const double still[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const double turn[12] = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0};
    const double here[3] = {10, 20, 30}, there[3] = {-5, 0, 7};
    // The same pose again, a new position, a new rotation, then the first pose: each placing must
    // give the centres of its own pose, not those of the one before.
    struct Step {
        const double* rotation;
        const double* position;
    } steps[] = {{turn, here}, {turn, here}, {turn, there}, {still, there}, {turn, here}};
    for (const Step& s : steps) {
        shape_place(a, s.rotation, s.position);
        for (int i = 0; i < a->count; i++) {
            double c[3], r;
            ASSERT_TRUE(shape_sphere(a, i, c, &r));
            const double* b = d->spheres[i].centre;
            for (int k = 0; k < 3; k++) {
                // Row k of the rotation times the body-frame centre, plus the position.
                double want = s.rotation[4 * k] * b[0] + s.rotation[4 * k + 1] * b[1] + s.rotation[4 * k + 2] * b[2] + s.position[k];
                EXPECT_DOUBLE_EQ(c[k], want);
                EXPECT_LE(a->box.lo[k], c[k] - r);
                EXPECT_GE(a->box.hi[k], c[k] + r);
            }
        }
    }
    shape_free(a);
    shape_data_free(d);
}

TEST(ShapeTest, CacheSharesByNameAndWarnsOnCaseMismatch)
{
    TempDir user, game, logs;
    std::string log_path = logs / "log.txt";
    setenv("PADL_LOGFILE", log_path.c_str(), 1);
    log_reset_for_tests();
    setenv("XDG_DATA_HOME", user.path.c_str(), 1);
    setenv("LM_HOME", game.path.c_str(), 1);
    data_shutdown();
    shape_cache_free();
    write_file(game / "gate.shp", shp_text(TWO));
    // Declares three spheres but gives one line, so the read fails.
    write_file(game / "bad.shp", "3\n0 0 0 1 1 1 1\n");

    Shape* a = shape_get("@gate.shp");
    Shape* b = shape_get("@gate.shp");
    Shape* c = shape_get("@GATE.shp");
    ASSERT_TRUE(a && b && c);
    // Every call makes a new instance over one shared ShapeData, also for the name in other case.
    EXPECT_NE(a, b);
    EXPECT_EQ(a->data, b->data);
    EXPECT_EQ(a->data, c->data);
    EXPECT_EQ(shape_get("@bad.shp"), nullptr);
    EXPECT_EQ(shape_get("@missing.shp"), nullptr);
    // Failed and missing files are not cached, so only gate.shp counts.
    EXPECT_EQ(shape_cache_count(), 1);
    shape_free(a);
    shape_free(b);
    shape_free(c);
    shape_cache_free();
    EXPECT_EQ(shape_cache_count(), 0);

    log_printf(nullptr);
    EXPECT_NE(read_file(log_path).find("Warning: case mismatch on '@GATE.shp'"), std::string::npos);
    unsetenv("PADL_LOGFILE");
    log_reset_for_tests();
    data_shutdown();
    unsetenv("LM_HOME");
    unsetenv("XDG_DATA_HOME");
}

}  // namespace
