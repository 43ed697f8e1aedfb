// The generated bikes, riders, collision shapes, display pictures and fonts: every model and shape
// reads back without a warning or a dropped triangle, every file a bike model names exists, the
// rider is skinned to the nine bones joint by joint, the parts stand where the bodies are, the font
// pictures yield their glyphs by the marker rules, and the output is the same on every run.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/log.h"
#include "content/datafile.h"
#include "content/image.h"
#include "content/model.h"
#include "content/shape.h"
#include "content/texture.h"
#include "physics/bike.h"
#include "physics/generic_shapes.h"
#include "support/temp_dir.h"

namespace {

const std::string LMMAKE = std::string(LM_TOOLS_DIR) + "/lmmake";

// The game folder of the build, with the log going to a file of the test's own.
class GeneratedContentTest : public ::testing::Test {
protected:
    TempDir user, logs;
    std::string log_path;
    void SetUp() override
    {
        log_path = logs / "log.txt";
        setenv("PADL_LOGFILE", log_path.c_str(), 1);
        log_reset_for_tests();
        setenv("XDG_DATA_HOME", user.path.c_str(), 1);
        setenv("LM_HOME", LM_GAME_DIR, 1);
        data_shutdown();
    }
    void TearDown() override
    {
        shape_cache_free();
        model_sweep(MODEL_SWEEP_ALL);
        log_printf(nullptr);
        unsetenv("PADL_LOGFILE");
        log_reset_for_tests();
        data_shutdown();
        unsetenv("LM_HOME");
        unsetenv("XDG_DATA_HOME");
    }
    std::string log_text()
    {
        log_printf(nullptr);
        return read_file(log_path);
    }
};

// Data names (with '@', without a ".gz" of the archive member) of the listed files ending in suffix.
std::vector<std::string> data_names(const char* suffix)
{
    std::vector<std::string> out;
    for (const char* const* n = data_file_list(); n && *n; n++) {
        std::string s = *n;
        if (s.size() > 3 && s.compare(s.size() - 3, 3, ".gz") == 0) s.resize(s.size() - 3);
        if (s.size() >= strlen(suffix) && s.compare(s.size() - strlen(suffix), strlen(suffix), suffix) == 0) out.push_back("@" + s);
    }
    return out;
}

bool data_exists(const std::string& name)
{
    DataFile* f = data_open(name.c_str(), "rb");
    if (f) data_close(f);
    return f != nullptr;
}

std::string data_text(const std::string& name)
{
    std::string s;
    DataFile* f = data_open(name.c_str(), "rb");
    if (!f) return s;
    char buf[4096];
    size_t got;
    while ((got = data_read(buf, sizeof buf, f)) > 0) s.append(buf, got);
    data_close(f);
    return s;
}

// A bike model's base name: "yz250f(2017)" -> "yz250f".
std::string base_of(const char* model) { return std::string(model).substr(0, std::string(model).find('(')); }

TEST_F(GeneratedContentTest, EveryModelAndShapeReadsWithoutAWarning)
{
    std::vector<std::string> models = data_names(".jm"), shapes = data_names(".shp");
    // 28 bases with 4 parts at 3 levels and 2 plates, 2 wheels and the helmet at 3 levels, the body at
    // 3 levels, the first-person body, the rider plate and the props of the tracks.
    EXPECT_GE(models.size(), 28u * 14 + 9 + 5);
    int triangles = 0;
    for (const std::string& name : models) {
        Model* m = model_load(name.c_str());
        ASSERT_NE(m, nullptr) << name;
        EXPECT_FALSE(m->chunks.empty()) << name;
        for (const ModelChunk& c : m->chunks) {
            EXPECT_GT(c.triangle_count, 0) << name;
            triangles += c.triangle_count;
        }
        model_free(m);
    }
    EXPECT_GT(triangles, 100000);
    for (const std::string& name : shapes) {
        DataFile* f = data_open(name.c_str(), "rb");
        ASSERT_NE(f, nullptr) << name;
        ShapeData* s = shape_read(f, name.c_str());
        data_close(f);
        ASSERT_NE(s, nullptr) << name;
        EXPECT_GT(s->count, 0) << name;
        for (int i = 0; i < s->count; i++) {
            const ShapeSphere& p = s->spheres[i];
            EXPECT_GT(p.radius, 0) << name;
            EXPECT_GT(p.friction, 0) << name;
            EXPECT_GT(p.stiffness, 0) << name;
            EXPECT_GT(p.damping, 0) << name;
        }
        shape_data_free(s);
    }
    std::string log = log_text();
    for (const char* bad : {"arning", "rror", "degenerate", "truncated"}) EXPECT_EQ(log.find(bad), std::string::npos) << log;
}

TEST_F(GeneratedContentTest, EveryFileABikeModelNamesExists)
{
    std::set<std::string> bases;
    for (const BikeInfo& b : bike_table) {
        for (int k = 0; k < BIKE_FILE_COUNT; k++) EXPECT_TRUE(data_exists(b.files[k])) << b.name << ": " << b.files[k];
        bases.insert(base_of(b.name));
    }
    EXPECT_EQ(bases.size(), 28u);
    for (const std::string& base : bases) {
        for (const char* alt : {"-alt1.png", "-alt2.png"}) EXPECT_TRUE(data_exists("@" + base + alt)) << base << alt;
        // Two further levels of detail for every moving part.
        Model* frame = model_get(("@" + base + "_frame.jm").c_str());
        ASSERT_NE(frame, nullptr) << base;
        ASSERT_EQ(frame->levels.size(), 2u) << base;
        EXPECT_EQ(frame->levels[0].switch_distance, 32);
        EXPECT_EQ(frame->levels[1].switch_distance, 128);
    }
    // The skin choices offer every alternative picture.
    struct Choice {
        const char* prefix;
        size_t count;
    };
    for (const Choice& c : {Choice{"rider_body-", 4}, Choice{"rider_head-", 4}, Choice{"wheels-", 3}, Choice{"yz250f-", 3}, Choice{"rs50kx-", 3}}) {
        std::vector<TextureChoice> list = texture_choices(c.prefix);
        EXPECT_EQ(list.size(), c.count) << c.prefix;
    }
}

// The weight lines of a version-2 file: per vertex the number of positive weights.
std::vector<int> influences(const std::string& text, int* bones)
{
    std::istringstream in(text);
    std::string magic, word;
    in >> magic >> *bones >> word;
    std::vector<int> out;
    double header[5];
    int vertices, triangles;
    while (in >> header[0] >> header[1] >> header[2] >> header[3] >> header[4] >> vertices >> triangles) {
        for (int v = 0; v < vertices; v++) {
            double x;
            for (int k = 0; k < 8; k++) in >> x;
            int positive = 0;
            for (int b = 0; b < *bones; b++) {
                in >> x;
                positive += x > 0;
            }
            out.push_back(positive);
        }
        int idx;
        for (int t = 0; t < 3 * triangles; t++) in >> idx;
    }
    return out;
}

TEST_F(GeneratedContentTest, RiderIsSkinnedToNineBonesJointByJoint)
{
    for (const char* name : {"@rider_body.jm", "@rider_body_lod5.jm", "@rider_body_lod7.jm", "@rider_body_fp.jm", "@rider_plate.jm"}) {
        SCOPED_TRACE(name);
        int bones = 0;
        std::vector<int> counts = influences(data_text(name), &bones);
        EXPECT_EQ(bones, RIDER_BONES);
        ASSERT_FALSE(counts.empty());
        for (int c : counts) {
            EXPECT_GE(c, 1);
            EXPECT_LE(c, 4);
        }
        Model* m = model_load(name);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->bone_count, RIDER_BONES);
        EXPECT_TRUE(m->skinned);
        model_free(m);
    }
    // Where a vertex lies in the rest pose decides its strongest bone.
    Model* m = model_load("@rider_body.jm");
    ASSERT_NE(m, nullptr);
    struct Spot {
        double x, y;   // a point of the rest figure
        int bone;
    };
    const double shoulder = rider_bone_rest[3][0], elbow = rider_bone_rest[1][0], hip = rider_bone_rest[8][1], knee = rider_bone_rest[5][1];
    const Spot spots[] = {
        {0, 0.3, 8},                       // chest: torso
        {-(shoulder + elbow) / 2, 0.875, 2}, {(shoulder + elbow) / 2, 0.875, 3},   // upper arms
        {-(elbow + 0.55), 0.875, 0},       {elbow + 0.55, 0.875, 1},             // forearms
        {-2.6, 0.875, 0},                  {2.6, 0.875, 1},                      // hands
        {-0.269, (hip + knee) / 2, 6},     {0.269, (hip + knee) / 2, 7},         // thighs
        {-0.269, knee - 0.6, 4},           {0.269, knee - 0.6, 5},               // shins
        {-0.269, -3.8, 4},                 {0.269, -3.8, 5},                     // boots
    };
    for (const Spot& s : spots) {
        SCOPED_TRACE(testing::Message() << "(" << s.x << ", " << s.y << ")");
        int found = 0;
        for (const ModelChunk& c : m->chunks)
            for (int v = 0; v < c.vertex_count; v++) {
                double dx = c.positions[3 * size_t(v)] - s.x, dy = c.positions[3 * size_t(v) + 1] - s.y;
                if (dx * dx + dy * dy > 0.3 * 0.3) continue;
                int best = 0;
                for (int k = 1; k < 4; k++)
                    if (c.weights[4 * size_t(v) + k] > c.weights[4 * size_t(v) + best]) best = k;
                EXPECT_EQ(c.bones[4 * size_t(v) + best], s.bone);
                found++;
            }
        EXPECT_GT(found, 0);
    }
    // The arms end at the hands, the boots stand under the ankles: hand = elbow + forearm, ankle =
    // knee - shin.
    double reach = 0, low = 0;
    for (const ModelChunk& c : m->chunks)
        for (int v = 0; v < c.vertex_count; v++) {
            reach = std::max(reach, double(std::fabs(c.positions[3 * size_t(v)])));
            low = std::min(low, double(c.positions[3 * size_t(v) + 1]));
        }
    const float* pose = bike_table[0].pose;
    EXPECT_NEAR(reach, elbow + pose[POSE_FOREARM] + 0.17, 0.05);
    EXPECT_NEAR(low, knee - pose[POSE_SHIN] - 0.13, 0.05);
    model_free(m);
    EXPECT_EQ(log_text().find("arning"), std::string::npos);
}

