/*
 * Checks the static bike table that the physics reads. It covers the order and uniqueness of the
 * eighty model names and lookup by exact name. A few drivetrain rows and one open torque curve
 * must hold exact values, and every closed curve must follow its engine type's pattern. Range and
 * ordering rules apply to every row. The info helper turns a missing name into a test failure
 * instead of a bad index, and open_torque interpolates the curve grid the same way for each
 * plausibility check. The tests only read the global table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "physics/bike.h"

namespace {

// Expected names in slot order. The array length is BIKE_TABLE_SIZE, so extra names fail to
// compile, and missing ones leave trailing null entries that the order test then reports as
// mismatches.
const char* const ORDER[BIKE_TABLE_SIZE] = {
    "450sxf(2018)", "crf450(2018)", "fc450(2018)",  "kx450f(2018)", "rmz450(2018)", "yz450f(2018)", "450sxf(2017)",
    "crf450(2017)", "fc450(2017)",  "kx450f(2017)", "rmz450(2017)", "yz450f(2017)", "350sxf(2017)", "450sxf(2016)",
    "crf450(2016)", "kx450f(2016)", "rmz450(2016)", "yz450f(2016)", "crf450(2013)", "kx450f(2013)", "rmz450(2013)",
    "yz450f(2013)", "450sxf(2013)", "350sxf(2013)", "crf450(2011)", "kx450f(2011)", "rmz450(2011)", "yz450f(2011)",
    "450sxf(2011)", "350sxf(2011)", "250sx(2012)",  "cr250(2007)",  "kx250(2006)",  "rm250(2008)",  "yz250(2012)",
    "crf250(2018)", "fc250(2018)",  "kx250f(2018)", "rmz250(2018)", "yz250f(2018)", "250sxf(2018)", "crf250(2017)",
    "fc250(2017)",  "kx250f(2017)", "rmz250(2017)", "yz250f(2017)", "250sxf(2017)", "crf250(2016)", "kx250f(2016)",
    "rmz250(2016)", "yz250f(2016)", "250sxf(2016)", "crf250(2013)", "kx250f(2013)", "rmz250(2013)", "yz250f(2013)",
    "250sxf(2013)", "crf250(2009)", "kx250f(2009)", "rmz250(2009)", "yz250f(2009)", "250sxf(2009)", "crf250(2008)",
    "kx250f(2008)", "rmz250(2008)", "yz250f(2008)", "cr125",        "kx125",        "rm125",        "yz125",
    "125sx",        "crf250(2007)", "kx250f(2007)", "rmz250(2007)", "yz250f(2007)", "yz250f_se(2006)", "rs50cr",
    "rs50kx",       "rs50rm",       "rs50yz",
};

// Looks a model up by exact name. An unknown name records a failure that carries the name, then
// falls back to row 0 so the caller still gets a valid reference instead of indexing at -1.
const BikeInfo& info(const char* name)
{
    int i = bike_table_index(name);
    EXPECT_GE(i, 0) << name;
    return bike_table[i < 0 ? 0 : i];
}

// Exact string comparison, so classes "250f" and "450f" are false here. Together with the separate
// "50" check, this picks the rows expected to carry the two-stroke closed curve.
bool two_stroke_250_or_125(const BikeInfo& b)
{
    return strcmp(b.engine_class, "250") == 0 || strcmp(b.engine_class, "125") == 0;
}

// The open curve by linear interpolation on its 500 rpm grid.
float open_torque(const BikeInfo& b, float rpm)
{
    // Maps rpm to a fractional grid index at 500 rpm per point, clamped to 0..49. Negative rpm
    // reads point 0, and 24500 rpm or more reads point 49. For example, 8750 rpm gives x = 17.5,
    // so i = 17 and t = 0.5, the midpoint of points 17 and 18.
    float x = std::fmin(std::fmax(rpm / 500, 0.0f), 49.0f);
    int i = int(x);
    float t = x - float(i);
    // At the last point j equals i, so the result is exactly point 49 and nothing past the array
    // is read.
    int j = i < 49 ? i + 1 : 49;
    return b.torque_open[i] + (b.torque_open[j] - b.torque_open[i]) * t;
}

// Every slot must hold its expected name, and the lookup must return that same slot. The set
// catches duplicates, because a repeated name would leave it smaller than the table.
TEST(BikeTableTest, EightyModelsInTheirOrder)
{
    std::set<std::string> names;
    for (int i = 0; i < BIKE_TABLE_SIZE; i++) {
        EXPECT_STREQ(bike_table[i].name, ORDER[i]) << i;
        EXPECT_EQ(bike_table_index(ORDER[i]), i);
        names.insert(bike_table[i].name);
    }
    EXPECT_EQ(names.size(), size_t(BIKE_TABLE_SIZE));
    EXPECT_EQ(bike_table_index("nonsense"), -1);
    EXPECT_EQ(bike_table_index(nullptr), -1);
    EXPECT_EQ(bike_table_index("YZ125"), -1);   // exact names only
}

// Pins three rows exactly: a 450 four-stroke, a 125 and a 50. A sixth ratio of -1 marks a
// five-speed box, which the shifting test in the controls tests also relies on when it refuses a
// sixth gear.
TEST(BikeTableTest, TellingDrivetrainRowsHoldExactly)
{
    const BikeInfo& sxf = info("450sxf(2018)");
    EXPECT_FLOAT_EQ(sxf.primary_reduction, 2.451613f);
    EXPECT_EQ(sxf.countershaft_teeth, 13);
    EXPECT_EQ(sxf.rear_sprocket_teeth, 48);
    const float sxf_gears[6] = {2, 1.666667f, 1.4f, 1.181818f, 1, -1};
    for (int g = 0; g < 6; g++) EXPECT_FLOAT_EQ(sxf.gear_ratio[g], sxf_gears[g]) << g;

    const BikeInfo& yz = info("yz125");
    EXPECT_FLOAT_EQ(yz.primary_reduction, 3.368421f);
    EXPECT_EQ(yz.countershaft_teeth, 13);
    EXPECT_EQ(yz.rear_sprocket_teeth, 48);
    const float yz_gears[6] = {2.384615f, 1.933333f, 1.588235f, 1.352941f, 1.2f, 1.095238f};
    for (int g = 0; g < 6; g++) EXPECT_FLOAT_EQ(yz.gear_ratio[g], yz_gears[g]) << g;

    const BikeInfo& rs = info("rs50cr");
    EXPECT_FLOAT_EQ(rs.primary_reduction, 3.714286f);
    EXPECT_EQ(rs.countershaft_teeth, 12);
    EXPECT_EQ(rs.rear_sprocket_teeth, 55);
    const float rs_gears[6] = {3.090909f, 2, 1.5f, 1.2f, 1.045455f, 0.956522f};
    for (int g = 0; g < 6; g++) EXPECT_FLOAT_EQ(rs.gear_ratio[g], rs_gears[g]) << g;
    // Clutch stiffness and damping differ between the 50 class and the others. ClassValues extends
    // the stiffness rule to every row.
    EXPECT_EQ(rs.clutch_stiffness, 1200);
    EXPECT_EQ(rs.clutch_damping, 1);
    EXPECT_EQ(sxf.clutch_stiffness, 7500);
    EXPECT_EQ(sxf.clutch_damping, 0.75f);
}

TEST(BikeTableTest, TellingOpenCurveHoldsExactly)
{
    // Only the first 25 points are listed. From point 25 on, the curve falls by 1 per point
    // starting at -10, so point 25 is -10 and point 49 is -10 - 24 = -34.
    const float expected[TORQUE_POINTS] = {
        5,     5,     5,     5,     5,     8.70f, 12.40f, 16.10f, 19.80f, 23.505f, 27.28f, 30.18f, 32.81f,
        34.41f, 35.56f, 35.75f, 35.30f, 34.72f, 32.45f, 30.52f, 28.70f, 26.37f, 24.33f, 12.17f, 0,
    };
    const BikeInfo& sxf = info("450sxf(2018)");
    for (int k = 0; k < TORQUE_POINTS; k++)
        EXPECT_FLOAT_EQ(sxf.torque_open[k], k < 25 ? expected[k] : float(-10 - (k - 25))) << k;
    EXPECT_EQ(sxf.torque_open[49], -34);
}

TEST(BikeTableTest, ClosedCurvesByEngineType)
{
    // Indexed by k - 4, so entry 0 is point 4 and the last entry is point 22.
    const float two_stroke_middle[] = {-1,   -1.2f, -1.4f, -1.6f, -1.8f, -2, -2.25f, -2.5f, -2.75f, -3,
                                       -3.33f, -3.67f, -4,  -5,    -6,    -7, -8,     -9,    -10};   // k = 4..22
    int four = 0, two = 0, fifty = 0;
    for (const BikeInfo& b : bike_table) {
        SCOPED_TRACE(b.name);
        const float start[4] = {2, 2, 1, 0};
        // The first four points are the same for every engine type.
        for (int k = 0; k < 4; k++) EXPECT_EQ(b.torque_closed[k], start[k]);
        bool is_fifty = strcmp(b.engine_class, "50") == 0;
        for (int k = 4; k < TORQUE_POINTS; k++) {
            // Integer division makes the four-stroke curve drop by 1 every two points. k = 4 and 5
            // give -1, and k = 49 gives -(47 / 2) = -23, matching the yz250f(2017) check below.
            float four_stroke = -float((k - 2) / 2);
            float two_stroke = k <= 22 ? two_stroke_middle[k - 4] : four_stroke;
            // The 50 class takes half the two-stroke value, including the four-stroke tail past k
            // = 22. For rs50yz this gives -1 / 2 = -0.5 at k = 4 and -23 / 2 = -11.5 at k = 49.
            float want = is_fifty ? two_stroke / 2 : two_stroke_250_or_125(b) ? two_stroke : four_stroke;
            EXPECT_FLOAT_EQ(b.torque_closed[k], want) << k;
        }
        (is_fifty ? fifty : two_stroke_250_or_125(b) ? two : four)++;
    }
    // Each row increments exactly one counter, so 66 + 10 + 4 must equal the 80 table rows. The
    // counts pin how the rows split between the types.
    EXPECT_EQ(four, 66);
    EXPECT_EQ(two, 10);
    EXPECT_EQ(fifty, 4);
    EXPECT_EQ(info("yz250f(2017)").torque_closed[49], -23);
    EXPECT_EQ(info("rs50yz").torque_closed[4], -0.5f);
    EXPECT_EQ(info("rs50yz").torque_closed[49], -11.5f);
}

TEST(BikeTableTest, ClassValues)
{
    // Every model's class rows hold together: springs run from soft to hard, the shift points lie
    // below the ceiling, and every mass and inertia is positive.
    for (const BikeInfo& b : bike_table) {
        SCOPED_TRACE(b.name);
        EXPECT_GT(b.frame_mass, 0);
        EXPECT_GT(b.fork_mass, 0);
        EXPECT_GT(b.swingarm_mass, 0);
        EXPECT_GT(b.rider_mass, 0);
        EXPECT_GT(b.engine_inertia, 0);
        EXPECT_LT(b.fork_spring_soft, b.fork_spring_hard);
        EXPECT_LT(b.shock_spring_soft, b.shock_spring_hard);
        EXPECT_GT(b.fork_hs_rebound, 0);
        EXPECT_GT(b.shock_hs_rebound, 0);
        EXPECT_LT(b.downshift_rpm, b.upshift_rpm);
        EXPECT_LT(b.upshift_rpm, b.ceiling_rpm);
    }
    // Shared geometry and the values every model carries.
    for (const BikeInfo& b : bike_table) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(b.front_wheel[1], 1.09f);
        EXPECT_EQ(b.rear_wheel[2], 6.0f);
        EXPECT_EQ(b.frame_centre[1], 1.98f);
        EXPECT_EQ(b.swingarm_pivot[2], 4.08f);
        EXPECT_EQ(b.rider_centre[2], 4.12f);
        EXPECT_EQ(b.fork_travel, 1.0f);
        EXPECT_EQ(b.swingarm_travel, 0.530304f);
        EXPECT_EQ(b.linkage_slope[2], 0.607049f);
        EXPECT_EQ(b.snapshot_encoding[0], -0.6667f);
        EXPECT_EQ(b.pose[POSE_LEFT_GRIP], -1.097f);
        EXPECT_EQ(b.pose[POSE_RIGHT_PEG + 2], 0.584f);
        EXPECT_EQ(b.pose[POSE_SHIN], 1.701f);
        // Compared by address: every row points at the same rest-pose array, so the value read
        // through rider_bone_rest at the end holds for all models.
        EXPECT_EQ(b.pose_table, rider_bone_rest);
        EXPECT_EQ(b.clutch_stiffness, strcmp(b.engine_class, "50") == 0 ? 1200.0f : 7500.0f);
    }
    EXPECT_EQ(rider_bone_rest[4][1], -2.208f);
}

// Plausibility of the rows that are ours: gears fall, a missing gear is only ever the sixth, the open
// curve peaks inside its class's band below the ceiling and crosses zero at the ceiling.
TEST(BikeTableTest, DrivetrainsAndCurvesArePlausible)
{
    // Per engine class, the allowed range of peak open torque and the rpm range the peak must fall
    // in. The 50 class allows a single peak value.
    struct Band {
        const char* cls;
        float peak_lo, peak_hi, peak_rpm_lo, peak_rpm_hi;
    } bands[] = {{"450f", 26, 38, 7000, 9000}, {"250f", 19, 28, 8500, 11000}, {"250", 28, 33, 7000, 8500},
                 {"125", 16, 19, 10000, 11500}, {"50", 4.31f, 4.31f, 10500, 12000}};
    for (const BikeInfo& b : bike_table) {
        SCOPED_TRACE(b.name);
        EXPECT_GT(b.primary_reduction, 2);
        EXPECT_LT(b.primary_reduction, 4);
        EXPECT_GE(b.countershaft_teeth, 11);
        EXPECT_GE(b.rear_sprocket_teeth, 45);
        for (int g = 0; g < 5; g++) EXPECT_GT(b.gear_ratio[g], 0) << g;
        // Gears 1 to 5 must fall strictly. Gear 6 is either absent (-1) or a positive ratio below
        // fifth.
        for (int g = 1; g < 5; g++) EXPECT_LT(b.gear_ratio[g], b.gear_ratio[g - 1]) << g;
        EXPECT_TRUE(b.gear_ratio[5] == -1 || (b.gear_ratio[5] > 0 && b.gear_ratio[5] < b.gear_ratio[4]));
        // The "250" class and any model whose name contains "450" must be five-speed.
        if (strcmp(b.engine_class, "250") == 0 || strstr(b.name, "450")) {
            EXPECT_EQ(b.gear_ratio[5], -1);
        }

        // Takes the first highest grid point: the strict comparison keeps the earlier index on
        // ties. Its rpm is index * 500.
        int peak = 0;
        for (int k = 1; k < TORQUE_POINTS; k++)
            if (b.torque_open[k] > b.torque_open[peak]) peak = k;
        const Band* band = nullptr;
        for (const Band& x : bands)
            if (strcmp(x.cls, b.engine_class) == 0) band = &x;
        // ASSERT ends this test for a class without a band, before the null band would be
        // dereferenced.
        ASSERT_NE(band, nullptr);
        EXPECT_GE(b.torque_open[peak], band->peak_lo);
        EXPECT_LE(b.torque_open[peak], band->peak_hi);
        EXPECT_GE(peak * 500, band->peak_rpm_lo);
        EXPECT_LE(peak * 500, band->peak_rpm_hi);
        EXPECT_LT(peak * 500.0f, b.ceiling_rpm);
        // The interpolated curve must cross zero at the ceiling within 0.01. In 250 rpm steps, it
        // must stay positive from 500 rpm to just below the ceiling and negative from 250 above it
        // to the grid's end at 24500.
        EXPECT_NEAR(open_torque(b, b.ceiling_rpm), 0, 0.01f);
        for (float rpm = 500; rpm < b.ceiling_rpm - 1; rpm += 250) EXPECT_GT(open_torque(b, rpm), 0) << rpm;
        for (float rpm = b.ceiling_rpm + 250; rpm <= 24500; rpm += 250) EXPECT_LT(open_torque(b, rpm), 0) << rpm;
        EXPECT_LT(b.torque_open[49], b.torque_open[48]);
    }
    // The 50 class peaks at 4.31 on every model; its sixth gear is missing on some.
    EXPECT_EQ(info("rs50kx").gear_ratio[5], -1);
    // Within the 50 class, one model lacks a sixth gear and another has one.
    EXPECT_GT(info("rs50yz").gear_ratio[5], 0);
}

TEST(BikeTableTest, FileNamesCarryTheModelsBaseName)
{
    const BikeInfo& b = info("yz250f(2017)");
    const char* expected[BIKE_FILE_COUNT] = {
        "@yz250f_frame.jm",       "@generic_frame.shp",  "@yz250f.png",          "@yz250f_fork_upper.jm",
        "@generic_fork_upper.shp", "@yz250f_fork_lower.jm", "@generic_fork_lower.shp", "@yz250f_swingarm.jm",
        "@generic_swingarm.shp",  "@front_wheel.jm",     "@front_wheel.shp",     "@rear_wheel.jm",
        "@rear_wheel.shp",        "@wheels.png",         "@rider_head.jm",       "@rider_head.png",
        "@rider_body.jm",         "@rider_body_fp.jm",   "@generic_rider.shp",   "@rider_body.png",
        "@yz250f_side_plates.jm", "@yz250f_front_plate.jm", "@rider_plate.jm",
    };
    // Model-specific files use the name before the parenthesis; shared files have fixed names.
    // yz250f_se(2006) keeps its _se, and cr125, which has no parenthesis, uses its whole name.
    for (int i = 0; i < BIKE_FILE_COUNT; i++) EXPECT_STREQ(b.files[i], expected[i]) << i;
    EXPECT_STREQ(info("yz250f_se(2006)").files[BF_FRAME_MODEL], "@yz250f_se_frame.jm");
    EXPECT_STREQ(info("yz250f_se(2006)").files[BF_SIDE_PLATES_MODEL], "@yz250f_se_side_plates.jm");
    EXPECT_STREQ(info("cr125").files[BF_BIKE_TEXTURE], "@cr125.png");
    EXPECT_STREQ(info("450sxf(2018)").files[BF_FRONT_PLATE_MODEL], "@450sxf_front_plate.jm");
}

}  // namespace
