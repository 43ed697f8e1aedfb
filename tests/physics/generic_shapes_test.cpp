/*
 * Tests generic shape file checking against an image-folder fixture: with files absent, each
 * missing file is logged and the set is not accepted, and the reported digest hashes the files
 * that exist, joined in index order.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/digest.h"
#include "content/image_fixture.h"
#include "physics/generic_shapes.h"

namespace {

struct GenericShapesTest : ImageFolderTest {};

// Hashes the bytes with digest_of into 40 hex characters plus a terminator, the form the log lines
// and generic_shapes_digest use.
std::string hex_of(const std::string& bytes)
{
    char hex[41];
    digest_hex(digest_of(bytes.data(), bytes.size()), hex);
    return hex;
}

TEST_F(GenericShapesTest, MissingFilesAreReportedAndNotAccepted)
{
    EXPECT_EQ(generic_shapes_check(), 0);
    EXPECT_EQ(generic_shapes_ok, 0);
    EXPECT_TRUE(logged("Generic shape file '@generic_frame.shp' is missing")) << log_text();
    EXPECT_TRUE(logged("Generic shape file '@generic_rider.shp' is missing"));
    // With no file present, the reported digest is that of zero bytes.
    EXPECT_TRUE(logged("Generic shapes (0 of 7 files): " + hex_of("") + " not accepted")) << log_text();
}

TEST_F(GenericShapesTest, DigestCoversTheFilesInOrderSkippingMissingOnes)
{
    std::string all;
    for (int i = 0; i < GENERIC_SHAPE_FILES; i++) {
        if (i == 3) continue;   // the swingarm shape is missing
        // Sizes across the 1024-byte reading pieces.
        std::string bytes(size_t(700 * i + 5), char('a' + i));
        // Lengths run 5, 705 and so on up to 4205 bytes, so most files span several reading
        // pieces.
        put(generic_shape_names[i], bytes);
        all += bytes;
    }
    char hex[41];
    // Returns the count of files found: six, with index 3 skipped.
    EXPECT_EQ(generic_shapes_digest(hex), 6);
    EXPECT_EQ(std::string(hex), hex_of(all));
    EXPECT_EQ(generic_shapes_check(), 0);
    EXPECT_TRUE(logged("Generic shape file '@generic_swingarm.shp' is missing"));
    EXPECT_TRUE(logged("Generic shapes (6 of 7 files): " + hex_of(all) + " not accepted")) << log_text();
    // Neither a null, an empty nor this computed digest is accepted.
    EXPECT_EQ(generic_shapes_accepted(nullptr), 0);
    EXPECT_EQ(generic_shapes_accepted(""), 0);
    EXPECT_EQ(generic_shapes_accepted(hex), 0);
}

}  // namespace
