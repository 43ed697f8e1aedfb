/*
 * Checks how the run log picks, writes and closes its file: a "PADL_LOGFILE=" line sent through
 * log_printf names the file unless the PADL_LOGFILE environment variable already does, each
 * written line gets a bracketed time stamp, and a null format closes the log. log_echo receives
 * unstamped copies whether or not a file is open. Every test clears both variables and calls
 * log_reset_for_tests on entry and exit, so one test's choice of file never reaches another.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "common/log.h"
#include "support/temp_dir.h"

namespace {

// Each test starts with an undecided log and no log variables.
struct LogTest : ::testing::Test {
    TempDir dir;
    void SetUp() override
    {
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
    // The expected text below has no line for this message, so a line starting with this control
    // byte must not reach the file.
    log_printf("\x13hidden line\n");
    // A null format closes the log, so the line after it must be absent from the file.
    log_printf(nullptr);
    log_printf("after close\n");

    std::string text = read_file(path);
    // The log writes its own "opened" line and a fixed second line before the first caller line.
    std::regex expected("\\[\\d+:\\d\\d:\\d\\d\\.\\d\\d\\] Logfile \"" + path + "\" opened\n"
                        "\\[\\d+:\\d\\d:\\d\\d\\.\\d\\d\\] PADL 0\\.31\n"
                        "\\[\\d+:\\d\\d:\\d\\d\\.\\d\\d\\] Loamster version x\n");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(LogTest, EnvironmentWinsAndSelectsMode)
{
    // keeps_old is true only for the ">>" prefix or the "a" flag; an empty or ">" prefix without
    // flags truncates the file.
    struct Case {
        const char* prefix;     // before the file name in PADL_LOGFILE
        const char* flags;      // PADL_LOGFILE_FLAGS or null
        bool keeps_old;
    } cases[] = {{"", nullptr, false}, {">", nullptr, false}, {">>", nullptr, true}, {"", "a", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.prefix) + "/" + (c.flags ? c.flags : "-"));
        log_reset_for_tests();
        std::string path = dir / "env.txt";
        // The file is written with "OLD" first so that truncation and appending give different
        // results.
        write_file(path, "OLD\n");
        setenv("PADL_LOGFILE", (c.prefix + path).c_str(), 1);
        if (c.flags) setenv("PADL_LOGFILE_FLAGS", c.flags, 1); else unsetenv("PADL_LOGFILE_FLAGS");
        // The environment already names a file, so this line must neither redirect output nor
        // create ignored.txt.
        log_printf("PADL_LOGFILE=%s", (dir / "ignored.txt").c_str());
        log_printf("line\n");
        log_printf(nullptr);
        std::string text = read_file(path);
        // rfind with position 0 checks only whether the text starts with "OLD\n".
        EXPECT_EQ(text.rfind("OLD\n", 0) == 0, c.keeps_old) << text;
        EXPECT_NE(text.find("] line\n"), std::string::npos);
        EXPECT_FALSE(file_exists(dir / "ignored.txt"));
    }
}

TEST_F(LogTest, WithoutFileNameNothingIsWrittenForTheWholeRun)
{
    // A first line that names no file settles the run as unlogged, so the later file line is
    // ignored.
    log_printf("first line\n");
    log_printf("PADL_LOGFILE=%s", (dir / "late.txt").c_str());
    log_printf("more\n");
    EXPECT_FALSE(file_exists(dir / "late.txt"));
}

TEST_F(LogTest, MessageWithColourGetsResetInLog)
{
    std::string path = dir / "colour.txt";
    log_printf("PADL_LOGFILE=%s", path.c_str());
    // A message that ends in colour without a line feed is stored with a reset sequence and a line
    // feed added.
    show_message("\x1b[31mred");
    show_message("plain\n");
    log_printf(nullptr);
    std::string text = read_file(path);
    EXPECT_NE(text.find("] \x1b[31mred\x1b[0m\n"), std::string::npos);
    EXPECT_NE(text.find("] plain\n"), std::string::npos);
}

TEST_F(LogTest, EchoGetsEveryLineWithoutStampEvenWithoutLogFile)
{
    TempDir d;
    std::string path = d / "echo.txt";
    FILE* echo = fopen(path.c_str(), "w");
    ASSERT_NE(echo, nullptr);
    log_echo = echo;
    log_printf("Warning: missing shape file '%s'\n", "x.shp");
    // Debug level 0 stops the level-1 line from reaching the echo as well, so the echo holds
    // exactly one line.
    log_debug_level = 0;
    log_debug(1, "debug only\n");
    log_echo = nullptr;
    fclose(echo);
    EXPECT_EQ(read_file(path), "Warning: missing shape file 'x.shp'\n");
}

}  // namespace