// The picture's glyphs by the font loader's marker rules: rectangles in pixels per character.
struct GlyphBox {
    int x0, y0, x1, y1;
};
std::vector<GlyphBox> find_glyphs(const Image& im, int count)
{
    auto marker = [&](int x, int y) {
        const uint8_t* p = &im.pixels[(size_t(y) * size_t(im.width) + size_t(x)) * size_t(im.channels)];
        return memcmp(p, im.pixels.data(), size_t(im.channels)) == 0;
    };
    auto next_x = [&](int from, int y) {
        for (int x = from; x < im.width; x++)
            if (marker(x, y)) return x;
        return im.width;
    };
    auto next_y = [&](int from) {
        for (int y = from; y < im.height; y++)
            if (marker(0, y)) return y;
        return im.height;
    };
    std::vector<GlyphBox> out;
    int y0 = 0, y1 = next_y(1), x0 = 0, x1 = next_x(1, 0);
    for (int k = 0; k < count; k++) {
        if (x1 == im.width) {
            y0 = y1 == im.height ? 0 : y1;
            x0 = 0;
            x1 = next_x(1, y0);
            y1 = next_y(y0 + 1);
        }
        out.push_back({x0, y0, x1, y1});
        x0 = x1;
        x1 = next_x(x1 + 1, y0);
    }
    return out;
}

