/*
 * Checks the log file and the on-screen message ring. A "PADL_LOGFILE=<path>" line given to
 * log_printf opens that file, stamps each later line with the elapsed time and closes it on
 * log_printf(nullptr). PADL_LOGFILE in the environment overrides that line, and a ">>" prefix or
 * the "a" flag appends instead of truncating. A line logged before any setting line leaves the run
 * with no file. The ring shows the newest five messages, cut to 127 characters, and drops them as
 * the game clock passes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "app/frameloop.h"
#include "app/log.h"
#include "app/settings.h"
#include "support/temp_dir.h"

namespace {

// Each test starts with an undecided log and no log variables.
struct LogTest : ::testing::Test {
    // Each test's log files are made in this directory.
    TempDir dir;
    void SetUp() override
    {
        // A test's setenv would otherwise reach the next test, and log_reset_for_tests lets the
        // log choose its file again.
        unsetenv("PADL_LOGFILE");
        unsetenv("PADL_LOGFILE_FLAGS");
        log_reset_for_tests();
    }
    void TearDown() override
    {
        log_reset_for_tests();
        unsetenv("PADL_LOGFILE");
        unsetenv("PADL_LOGFILE_FLAGS");
    }
};

TEST_F(LogTest, SettingLineOpensFileWithOpeningLinesAndTimeStamps)
{
    std::string path = dir / "lastlog.txt";
    log_printf("PADL_LOGFILE=%s", path.c_str());
    log_printf("Loamster version %s\n", "x");
    // A line that starts with byte \x13 is left out of the file, as the whole-text regex below
    // shows.
    log_printf("\x13hidden line\n");
    // nullptr closes the file, so the next line is not written.
    log_printf(nullptr);
    log_printf("after close\n");

    std::string text = read_file(path);
    // Each stamp is hours:minutes:seconds.hundredths, and the file opens with its own name and a
    // PADL line before the first logged line.
    std::regex expected("\\[\\d+:\\d\\d:\\d\\d\\.\\d\\d\\] Logfile \"" + path + "\" opened\n"
                        "\\[\\d+:\\d\\d:\\d\\d\\.\\d\\d\\] PADL 0\\.31\n"
                        "\\[\\d+:\\d\\d:\\d\\d\\.\\d\\d\\] Loamster version x\n");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(LogTest, EnvironmentWinsAndSelectsMode)
{
    struct Case {
        const char* prefix;     // before the file name in PADL_LOGFILE
        const char* flags;      // PADL_LOGFILE_FLAGS or null
        bool keeps_old;
    } cases[] = {{"", nullptr, false}, {">", nullptr, false}, {">>", nullptr, true}, {"", "a", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.prefix) + "/" + (c.flags ? c.flags : "-"));
        // The log chooses its file only once, so each case starts undecided.
        log_reset_for_tests();
        std::string path = dir / "env.txt";
        write_file(path, "OLD\n");
        setenv("PADL_LOGFILE", (c.prefix + path).c_str(), 1);
        if (c.flags) setenv("PADL_LOGFILE_FLAGS", c.flags, 1); else unsetenv("PADL_LOGFILE_FLAGS");
        // This setting line names another file, but the environment's path wins and this file is
        // never created.
        log_printf("PADL_LOGFILE=%s", (dir / "ignored.txt").c_str());
        log_printf("line\n");
        log_printf(nullptr);
        std::string text = read_file(path);
        // No prefix or ">" truncates the old file, while ">>" or flags "a" keep "OLD" and append.
        EXPECT_EQ(text.rfind("OLD\n", 0) == 0, c.keeps_old) << text;
        EXPECT_NE(text.find("] line\n"), std::string::npos);
        EXPECT_FALSE(file_exists(dir / "ignored.txt"));
    }
}

TEST_F(LogTest, WithoutFileNameNothingIsWrittenForTheWholeRun)
{
    // A line logged before any setting line leaves the run with no file, so the later setting is
    // ignored.
    log_printf("first line\n");
    log_printf("PADL_LOGFILE=%s", (dir / "late.txt").c_str());
    log_printf("more\n");
    EXPECT_FALSE(file_exists(dir / "late.txt"));
}

struct MessageTest : ::testing::Test {
    void SetUp() override
    {
        settings_reset_defaults();
        message_ring_clear();
        game_clock = 100;
    }
};

TEST_F(MessageTest, LongMessageIsCutOnScreen)
{
    std::string text(200, 'm');
    show_message(text.c_str());
    ASSERT_EQ(message_ring.visible, 1);
    // After 200 characters are shown, the visible line holds the first 127.
    EXPECT_EQ(std::string(message_ring_visible_line(0)), text.substr(0, 127));
}

TEST_F(MessageTest, BurstStaysTwoSecondsThenGoesOneEveryFiveSeconds)
{
    for (int i = 0; i < 6; i++) show_messagef("message %d", i);
    // Six messages meet five visible lines, so message 0 scrolls off.
    EXPECT_EQ(message_ring.visible, 5);
    EXPECT_STREQ(message_ring_visible_line(0), "message 1");
    EXPECT_STREQ(message_ring_visible_line(4), "message 5");

    // The messages were shown at game_clock 100. All stay at 101.9, and the oldest goes once 102
    // is passed. The next waits five seconds more, so it survives 106.9 and is gone by 107.2.
    message_ring_expire(101.9);
    EXPECT_EQ(message_ring.visible, 5);
    message_ring_expire(102.1);
    EXPECT_EQ(message_ring.visible, 4);
    EXPECT_STREQ(message_ring_visible_line(0), "message 2");
    message_ring_expire(106.9);
    EXPECT_EQ(message_ring.visible, 4);
    message_ring_expire(107.2);
    EXPECT_EQ(message_ring.visible, 3);
}

TEST_F(MessageTest, RingWrapsAndKeepsOrder)
{
    for (int i = 0; i < 1002; i++) show_messagef("m%d", i);
    // 1002 writes leave write_index at 2, with m1000 in slot 0, so the index has wrapped. The
    // visible five are still the newest, m997 to m1001, oldest first.
    EXPECT_EQ(message_ring.write_index, 2);
    EXPECT_STREQ(message_ring.lines[0], "m1000");
    for (int k = 0; k < 5; k++) EXPECT_EQ(std::string(message_ring_visible_line(k)), "m" + std::to_string(997 + k));
    // Past the visible count, the lookup gives nullptr.
    EXPECT_EQ(message_ring_visible_line(5), nullptr);
}

TEST_F(LogTest, MessageWithColourGetsResetInLog)
{
    std::string path = dir / "colour.txt";
    log_printf("PADL_LOGFILE=%s", path.c_str());
    // In the log, a message carrying an escape sequence gets a reset sequence added before its
    // newline. A plain message is written unchanged.
    show_message("\x1b[31mred");
    show_message("plain\n");
    log_printf(nullptr);
    std::string text = read_file(path);
    EXPECT_NE(text.find("] \x1b[31mred\x1b[0m\n"), std::string::npos);
    EXPECT_NE(text.find("] plain\n"), std::string::npos);
}

}  // namespace
