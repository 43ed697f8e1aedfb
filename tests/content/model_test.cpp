/*
 * Checks that model_read turns model text built by jm_text from fixture chunks into chunks with
 * materials, bone weights, filtered triangles, tangents and a texture density. It also checks that
 * broken or truncated text yields null or keeps only the chunks before the fault, and covers
 * skinning, POV export, level files and the generation-based cache. Every read goes through
 * read_text on an in-memory DataFile. ModelTest routes the log to a temporary file so warnings can
 * be counted. ModelCacheTest also points the data folders at temporary directories and empties the
 * data and model caches around each test.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "app/cmdline.h"
#include "common/log.h"
#include "content/datafile.h"
#include "content/detail.h"
#include "content/model.h"
#include "render/model_draw.h"
#include "support/model_fixture.h"
#include "support/temp_dir.h"

namespace {

// The name only labels log messages. The DataFile is closed before the Model is returned, and the
// tests go on using that Model. A null result means the text was rejected.
Model* read_text(const std::string& text, const char* name = "test.jm")
{
    DataFile* f = data_open_memory(text.data(), text.size(), false, false);
    Model* m = model_read(f, name);
    data_close(f);
    return m;
}

// Overlapping matches count separately because each search restarts one character past the last
// hit: "aa" occurs twice in "aaa".
int count_of(const std::string& text, const std::string& word)
{
    int n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) n++;
    return n;
}

// Sends the log to a fresh file; log_text() closes it and returns what was written.
struct ModelTest : ::testing::Test {
    TempDir dir;
    std::string log_path = dir / "log.txt";
    void SetUp() override
    {
        setenv("PADL_LOGFILE", log_path.c_str(), 1);
        log_reset_for_tests();
    }
    void TearDown() override
    {
        log_printf(nullptr);
        unsetenv("PADL_LOGFILE");
        log_reset_for_tests();
    }
    std::string log_text()
    {
        log_printf(nullptr);
        return read_file(log_path);
    }
};

// The normal always points up (0, 1, 0) and the texture coordinates copy x and z, so u follows x
// and v follows z. An empty weight list gives a vertex without bone weights.
FixtureVertex vertex(float x, float y, float z, std::vector<float> weights = {})
{
    return FixtureVertex{{x, y, z}, {0, 1, 0}, {x, z}, std::move(weights)};
}

TEST_F(ModelTest, VersionZeroIsOneDefaultChunkWithFlippedV)
{
    FixtureChunk c = fixture_square();
    c.vertices[1].uv[1] = 0.25f;
    Model* m = read_text(jm_text(0, {c}));
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->chunks.size(), 1u);
    const ModelChunk& k = m->chunks[0];
    EXPECT_EQ(k.shininess, 32);
    EXPECT_EQ(k.reflectivity, 1);
    EXPECT_EQ(k.colour[0], 1);
    EXPECT_EQ(k.vertex_count, 4);
    EXPECT_EQ(k.triangle_count, 2);
    // Version 0 has no materials, so its one chunk gets shininess 32, reflectivity 1 and colour 1.
    // uvs holds two floats per vertex, so uvs[3] is v of vertex 1: written as 0.25, read back as 1
    // - 0.25 = 0.75.
    EXPECT_FLOAT_EQ(k.uvs[3], 0.75f);
    EXPECT_FLOAT_EQ(k.uvs[2], 1.0f);
    EXPECT_FALSE(m->has_chrome);
    EXPECT_FALSE(m->skinned);
    model_free(m);
}

TEST_F(ModelTest, VersionOneChunkMaterials)
{
    // The argument of fixture_square shows up as each vertex's y (positions[1] below is 0 and 2),
    // which tells the chunks apart.
    FixtureChunk lit = fixture_square(0), self = fixture_square(1), chrome = fixture_square(2);
    lit.shininess = 20;
    lit.reflectivity = 0.3f;   // ignored: only negative shininess keeps it
    lit.colour[0] = 0.5f;
    self.shininess = MODEL_SELF_COLOURED;
    self.reflectivity = 0.5f;
    self.colour[1] = 0.25f;
    chrome.shininess = MODEL_CHROME;
    chrome.reflectivity = 0.8f;
    Model* m = read_text(jm_text(1, {lit, self, chrome}));
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->chunks.size(), 3u);
    // A positive shininess resets the reflectivity to 1 but keeps the colour.
    EXPECT_EQ(m->chunks[0].shininess, 20);
    EXPECT_EQ(m->chunks[0].reflectivity, 1);
    EXPECT_EQ(m->chunks[0].colour[0], 0.5f);
    EXPECT_EQ(m->chunks[1].shininess, MODEL_SELF_COLOURED);
    EXPECT_EQ(m->chunks[1].reflectivity, 0.5f);
    EXPECT_EQ(m->chunks[1].colour[1], 0.25f);
    EXPECT_EQ(m->chunks[2].reflectivity, 0.8f);
    // Chrome sets has_chrome and adds environment coordinates, two per vertex: 8 for the square's
    // 4 vertices.
    EXPECT_TRUE(m->has_chrome);
    EXPECT_EQ(m->chunks[2].env_uvs.size(), 8u);
    EXPECT_EQ(m->chunks[0].positions[1], 0);
    EXPECT_EQ(m->chunks[2].positions[1], 2);
    model_free(m);
}

TEST_F(ModelTest, BoneWeightsFourSlotRule)
{
    FixtureChunk c;
    c.vertices = {vertex(0, 0, 0, {0.5f, 0.1f, 0.1f, 0.2f, 0.1f}),    // fifth weight takes slot 1
                  vertex(1, 0, 0, {0.5f, 0.1f, 0.1f, 0.2f, 0.1f}),    // second overflow: no second warning
                  vertex(0, 0, 1, {0, 0, 0, 0, 0}),                   // no weight: a quarter each
                  vertex(1, 0, 1, {0.5f, 0.3f, 0.3f, 0.3f, 0.01f})};  // a smaller fifth weight gives way
    c.triangles = {{0, 2, 1}};
    // plain loses the fourth vertex but keeps both overflowing ones, so its chunk warns once more.
    FixtureChunk plain = c;
    plain.vertices.resize(3);
    Model* m = read_text(jm_text(2, {c, plain}, 5, "rider"), "rider.jm");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->bone_count, 5);
    EXPECT_EQ(m->bone_word, "rider");
    EXPECT_TRUE(m->skinned);
    ASSERT_EQ(m->chunks.size(), 2u);
    const ModelChunk& k = m->chunks[0];
    // Vertex 0 keeps four weights: the fifth (0.1 on bone 4) replaces slot 1, whose 0.1 ties slot
    // 2. The kept 0.5 + 0.1 + 0.1 + 0.2 = 0.9 is then scaled back up to 1.
    const float w0[4] = {0.5f / 0.9f, 0.1f / 0.9f, 0.1f / 0.9f, 0.2f / 0.9f};
    const int b0[4] = {0, 4, 2, 3};
    for (int j = 0; j < 4; j++) {
        EXPECT_NEAR(k.weights[size_t(j)], w0[j], 1e-6);
        EXPECT_EQ(k.bones[size_t(j)], b0[j]);
        // Vertex 2 (from index 8) has all-zero weights and gets 0.25 each. Vertex 3 (from index
        // 12) drops its 0.01, keeps bones 0 to 3 in order and divides by 0.5 + 0.3 × 3 = 1.4.
        EXPECT_FLOAT_EQ(k.weights[8 + size_t(j)], 0.25f);
        EXPECT_EQ(k.bones[12 + size_t(j)], j);
        EXPECT_NEAR(k.weights[12 + size_t(j)], (j == 0 ? 0.5f : 0.3f) / 1.4f, 1e-6);
    }
    EXPECT_EQ(k.rest_positions, k.positions);
    // One warning per chunk that has an overflowing vertex.
    EXPECT_EQ(count_of(log_text(), "Warning: vertex with more than 4 bone influences in 'rider.jm'"), 2);
    model_free(m);
}

TEST_F(ModelTest, DegenerateAndOutOfRangeTrianglesAreDroppedAndCounted)
{
    FixtureChunk c = fixture_square();
    c.vertices.push_back(vertex(0.5f, 0, 0));   // on the edge from vertex 0 to vertex 1
    // Per chunk four of six go: a repeated index, a zero-area triangle through the collinear
    // vertex 4, index 5 past the five vertices, and index -1. The two kept ones stay in order, and
    // both chunks add up to one log line: 2 × 4 = 8.
    c.triangles = {{0, 2, 1}, {0, 0, 1}, {0, 4, 1}, {0, 1, 5}, {-1, 0, 1}, {0, 3, 2}};
    Model* m = read_text(jm_text(1, {c, c}), "deg.jm");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->chunks.size(), 2u);
    EXPECT_EQ(m->chunks[0].triangle_count, 2);
    EXPECT_EQ(m->chunks[0].triangles, (std::vector<uint32_t>{0, 2, 1, 0, 3, 2}));
    EXPECT_NE(log_text().find("8 degenerate triangles deleted in deg.jm\n"), std::string::npos);
    model_free(m);
}

TEST_F(ModelTest, BrokenFilesGiveNullOrKeepEarlierChunks)
{
    std::string good = jm_text(1, {fixture_square()});
    // With no JM header, text whose vertex or triangle lines run short gives no model. A version-1
    // header alone gives an empty model. After a good chunk, a chunk line with a bad vertex count
    // or too few lines ends the reading but keeps the earlier chunk. good.substr(4) drops the
    // 'JM1' line so a second copy appends one chunk.
    struct Case {
        std::string text;
        int chunks;   // -1: no model
    } cases[] = {
        {"", -1},
        {"hello", -1},
        {"JM3\n", -1},
        {"JMx\n", -1},
        {"JM2\n-1 word\n", -1},
        {"JM2\n100000 word\n", -1},
        {"JM2\n3\n", -1},
        {"3 1\n0 0 0 0 1 0 0 0\n", -1},
        {"2000000000 2000000000\n", -1},
        {"-4 1\n", -1},
        {"4 2\n0 0 0 0 1 0 0 0 1 0 0 0 1 0 1 0 1 0 1 0 1 0 1 1 0 0 1 0 1 0 0 1\n0 2", -1},
        {"JM1\n", 0},
        {good, 1},
        {good + "1 1 1 1 1 -5 0\n", 1},
        {good + "1 1 1 1 1 99999999 0\n", 1},
        {good + "1 1 1 1 1 4 1\n0 0 0 0 1 0 0 0\n", 1},
        {good + "1 1 1 1 1 3 1\n0 0 0 0 1 0 0 0 1 0 0 0 1 0 1 0 0 1 0 0 1 0 0 1\n0 1", 1},
        {good + "garbage", 1},
        {good + good.substr(4), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Model* m = read_text(c.text);
        if (c.chunks < 0) {
            EXPECT_EQ(m, nullptr);
        } else {
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(int(m->chunks.size()), c.chunks);
        }
        model_free(m);
    }
    // Counts this large are refused from the chunk line alone, and the error quotes both.
    EXPECT_NE(log_text().find("Error: bad chunk size in test.jm (2000000000 vertices, 2000000000 triangles)"),
              std::string::npos);
}

TEST_F(ModelTest, EveryPrefixOfAVersionTwoFileReadsSafely)
{
    FixtureChunk c;
    c.vertices = {vertex(0, 0, 0, {1, 0}), vertex(1, 0, 0, {0.5f, 0.5f}), vertex(0, 0, 1, {0, 1})};
    c.triangles = {{0, 2, 1}};
    c.shininess = MODEL_CHROME;
    std::string text = jm_text(2, {fixture_square(), c}, 2);
    size_t full_chunks = 0;
    // Every cut, from empty to whole, may fail or give fewer chunks, but any triangle index
    // returned must stay below its chunk's vertex count; only the whole text records its chunk
    // count.
    for (size_t n = 0; n <= text.size(); n++) {
        Model* m = read_text(text.substr(0, n));
        if (m) {
            EXPECT_LE(m->chunks.size(), 2u);
            for (const ModelChunk& k : m->chunks)
                for (uint32_t i : k.triangles) EXPECT_LT(int(i), k.vertex_count);
            if (n == text.size()) full_chunks = m->chunks.size();
        }
        model_free(m);
    }
    EXPECT_EQ(full_chunks, 2u);
}

TEST_F(ModelTest, TangentsFollowTheTextureU)
{
    FixtureChunk along_x = fixture_square();
    FixtureChunk along_z = fixture_square();
    // Swapping u and v makes u follow z, turning the expected tangent from (1, ·, 0) to (0, ·, 1).
    for (FixtureVertex& v : along_z.vertices) std::swap(v.uv[0], v.uv[1]);
    FixtureChunk no_uv = fixture_square();
    for (FixtureVertex& v : no_uv.vertices) v.uv[0] = v.uv[1] = 0;
    Model* m = read_text(jm_text(1, {along_x, along_z, no_uv}));
    ASSERT_NE(m, nullptr);
    for (int i = 0; i < 4; i++) {
        const float* t0 = &m->chunks[0].tangents[3 * size_t(i)];
        const float* t1 = &m->chunks[1].tangents[3 * size_t(i)];
        const float* t2 = &m->chunks[2].tangents[3 * size_t(i)];
        EXPECT_NEAR(t0[0], 1, 1e-6);
        EXPECT_NEAR(t0[2], 0, 1e-6);
        EXPECT_NEAR(t1[0], 0, 1e-6);
        EXPECT_NEAR(t1[2], 1, 1e-6);
        // Without a texture gradient: still a unit vector perpendicular to the normal (0, 1, 0).
        EXPECT_NEAR(t2[0] * t2[0] + t2[1] * t2[1] + t2[2] * t2[2], 1, 1e-6);
        EXPECT_NEAR(t2[1], 0, 1e-6);
    }
    model_free(m);
}

TEST_F(ModelTest, TextureDensityIgnoresShortEdges)
{
    struct Case {
        float size;
        // Density is the inverse of the square's size: 1, 0.5, and 1 / 0.0625 = 16. At 0.04 the
        // edges are ignored, leaving 0.
        double density;
    } cases[] = {{1, 1}, {2, 0.5}, {0.0625f, 16}, {0.04f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Model* m = read_text(jm_text(1, {fixture_square(0, c.size)}));
        ASSERT_NE(m, nullptr);
        EXPECT_NEAR(m->texture_density, c.density, 1e-6);
        model_free(m);
    }
}

TEST_F(ModelTest, CpuSkinningMovesWeightedVerticesAndIgnoresUnknownBones)
{
    FixtureChunk c;
    // Vertex 2 splits 0.5/0.5 between bones 0 and 1. Bone 1 is unknown, and the expected x of 6
    // shows bone 0 then carries the whole vertex, not half.
    c.vertices = {vertex(1, 0, 0, {1, 0}), vertex(0, 0, 1, {0, 1}), vertex(1, 0, 1, {0.5f, 0.5f})};
    c.triangles = {{0, 1, 2}};
    Model* m = read_text(jm_text(2, {c}, 2));
    ASSERT_NE(m, nullptr);
    ModelBones bones;
    bones.count = 1;   // bone 1 is unknown to this skeleton
    const float turn[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};   // +90 degrees about y: x goes to -z
    for (int k = 0; k < 9; k++) bones.rotation[0][k] = turn[k];
    // A bone maps p to turn × (p − centre) + translation.
    const float centre[3] = {1, 0, 0}, translation[3] = {5, 0, 0};
    for (int k = 0; k < 3; k++) {
        bones.centre[0][k] = centre[k];
        bones.translation[0][k] = translation[k];
    }
    model_skin(m, &bones);
    const std::vector<float>& p = m->chunks[0].positions;
    EXPECT_NEAR(p[0], 5, 1e-6);   // vertex 0 sits on the bone centre: moved to the translation
    EXPECT_NEAR(p[3], 0, 1e-6);   // vertex 1: only the unknown bone, so it keeps its rest place
    EXPECT_NEAR(p[5], 1, 1e-6);
    EXPECT_NEAR(p[6], 5 + 1, 1e-6);   // vertex 2: bone 0 alone, (0, 0, 1) turned to (1, 0, 0)
    EXPECT_NEAR(p[8], 0, 1e-6);
    // A null skeleton puts every vertex back at its rest position.
    model_skin(m, nullptr);
    EXPECT_EQ(m->chunks[0].positions, m->chunks[0].rest_positions);
    model_free(m);
}

TEST_F(ModelTest, PovExportWritesOneMeshPerChunkInAUnion)
{
    Model* m = read_text(jm_text(1, {fixture_square(), fixture_square(3)}));
    ASSERT_NE(m, nullptr);
    std::string path = dir / "scene.pov";
    DataFile* out = data_open(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(model_export_pov(m, out, "bike"), 0);
    data_close(out);
    std::string text = read_file(path);
    // rfind from position 0 matches only at the start, so the file must open with the named union,
    // its first mesh and the first vertex.
    EXPECT_EQ(text.rfind("#declare bike = union {\n  mesh2 {\n    vertex_vectors { 4,\n      <0, 0, 0>,\n", 0), 0u)
        << text;
    EXPECT_EQ(count_of(text, "mesh2 {"), 2);
    EXPECT_EQ(count_of(text, "normal_vectors { 4,"), 2);
    EXPECT_EQ(count_of(text, "uv_vectors { 4,"), 2);
    EXPECT_EQ(count_of(text, "face_indices { 2,\n      <0, 2, 1>,\n      <0, 3, 2>\n    }"), 2);
    EXPECT_NE(text.find("<1, 3, 1>"), std::string::npos);
    // The last 12 characters close the face list, the second mesh and the union.
    EXPECT_EQ(text.substr(text.size() - 12), "    }\n  }\n}\n");
    model_free(m);
}

// Models in a game data folder, read through the cache.
struct ModelCacheTest : ModelTest {
    TempDir user, game;
    // Copied when the fixture is built, before a test changes the level settings, and put back in
    // TearDown.
    DetailSettings saved = detail_settings;
    void SetUp() override
    {
        ModelTest::SetUp();
        // Point both folders at empty temporary directories. data_shutdown and the full sweep drop
        // whatever was cached before.
        setenv("XDG_DATA_HOME", user.path.c_str(), 1);
        setenv("LM_HOME", game.path.c_str(), 1);
        data_shutdown();
        model_sweep(MODEL_SWEEP_ALL);
    }
    void TearDown() override
    {
        model_sweep(MODEL_SWEEP_ALL);
        data_shutdown();
        unsetenv("LM_HOME");
        unsetenv("XDG_DATA_HOME");
        detail_settings = saved;
        ModelTest::TearDown();
    }
    // A model whose one chunk has `squares` squares; levels are told apart by their vertex counts.
    void write_model(const std::string& name, int squares)
    {
        std::vector<FixtureChunk> chunks;
        FixtureChunk all;
        for (int i = 0; i < squares; i++) {
            FixtureChunk s = fixture_square(float(i));
            // Shift each square's indices past the vertices already gathered: square 1 starts at
            // 4, square 2 at 8.
            for (auto& t : s.triangles)
                for (int& x : t) x += int(all.vertices.size());
            all.vertices.insert(all.vertices.end(), s.vertices.begin(), s.vertices.end());
            all.triangles.insert(all.triangles.end(), s.triangles.begin(), s.triangles.end());
        }
        write_file(game / name, jm_text(1, {all}));
    }
    void write_gzip(const std::string& name, const std::string& bytes)
    {
        gzFile gz = gzopen((game / name).c_str(), "wb");
        ASSERT_NE(gz, nullptr);
        gzwrite(gz, bytes.data(), unsigned(bytes.size()));
        gzclose(gz);
    }
};

// Every model here has one chunk, so chunk 0's vertex count names the chosen level.
int vertices_at(const Model* m, double distance)
{
    return model_choose_level(m, distance)->chunks[0].vertex_count;
}

TEST_F(ModelCacheTest, LevelFilesAndTheirSwitchDistances)
{
    // Base 12 vertices, lod2 8, gzip lod4 4.
    write_model("bikes/yz.jm", 3);
    write_model("bikes/yz_lod2.jm", 2);
    FixtureChunk one = fixture_square();
    write_gzip("bikes/yz_lod4.jm.gz", jm_text(1, {one}));
    write_model("bikes/yz_lodge.jm", 5);     // no number: not a level
    write_model("bikes/yzx_lod1.jm", 5);     // another model's level
    write_file(game / "bikes/yz_lod3.jm", "broken");
    Model* m = model_get("@bikes/yz.jm");
    ASSERT_NE(m, nullptr);
    // 'lodge' has no number, 'yzx_lod1' belongs to another model and the broken lod3 is skipped
    // with a warning, leaving lod2 at 4 and lod4 at 16.
    ASSERT_EQ(m->levels.size(), 2u);
    EXPECT_EQ(m->levels[0].switch_distance, 4);
    EXPECT_EQ(m->levels[1].switch_distance, 16);
    EXPECT_NE(log_text().find("Warning: Can't load @bikes/yz_lod3.jm"), std::string::npos);

    // The scale multiplies the distance and the bias adds to it. For example, scale 2 at 1.99
    // gives 3.98, still under 4, and bias -4 at 7.99 gives 3.99. Scale 0 keeps full detail at any
    // distance.
    struct Case {
        double scale, bias, distance;
        int vertices;
    } cases[] = {
        {1, 0, 0, 12},   {1, 0, 3.99, 12}, {1, 0, 4, 8},  {1, 0, 15.99, 8}, {1, 0, 16, 4}, {1, 0, 1e9, 4},
        {2, 0, 1.99, 12}, {2, 0, 2, 8},    {2, 0, 8, 4},  {1, 1, 3, 8},     {1, 1, 15, 4}, {1, 5, 0, 8},
        {1, 20, 0, 4},   {1, -4, 7.99, 12}, {0, 0, 1e5, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale << " " << c.bias << " " << c.distance);
        detail_settings.model_lod_scale = c.scale;
        detail_settings.model_lod_bias = c.bias;
        EXPECT_EQ(vertices_at(m, c.distance), c.vertices);
    }

    // Drawing without a GL context still picks the level and counts it.
    detail_settings.model_lod_scale = 1;
    detail_settings.model_lod_bias = 0;
    // From (0, 0, 20) the distance 20 is past 16, so the 4-vertex, 2-triangle level is drawn.
    ModelView view{{0, 0, 20}, {0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    model_draw_stats = ModelDrawStats{};
    model_draw(m, &view, nullptr, MODEL_PASS_LIT);
    EXPECT_EQ(model_draw_stats.vertices, 4);
    EXPECT_EQ(model_draw_stats.triangles, 2);
}

TEST_F(ModelCacheTest, CacheHitsCaseMismatchAndGenerations)
{
    write_model("a.jm", 1);
    write_model("b.jm", 1);
    write_model("c.jm", 1);
    write_model("p.jm", 1);
    // A missing file gives null and takes no cache slot: the count below is 4, for a, b, c and p.
    EXPECT_EQ(model_get("@missing.jm"), nullptr);
    model_generation_advance();
    int first = model_generation();
    Model* a = model_get("@a.jm");
    Model* b = model_get("@b.jm");
    Model* p = model_get("@p.jm");
    ASSERT_TRUE(a && b && p);
    p->generation = 0;   // as if requested before the first track: permanent
    EXPECT_EQ(a->generation, first);
    EXPECT_EQ(model_get("@a.jm"), a);
    EXPECT_EQ(model_get("@A.JM"), a);

    model_generation_advance();
    // A fetch in the new generation moves a to first + 1 but leaves p's 0.
    EXPECT_EQ(model_get("@a.jm"), a);
    EXPECT_EQ(a->generation, first + 1);
    EXPECT_EQ(model_get("@p.jm"), p);
    EXPECT_EQ(p->generation, 0);
    ASSERT_NE(model_get("@c.jm"), nullptr);
    EXPECT_EQ(model_count(), 4);
    int debug_level = log_debug_level;
    // Debug level 1 makes the sweep log each deletion. The old level is restored right after.
    log_debug_level = 1;
    // Deletes models last fetched in an earlier generation, here only b. Generation 0 is kept.
    model_sweep(MODEL_SWEEP_STALE);
    log_debug_level = debug_level;
    EXPECT_EQ(model_count(), 3);   // b went
    EXPECT_EQ(model_get("@a.jm"), a);
    EXPECT_EQ(model_get("@p.jm"), p);
    model_sweep(MODEL_SWEEP_ALL);
    EXPECT_EQ(model_count(), 0);
    std::string log = log_text();
    EXPECT_NE(log.find("Warning: case mismatch on '@A.JM'"), std::string::npos);
    EXPECT_NE(log.find("deleting model @b.jm\n"), std::string::npos);
    // The full sweep ran at the restored level, so only b's deletion was logged.
    EXPECT_EQ(count_of(log, "deleting model"), 1);
}

}  // namespace