// Whether the box holds a glyph's pixels: some alpha in the main font, dark pixels in the digits.
bool has_ink(const Image& im, const GlyphBox& b, bool dark)
{
    for (int y = b.y0 + 1; y < b.y1; y++)
        for (int x = b.x0 + 1; x < b.x1; x++) {
            const uint8_t* p = &im.pixels[(size_t(y) * size_t(im.width) + size_t(x)) * 4];
            if (dark ? p[0] < 128 : p[3] > 128) return true;
        }
    return false;
}

TEST_F(GeneratedContentTest, FontPicturesYieldTheirGlyphsByTheMarkerRules)
{
    Image font;
    ASSERT_TRUE(png_read("@font.png", &font));
    ASSERT_EQ(font.channels, 4);
    EXPECT_EQ(font.width & (font.width - 1), 0);
    EXPECT_EQ(font.height & (font.height - 1), 0);
    std::vector<GlyphBox> glyphs = find_glyphs(font, 94);
    std::set<std::pair<int, int>> corners;
    int line_height = glyphs[0].y1 - glyphs[0].y0;
    for (int k = 0; k < 94; k++) {
        const GlyphBox& g = glyphs[size_t(k)];
        SCOPED_TRACE(std::string(1, char(33 + k)));
        EXPECT_GT(g.x1, g.x0);
        EXPECT_EQ(g.y1 - g.y0, line_height);   // every row as high as a line
        EXPECT_TRUE(has_ink(font, g, false));
        EXPECT_TRUE(corners.insert({g.x0, g.y0}).second);   // no cell is used twice
    }
    // Narrow and wide letters keep their proportions.
    auto advance = [&](char c) { const GlyphBox& g = glyphs[size_t(c - 33)]; return double(g.x1 - g.x0) / (g.y1 - g.y0); };
    EXPECT_LT(advance('i'), advance('m'));
    EXPECT_GT(advance('-'), 0.2);
    EXPECT_LT(advance('W'), 1.2);

    // Digits: two plain ones fit 9/8 of the plate's 128 pixels, three need the condensed ones, which
    // fit the plate.
    Image plain, condensed;
    ASSERT_TRUE(png_read("@numbers.png", &plain));
    ASSERT_TRUE(png_read("@numbers-condensed.png", &condensed));
    std::vector<GlyphBox> p = find_glyphs(plain, 10), c = find_glyphs(condensed, 10);
    int widest = 0, widest_condensed = 0;
    for (int k = 0; k < 10; k++) {
        EXPECT_TRUE(has_ink(plain, p[size_t(k)], true)) << k;
        EXPECT_TRUE(has_ink(condensed, c[size_t(k)], true)) << k;
        widest = std::max(widest, p[size_t(k)].x1 - p[size_t(k)].x0);
        widest_condensed = std::max(widest_condensed, c[size_t(k)].x1 - c[size_t(k)].x0);
        EXPECT_LE(p[size_t(k)].y1 - p[size_t(k)].y0, 128);
    }
    EXPECT_LE(2 * widest, 144);
    EXPECT_GT(3 * widest, 144);
    EXPECT_LE(3 * widest_condensed, 128);
}

