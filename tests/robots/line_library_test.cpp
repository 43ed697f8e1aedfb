// The line library on small hand-made tables: costs per plan type, normalising, learning (duplicates,
// free slots, the 20 % rule), connections and plans, and the "ct03" reader on good and broken files.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "content/datafile.h"
#include "robots/line_library.h"

namespace {

// A straight line of n points along +x from (x0, 0, z), 10 ft apart, at speed v.
std::vector<LinePoint> straight(float x0, float z, int n, float v = 30)
{
    std::vector<LinePoint> p;
    for (int i = 0; i < n; i++) p.push_back({x0 + 10.0f * float(i), 0, z, v, 0});
    return p;
}

RobotLine make_line(int successes, int failures, int sum1)
{
    RobotLine l{};
    std::vector<LinePoint> p = straight(0, 0, 4);
    line_set(&l, p.data(), int(p.size()), 100, 200);
    l.successes = successes;
    l.failures = failures;
    l.sum_time1 = sum1;
    return l;
}

struct LibraryTest : ::testing::Test {
    void SetUp() override { line_library_allocate(1, 2); }
    void TearDown() override { line_library_free(); }
};

int read_text(const std::string& text)
{
    DataFile* f = data_open_memory(text.data(), text.size(), false, false);
    int n = line_library_read(f);
    data_close(f);
    return n;
}

int lines_in(int s)
{
    int n = 0;
    for (const RobotLine& l : line_segment(s)->lines) n += l.point_count > 0;
    return n;
}

}  // namespace

TEST(LineCost, PerPlanType)
{
    struct Case {
        int successes, failures, sum1, type, cost;
    };
    const Case cases[] = {
        {4, 0, 400, 0, UNUSABLE_COST},   // four successes: not enough for types 0 and 1
        {4, 0, 400, 1, UNUSABLE_COST},
        {4, 0, 400, 2, 100},             // but type 2 takes it
        {5, 0, 500, 0, 100},
        {5, 5, 500, 0, 100 + 320},       // r = 0.5: half a crash
        {5, 5, 500, 1, 100 + 365},       // min(1, 0.5 * 8/7) * 640 = 365.7
        {5, 5, 500, 2, 100 + 640},       // min(1, 4r)
        {1, 9, 100, PLAN_TYPE_TESTING, 100000},   // ten tries, failures > 4 x successes
        {0, 0, 0, PLAN_TYPE_TESTING, 0},          // untried
        {1, 0, 100, PLAN_TYPE_TESTING, 5000},     // successes + 4 failures = 1: one bit, (1 + 4) x 1000
        {2, 1, 100, PLAN_TYPE_TESTING, 7000},     // 6 = 0b110: three bits
        {3, 2, 100, PLAN_TYPE_TESTING, 8000},     // 11 = 0b1011: four bits (five runs: no penalty yet)
    };
    for (const Case& c : cases) {
        RobotLine l = make_line(c.successes, c.failures, c.sum1);
        EXPECT_EQ(line_cost(l, c.type), c.cost) << c.successes << "/" << c.failures << " type " << c.type;
        line_reset(&l);
    }
    RobotLine empty{};
    line_reset(&empty);
    EXPECT_EQ(line_cost(empty, 2), UNUSABLE_COST);
}

TEST(LineNormalise, HalvesCountsThatNoLongerFitKeepingAverages)
{
    RobotLine l = make_line(70000, 3, 0);
    l.sum_time1 = 70000 * 150;
    l.sum_time2 = 70000 * 300;
    line_normalise(&l);
    EXPECT_LE(l.successes, 65535);
    EXPECT_EQ(l.successes, 35000);
    EXPECT_EQ(l.sum_time1 / l.successes, 150);
    EXPECT_EQ(l.sum_time2 / l.successes, 300);
    EXPECT_EQ(l.failures, 1);
    line_reset(&l);

    RobotLine big = make_line(1000, 0, 0);
    big.sum_time2 = 1000 * 200000;   // 2 x 10^8
    big.sum_time1 = 1000 * 100000;
    line_normalise(&big);
    EXPECT_LE(big.sum_time2, 100000000);
    EXPECT_EQ(big.sum_time2 / big.successes, 200000);
    line_reset(&big);
}

