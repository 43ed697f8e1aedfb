// The installed game: cmake --install into a fresh prefix gives a game that finds its data without
// LM_HOME, its tools, a launcher entry that starts it and the icon the entry names.
#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace {

TEST(Install, TheInstalledGameRunsFromItsPrefix)
{
    TempDir prefix, home;
    CommandResult install = run_command("cmake --install '" LM_BUILD_DIR "' --prefix '" + prefix.path + "'");
    ASSERT_EQ(install.status, 0) << install.out << install.err;

    // Started as the launcher starts it: no LM_HOME, the data found under share/loamster.
    const std::string env = "env -u LM_HOME XDG_DATA_HOME='" + home.path + "' ";
    CommandResult game = run_command("timeout 120 " + prefix.path + "/bin/loamster --headless --track testpad --quit-after 3", env);
    EXPECT_EQ(game.status, 0) << game.err;
    std::string log = read_file(home / "Loamster/lastlog.txt");
    EXPECT_NE(log.find("Loamster version"), std::string::npos);
    EXPECT_NE(log.find("Max loading delay was"), std::string::npos) << "the race did not start:\n" << log;
    EXPECT_FALSE(file_exists(prefix / "share/loamster/loamster")) << "the executable belongs in bin/";

    CommandResult info = run_command(prefix.path + "/bin/lmtrack info valley", env);
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("cameras=8\n"), std::string::npos) << info.out;

    std::string entry = read_file(prefix / "share/applications/loamster.desktop");
    EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(entry.find("\nExec=" + prefix.path + "/bin/loamster\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=loamster\n"), std::string::npos);
    EXPECT_NE(entry.find("\nCategories=Game;"), std::string::npos);
    for (const char* size : {"48x48", "128x128", "256x256"}) {
        std::string icon = read_file(prefix / (std::string("share/icons/hicolor/") + size + "/apps/loamster.png"));
        EXPECT_EQ(icon.substr(0, 8), "\x89PNG\r\n\x1a\n") << size;
    }
    // Everything installed is listed, so it can be removed again.
    std::string manifest = read_file(LM_BUILD_DIR "/install_manifest.txt");
    EXPECT_NE(manifest.find(prefix.path + "/share/applications/loamster.desktop"), std::string::npos);
    EXPECT_NE(manifest.find(prefix.path + "/bin/loamster\n"), std::string::npos);
}

}  // namespace