TEST_F(GeneratedContentTest, PaintsNameTheirNumberPlateColours)
{
    for (const BikeInfo& b : bike_table)
        for (const char* suffix : {".png", "-alt1.png", "-alt2.png"}) {
            std::string name = "@" + base_of(b.name) + suffix;
            Image im;
            std::string info;
            ASSERT_TRUE(png_read(name.c_str(), &im, &info)) << name;
            float bg[3], fg[3];
            const char* at = strstr(info.c_str(), "[numberbackground:");
            const char* at2 = strstr(info.c_str(), "[numberforeground:");
            ASSERT_TRUE(at && at2) << name << ": " << info;
            ASSERT_EQ(sscanf(at + 18, "%f,%f,%f", &bg[0], &bg[1], &bg[2]), 3) << info;
            ASSERT_EQ(sscanf(at2 + 18, "%f,%f,%f", &fg[0], &fg[1], &fg[2]), 3) << info;
            double contrast = 0;
            for (int k = 0; k < 3; k++) {
                EXPECT_TRUE(bg[k] >= 0 && bg[k] <= 1 && fg[k] >= 0 && fg[k] <= 1) << info;
                contrast += std::fabs(bg[k] - fg[k]);
            }
            EXPECT_GT(contrast, 1) << name << ": the number must stand out from its plate";
        }
}