TEST_F(LibraryTest, LearningDuplicatesFreeSlotsAndTheTwentyPercentRule)
{
    std::vector<LinePoint> a = straight(0, 0, 5);
    EXPECT_EQ(line_learn(0, a.data(), 5, 500, 1000), 1);
    // The same points again: a duplicate. Within 1/16 ft and 1/16 ft/s it still is.
    std::vector<LinePoint> near = a;
    near[2].x += 0.03f;
    near[3].speed += 0.05f;
    EXPECT_EQ(line_learn(0, near.data(), 5, 500, 1000), -1);
    // A different point count is no duplicate, whatever the points.
    EXPECT_EQ(line_learn(0, a.data(), 4, 5000, 10000), 1);   // free slot: accepted although slow
    EXPECT_EQ(lines_in(0), 2);

    // A full segment: a candidate replaces the victim only when more than 20 % faster.
    LineSegment* seg = line_segment(0);
    for (int i = 0; i < LINES_PER_SEGMENT; i++) {
        std::vector<LinePoint> p = straight(0, float(i) * 3, 6);
        line_set(&seg->lines[i], p.data(), 6, 500, 1000);   // estimate 1000 x 5/4 = 1250 (x 3/4 when unique)
    }
    std::vector<LinePoint> c = straight(0, 500, 6);
    int victim = line_eviction_victim(*seg);
    int estimate = line_estimate(seg->lines[victim]);
    int slow = (estimate * 4) / 5 + 4;   // (time2 x 5) / 4 just above the estimate
    EXPECT_EQ(line_learn(0, c.data(), 6, 100, slow), 0);
    int fast = (estimate * 4) / 5 - 4;
    EXPECT_EQ(line_learn(0, c.data(), 6, 100, fast), 1);
    EXPECT_EQ(seg->lines[victim].rec_time2, fast);
    EXPECT_EQ(seg->lines[victim].successes, 0);
}

TEST_F(LibraryTest, ReliableLinesAreKeptWhileFew)
{
    LineSegment* seg = line_segment(0);
    for (int i = 0; i < 3; i++) {
        std::vector<LinePoint> p = straight(0, float(i) * 10, 4);
        line_set(&seg->lines[i], p.data(), 4, 500, 1000);
    }
    seg->lines[0].successes = 3;   // reliable, and the slowest by far
    seg->lines[0].sum_time2 = 3 * 100000;
    seg->lines[2].rec_time2 = 2000;
    EXPECT_EQ(line_eviction_victim(*seg), 2);
}

TEST_F(LibraryTest, ConnectionsAndPlans)
{
    // Prefix segment 0, loop segments 1 and 2: each one line along the x axis, following on.
    auto put = [](int s, int slot, float x0, float z, int successes) {
        std::vector<LinePoint> p = straight(x0, z, 4);
        RobotLine& l = line_segment(s)->lines[slot];
        line_set(&l, p.data(), 4, 100, 200);
        l.successes = successes;
        l.sum_time1 = successes * 100;
        return l.id;
    };
    int a = put(0, 0, 0, 0, 5);
    int b = put(1, 0, 40, 0, 5);
    int c = put(2, 0, 80, 0, 5);
    EXPECT_TRUE(lines_connect(line_segment(0)->lines[0], line_segment(1)->lines[0]));
    // A line starting 10 ft to the side does not continue the straight.
    put(2, 1, 80, 10, 5);
    EXPECT_FALSE(lines_connect(line_segment(1)->lines[0], line_segment(2)->lines[1]));
    // A following line that starts more than 15 ft/s slower does not connect.
    RobotLine slow{};
    std::vector<LinePoint> p = straight(40, 0, 4, 10);
    line_set(&slow, p.data(), 4, 100, 200);
    EXPECT_FALSE(lines_connect(line_segment(0)->lines[0], slow));
    line_reset(&slow);

    // All on one straight: the loop 1 -> 2 -> 1 closes through lines b and c, the prefix flows into it.
    line_library_plan();
    EXPECT_EQ(line_library.plans[0][0], a);
    EXPECT_EQ(line_library.plans[0][1], b);
    EXPECT_EQ(line_library.plans[0][2], c);
    int cost[LINES_PER_SEGMENT][LINES_PER_SEGMENT];
    line_window_cost(0, 2, 0, cost, nullptr);
    EXPECT_EQ(cost[0][0], 200);   // lines a and b counted, arriving at c

    // Without c only the line to the side follows b: nothing connects, every chain is unreachable and
    // the plan stores 0 where no chain goes.
    line_reset(&line_segment(2)->lines[0]);
    line_window_cost(1, 2, 0, cost, nullptr);
    for (int i = 0; i < LINES_PER_SEGMENT; i++)
        for (int k = 0; k < LINES_PER_SEGMENT; k++) EXPECT_EQ(cost[i][k], NO_CHAIN_COST);
    line_library_plan();
    EXPECT_EQ(line_library.plans[0][1], 0);
    EXPECT_EQ(line_library.plans[0][2], 0);
}

