/*
 * Runs the lmpov tool on a generated model from the game folder and checks that the scene it
 * writes opens with a camera and declares, meshes and places the model. It then checks that a
 * missing model exits with 1 and a message, and that no arguments exit with 2.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace {

TEST(Lmpov, WritesASceneOfAGeneratedModelAndRefusesMissingOnes)
{
    TempDir dir;
    std::string tool = std::string(LM_TOOLS_DIR) + "/lmpov";
    std::string env = "LM_HOME='" LM_GAME_DIR "' XDG_DATA_HOME='" + dir.path + "'";
    CommandResult r = run_command(tool + " rider_head.jm " + (dir / "head.pov"), env);   // '@' optional
    ASSERT_EQ(r.status, 0) << r.err;
    std::string scene = read_file(dir / "head.pov");
    EXPECT_EQ(scene.rfind("camera {", 0), 0u);
    EXPECT_NE(scene.find("#declare lm_model = union {"), std::string::npos);
    EXPECT_NE(scene.find("mesh2 {"), std::string::npos);
    EXPECT_NE(scene.find("object { lm_model"), std::string::npos);

    r = run_command(tool + " @no_such_model.jm " + (dir / "x.pov"), env);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("can't load model '@no_such_model.jm'"), std::string::npos);
    // With no arguments the tool exits with 2, a status kept apart from the 1 of a model that
    // fails to load.
    EXPECT_EQ(run_command(tool, env).status, 2);
}

}  // namespace