// Lowest point of a shape at rest in the bike frame, the body at `centre`.
double lowest(const char* name, const float centre[3])
{
    Shape* s = shape_get(name);
    EXPECT_NE(s, nullptr) << name;
    if (!s) return 0;
    double low = 1e9;
    for (int i = 0; i < s->count; i++) low = std::min(low, s->spheres[i].centre[1] + centre[1] - s->spheres[i].radius);
    shape_free(s);
    return low;
}

TEST_F(GeneratedContentTest, GenericShapesAreAcceptedAndClearTheGroundAtRest)
{
    EXPECT_EQ(generic_shapes_check(), 1) << log_text();
    const BikeInfo& b = bike_table[0];
    double ground = double(b.front_wheel[1]) - b.front_ring_radius - b.front_tube_radius;
    EXPECT_GT(lowest("@generic_frame.shp", b.frame_centre), ground + 0.5);
    EXPECT_GT(lowest("@generic_fork_upper.shp", b.steering_head), ground + 1.5);
    EXPECT_GT(lowest("@generic_fork_lower.shp", b.fork_lower), ground + 0.5);
    EXPECT_GT(lowest("@generic_swingarm.shp", b.swingarm_centre), ground + 0.5);
    EXPECT_GT(lowest("@generic_rider.shp", b.rider_centre), ground + 3);
    // Each wheel's spheres run round its tyre.
    Shape* w = shape_get("@rear_wheel.shp");
    ASSERT_NE(w, nullptr);
    for (int i = 0; i < w->count; i++) {
        const ShapeSphere& s = w->spheres[i];
        EXPECT_NEAR(std::hypot(s.centre[1], s.centre[2]), b.rear_ring_radius, 1e-4);
        EXPECT_NEAR(s.radius, b.rear_tube_radius, 1e-4);
    }
    shape_free(w);
}

// The parts stand where their bodies are: the wheels round their axles and the front plate ahead of
// the steering head.
TEST_F(GeneratedContentTest, PartsLineUpWithTheirBodies)
{
    const BikeInfo& b = bike_table[0];
    auto extent = [](const char* name, int axis, double* lo, double* hi) {
        Model* m = model_load(name);
        ASSERT_NE(m, nullptr) << name;
        *lo = 1e9, *hi = -1e9;
        for (const ModelChunk& c : m->chunks)
            for (int v = 0; v < c.vertex_count; v++) {
                *lo = std::min(*lo, double(c.positions[3 * size_t(v) + size_t(axis)]));
                *hi = std::max(*hi, double(c.positions[3 * size_t(v) + size_t(axis)]));
            }
        model_free(m);
    };
    double lo, hi;
    extent("@front_wheel.jm", 1, &lo, &hi);
    EXPECT_NEAR(hi, b.front_ring_radius + b.front_tube_radius, 0.02);
    EXPECT_NEAR(lo, -hi, 1e-3);
    extent("@rear_wheel.jm", 2, &lo, &hi);
    EXPECT_NEAR(hi, b.rear_ring_radius + b.rear_tube_radius, 0.02);
    extent("@yz250f_front_plate.jm", 2, &lo, &hi);
    EXPECT_LT(hi, -0.1);   // ahead (-z) of the steering head
    extent("@yz250f_frame.jm", 1, &lo, &hi);
    EXPECT_GT(lo + b.frame_centre[1], 0.8);   // the frame clears the ground
    EXPECT_LT(hi + b.frame_centre[1], b.rider_centre[1]);
}