TEST_F(LibraryTest, PlansFollowTheCheapestLoop)
{
    // A loop of two segments on a circle of radius 50 about the origin: segment 1 the upper half,
    // segment 2 the lower half, twice over (a fast and a slow variant of each).
    auto arc = [](float a0, float a1, float r) {
        std::vector<LinePoint> p;
        for (int i = 0; i <= 10; i++) {
            float a = a0 + (a1 - a0) * float(i) / 10;
            p.push_back({r * std::cos(a), 0, r * std::sin(a), 30, 0});
        }
        return p;
    };
    const float PI_F = 3.14159265f;
    int ids[2][2];
    for (int s = 0; s < 2; s++) {
        for (int v = 0; v < 2; v++) {
            std::vector<LinePoint> p = arc(PI_F * float(s), PI_F * float(s + 1) - 0.05f, 50);
            RobotLine& l = line_segment(1 + s)->lines[v];
            line_set(&l, p.data(), int(p.size()), 100, 200);
            l.successes = 10;
            l.sum_time1 = 10 * (v == 0 ? 300 : 200);   // variant 1 is faster
            ids[s][v] = l.id;
        }
    }
    line_library_plan();
    EXPECT_EQ(line_library.plans[0][1], ids[0][1]);
    EXPECT_EQ(line_library.plans[0][2], ids[1][1]);
    // The prefix has no lines: nothing planned there.
    EXPECT_EQ(line_library.plans[0][0], 0);
}

TEST_F(LibraryTest, ReadsWritesAndRefusesBrokenFiles)
{
    const std::string good =
        "ct03 3\n"
        "1\n"
        "2 100 200 70000 90 180 7000000 14000000 1\n"
        "[1.000000 2.000000 3.000000] 30.000000 0.100000\n"
        "[11.000000 2.000000 3.000000] -31.000000 0.000000\n"
        "0\n"
        "1\n"
        "1 5 6 0 1000000 1000000 0 0 0\n"
        "[0 0 0] 1 0\n";
    EXPECT_EQ(read_text(good), 2);
    const RobotLine& l = line_segment(0)->lines[0];
    EXPECT_EQ(l.point_count, 2);
    EXPECT_EQ(l.successes, 35000);            // halved until it fits
    EXPECT_EQ(l.sum_time1 / l.successes, 100);
    EXPECT_FLOAT_EQ(l.points[1].speed, -31);
    EXPECT_EQ(lines_in(2), 1);

    // Written and read back: the same table.
    DataFile* out = data_open("/tmp/lm_line_library_test.ct03", "w");
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(line_library_print(out));
    data_close(out);
    DataFile* in = data_open("/tmp/lm_line_library_test.ct03", "r");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(line_library_read(in), 2);
    data_close(in);
    remove("/tmp/lm_line_library_test.ct03");
    EXPECT_EQ(line_segment(0)->lines[0].successes, 35000);

    struct Broken {
        const char* text;
        int loaded;
    };
    const Broken broken[] = {
        {"", 0},
        {"ct02 3\n0\n0\n0\n", 0},                                  // foreign
        {"ct03 4\n0\n0\n0\n0\n", 0},                               // an edited track: other segment count
        {"ct03 -1\n", 0},
        {"ct03 3\n1\n2 1 2 0 0 0 0 0 0\n[1 2 3] 4 5\n", 0},        // truncated points
        {"ct03 3\n1\n2 1 2 0 0 0 0 0 0\n[1 2 3] 4 5\n[x 2 3] 4 5\n", 0},   // a point that does not convert
        {"ct03 3\n1\n2 1 2\n", 0},                                 // truncated header
        {"ct03 3\n1\n-5 1 2 0 0 0 0 0 0\n", 0},                    // negative point count
        {"ct03 3\n99999999\n1 1 2 0 0 0 0 0 0\n[1 2 3] 4 5\n", 1}, // a huge line count: reads what is there
        {"ct03 3\n1\n1 1 2 -7 0 0 -9 -9 -3\n[1 2 3] 4 5\n0\n0\n", 1},   // negative counts held at 0
    };
    for (const Broken& b : broken) {
        EXPECT_EQ(read_text(b.text), b.loaded) << b.text;
        for (int s = 0; s < 3; s++)
            for (const RobotLine& r : line_segment(s)->lines) {
                EXPECT_GE(r.successes, 0);
                EXPECT_GE(r.failures, 0);
                EXPECT_GE(r.sum_time1, 0);
            }
    }
    // More than 45 lines in a segment: the rest are read and discarded, the next segment still reads.
    std::string many = "ct03 3\n50\n";
    for (int i = 0; i < 50; i++) many += "1 1 2 0 1000000 1000000 0 0 0\n[" + std::to_string(i) + " 0 0] 1 0\n";
    many += "0\n1\n1 1 2 0 1000000 1000000 0 0 0\n[7 0 0] 1 0\n";
    EXPECT_EQ(read_text(many), 46);
    EXPECT_EQ(lines_in(0), LINES_PER_SEGMENT);
    EXPECT_EQ(lines_in(2), 1);
}

TEST_F(LibraryTest, SegmentNumbersFoldIntoTheLoop)
{
    EXPECT_EQ(line_segment_index(0), 0);
    EXPECT_EQ(line_segment_index(1), 1);
    EXPECT_EQ(line_segment_index(3), 1);
    EXPECT_EQ(line_segment_index(4), 2);
    EXPECT_EQ(line_segment_index(-1), -1);
}