TEST(GeneratedContentRuns, GiveTheSameBytes)
{
    TempDir again;
    CommandResult r = run_command(LMMAKE + " " + again.path);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* archive : {"bikes.saf", "hud.saf"}) {
        std::string a = read_file(std::string(LM_GAME_DIR) + "/" + archive), b = read_file(again / archive);
        EXPECT_FALSE(a.empty()) << archive;
        EXPECT_TRUE(a == b) << archive << " differs between two runs";
    }
}

}  // namespace

namespace {

const uint8_t* pixel(const Image& im, double x, double y)
{
    return &im.pixels[(size_t(y) * size_t(im.width) + size_t(x)) * size_t(im.channels)];
}

// The dial's marks lie where the needle points: 0 rpm at -135 degrees, 8000 straight up, 16000 at
// +135, every 1000 rpm; between two marks the face is dark.
TEST_F(GeneratedContentTest, DisplayPicturesFitWhatTheDisplayDraws)
{
    Image tach;
    ASSERT_TRUE(png_read("@tach.png", &tach));
    ASSERT_EQ(tach.channels, 4);
    const double c = tach.width / 2.0, r = c * 0.86;
    auto at = [&](double rpm) {
        double a = (rpm * 0.000046875 - 0.375) * 2 * M_PI;
        return pixel(tach, c + r * std::sin(a), c - r * std::cos(a));
    };
    for (int rpm = 0; rpm <= 16000; rpm += 1000) {
        EXPECT_GT(at(rpm)[1], 200) << rpm;   // a light mark (green channel: the red band is not light)
        EXPECT_LT(at(rpm + 250)[1], 80) << rpm + 250;
    }
    EXPECT_LT(pixel(tach, c, c)[0], 40);   // the middle stays clear for the gear symbol

    // Shifter: a symbol in each of the six gears' cells, nothing in the bottom row.
    Image shifter;
    ASSERT_TRUE(png_read("@shifter.png", &shifter));
    ASSERT_EQ(shifter.channels, 4);
    for (int cell = 0; cell < 9; cell++) {
        int opaque = 0, x0 = cell % 3 * shifter.width / 3, y0 = cell / 3 * shifter.height / 3;
        for (int y = y0; y < y0 + shifter.height / 3; y++)
            for (int x = x0; x < x0 + shifter.width / 3; x++) opaque += pixel(shifter, x, y)[3] > 128;
        EXPECT_EQ(opaque > 100, cell < 6) << cell;
    }

    // Pit board: opaque over the rows the display shows, clear outside them.
    Image board;
    ASSERT_TRUE(png_read("@pitboard.png", &board));
    ASSERT_EQ(board.channels, 4);
    double h = board.height;
    EXPECT_EQ(pixel(board, board.width / 2, 0.1875 * h + 4)[3], 255);
    EXPECT_EQ(pixel(board, board.width / 2, 0.875 * h - 4)[3], 255);
    EXPECT_EQ(pixel(board, board.width / 2, 0.1875 * h - 2)[3], 0);
    EXPECT_EQ(pixel(board, board.width / 2, 0.875 * h + 2)[3], 0);

    Image title;
    ASSERT_TRUE(png_read("@title.png", &title));
    EXPECT_EQ(title.width, 2 * title.height);
}

}  // namespace

namespace {

// The generated models can be looked at without the game: the POV-Ray export writes every chunk.
TEST_F(GeneratedContentTest, ModelsExportForARayTracer)
{
    for (const char* name : {"@yz250f_frame.jm", "@front_wheel.jm", "@rider_body.jm", "@rider_head.jm"}) {
        Model* m = model_load(name);
        ASSERT_NE(m, nullptr) << name;
        DataFile* out = data_open("@part.pov", "wb");
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(model_export_pov(m, out, "part"), 0) << name;
        data_close(out);
        std::string text = read_file(user / "Loamster/part.pov");
        size_t meshes = 0;
        for (size_t at = text.find("mesh2"); at != std::string::npos; at = text.find("mesh2", at + 1)) meshes++;
        EXPECT_EQ(meshes, m->chunks.size()) << name;
        model_free(m);
    }
}

}  // namespace
