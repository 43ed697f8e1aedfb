// Data folders, the file index, archives, resolution order, seeking, writing and renaming.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "data_fixture.h"

namespace {

bool contains(const std::vector<std::string>& list, const std::string& name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

std::string executable_folder()
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string s(buf, n > 0 ? size_t(n) : 0);
    return s.substr(0, s.rfind('/') + 1);
}

}  // namespace

using DataFolders = DataFolderTest;
using DataIndex = DataFolderTest;
using DataArchive = DataFolderTest;
using DataOpen = DataFolderTest;
using DataWrite = DataFolderTest;

TEST_F(DataFolders, FromEnvironmentNormalisedAndRebuiltAfterShutdown)
{
    setenv("XDG_DATA_HOME", (root + "//xdg\\").c_str(), 1);
    setenv("LM_HOME", (root + "///game").c_str(), 1);
    ASSERT_EQ(data_folder_count(), 2);
    EXPECT_STREQ(data_folder(0), user.c_str());
    EXPECT_STREQ(data_folder(1), game.c_str());
    EXPECT_EQ(data_folder(2), nullptr);
    EXPECT_EQ(data_folder(-1), nullptr);

    // Built once: a change of the environment counts only after data_shutdown.
    unsetenv("LM_HOME");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", root.c_str(), 1);
    EXPECT_STREQ(data_folder(1), game.c_str());
    data_shutdown();
    EXPECT_EQ(std::string(data_folder(0)), root + "/.local/share/Loamster/");
    EXPECT_EQ(std::string(data_folder(1)), executable_folder());
}

TEST_F(DataOpen, PriorityRules)
{
    write(user + "u.txt", "user loose");
    write(game + "g.txt", "game loose");
    write(user + "c.txt.gz", gz("user gzip"));
    // b.saf sits in the user folder, a.saf in the game folder: the archive name decides, not the folder.
    write(game + "a.saf", archive({{"u.txt", "archive"},
                                   {"g.txt", "archive"},
                                   {"x.txt", "from a"},
                                   {"p.txt", "plain"},
                                   {"p.txt.gz", gz("compressed")},
                                   {"c.txt", "archive plain"},
                                   {"s.txt.scram", scram("scrambled in a")},
                                   {"z.txt.gz.scram", scram(gz("both layers"))}}));
    write(user + "b.saf", archive({{"x.txt", "from b"}, {"s.txt", "plain in b"}, {"only-b.txt", "b alone"}}));

    const std::pair<const char*, const char*> cases[] = {
        {"@u.txt", "user loose"},               // user folder beats an archive member
        {"@g.txt", "game loose"},               // the second folder beats every archive member too
        {"@x.txt", "from a"},                   // among archives the first by name wins
        {"@p.txt", "plain"},                    // plain beats .gz within one archive
        {"@c.txt", "user gzip"},                // loose .gz in the user folder beats plain in an archive
        {"@s.txt", "scrambled in a"},           // a later suffix wins when its priority is lower
        {"@z.txt", "both layers"},              // .gz.scram: gzip through the scrambled layer
        {"@ONLY-B.TXT", "b alone"},             // members are found whatever the letter case
        {"@X.Txt", "from a"},
    };
    for (const auto& [name, expected] : cases) {
        auto got = read_data(name);
        ASSERT_TRUE(got) << name;
        EXPECT_EQ(*got, expected) << name;
    }
    EXPECT_FALSE(read_data("@missing.txt"));
}

TEST_F(DataOpen, LooseFileWithOtherLetterCaseFoundThroughIndex)
{
    write(game + "Tracks/Mud.TXT", "mud");
    EXPECT_EQ(read_data("@tracks/mud.txt").value_or("<none>"), "mud");
}

TEST_F(DataIndex, FileListAndDescriptions)
{
    write(game + "Readme.txt", "1");
    write(user + "README.TXT", "2");
    write(game + "pack.saf", archive({{"readme.txt", "3"}, {"maps//deep///m.txt", "4"}, {"b.txt", "5"}}));

    // One name per case-insensitive run, spelt as the best-priority entry spells it.
    EXPECT_EQ(file_list(), (std::vector<std::string>{"b.txt", "maps/deep/m.txt", "pack.saf", "README.TXT"}));
    EXPECT_EQ(read_data("@maps/deep/m.txt").value_or("<none>"), "4");

    std::vector<std::string> lines;
    char buf[1024];
    for (int i = 0; data_describe_entry(i, buf, sizeof buf); i++) lines.push_back(buf);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "b.txt -> " + game + "pack.saf");
    EXPECT_EQ(lines[3], "README.TXT -> " + user + "README.TXT");
    EXPECT_EQ(lines[4], "Readme.txt -> " + game + "Readme.txt");
    EXPECT_EQ(lines[5], "readme.txt -> " + game + "pack.saf");
    EXPECT_EQ(data_describe_entry(6, buf, sizeof buf), 0);
    EXPECT_EQ(data_describe_entry(-1, buf, sizeof buf), 0);
    char tiny[8];
    ASSERT_EQ(data_describe_entry(0, tiny, sizeof tiny), 1);
    EXPECT_STREQ(tiny, "b.txt -");
}

TEST_F(DataIndex, BuiltOnceNewFilesFoundOnlyDirectly)
{
    write(game + "old.txt", "old");
    ASSERT_TRUE(read_data("@old.txt"));
    write(game + "new.txt", "new");
    write(game + "late.saf", archive({{"late.txt", "late"}}));
    EXPECT_EQ(read_data("@new.txt").value_or(""), "new");
    EXPECT_FALSE(read_data("@late.txt"));
    EXPECT_FALSE(contains(file_list(), "new.txt"));
    data_shutdown();
    EXPECT_TRUE(contains(file_list(), "new.txt"));
    EXPECT_EQ(read_data("@late.txt").value_or(""), "late");
}

TEST_F(DataIndex, SymbolicLinkLoopDoesNotHang)
{
    write(game + "sub/f.txt", "f");
    ASSERT_EQ(symlink("..", (game + "sub/up").c_str()), 0);
    EXPECT_TRUE(contains(file_list(), "sub/f.txt"));
}

// Broken headers: the archive keeps no members but stays a file of the index, and the archive after
// it in name order is still read.
TEST_F(DataArchive, InvalidHeaderDropsOnlyItsOwnMembers)
{
    const std::string long_name(1030, 'n');
    const std::pair<const char*, std::string> broken[] = {
        {"no end line", "3 bad.txt\nabc"},
        {"end line with carriage return", "3 bad.txt\n-\r\nabc"},
        {"line without a number", "3 bad.txt\nxx other\n-\nabc"},
        {"last line without line feed", "3 bad.txt\n-"},
        {"empty file", ""},
        {"over-long line", "3 bad.txt\n1 " + long_name + "\n-\nabcd"},
        {"zero byte in a line", std::string("3 bad.txt\n1 a\0b\n-\nabcd", 22)},
        {"size overflow", "9223372036854775807 bad.txt\n9 next\n-\nabc"},
    };
    for (const auto& [what, bytes] : broken) {
        SCOPED_TRACE(what);
        std::filesystem::remove_all(game);
        write(game + "a-broken.saf", bytes);
        write(game + "b-good.saf", archive({{"good.txt", "good"}}));
        data_shutdown();
        EXPECT_FALSE(read_data("@bad.txt"));
        EXPECT_EQ(read_data("@good.txt").value_or("<none>"), "good");
        EXPECT_EQ(read_data("@a-broken.saf").value_or("<none>"), bytes);
        EXPECT_TRUE(contains(file_list(), "a-broken.saf"));
    }
}

TEST_F(DataArchive, HeaderLineLengthLimit)
{
    // The 1024-byte line buffer holds 1022 characters and the line feed.
    for (size_t length : {1021u, 1022u, 1023u, 1024u}) {
        std::string name = "m" + std::string(length - 3, 'x');   // "1 " + name = length characters
        std::string bytes = archive({{name, "z"}});
        DataFile* f = data_open_memory(bytes.data(), bytes.size(), false, false);
        ASSERT_NE(f, nullptr);
        std::vector<DataArchiveMember> members;
        EXPECT_EQ(data_archive_parse(f, &members), length <= 1022 ? 1 : 0) << length;
        data_close(f);
    }
}

TEST_F(DataArchive, OffsetsAndLimitsOfMembers)
{
    std::string bytes = " +3 first\n2\tsecond\n0 empty\n-\nabcXY";
    DataFile* f = data_open_memory(bytes.data(), bytes.size(), false, false);
    std::vector<DataArchiveMember> m;
    ASSERT_EQ(data_archive_parse(f, &m), 1);
    data_close(f);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].name, "first");
    EXPECT_EQ(m[0].offset, 29);   // the whole header, "-" line included
    EXPECT_EQ(m[0].size, 3);
    EXPECT_EQ(m[1].name, "second");
    EXPECT_EQ(m[1].offset, 32);
    EXPECT_EQ(m[2].offset, 34);

    write(game + "x.saf", bytes);
    EXPECT_EQ(read_data("@first").value_or(""), "abc");
    EXPECT_EQ(read_data("@second").value_or(""), "XY");
    EXPECT_EQ(read_data("@empty").value_or("<none>"), "");

    // Reading stops at the member's end whichever operation is used.
    f = data_open("@first", "rb");
    ASSERT_NE(f, nullptr);
    char line[16];
    ASSERT_NE(data_gets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "abc");
    EXPECT_EQ(data_gets(line, sizeof line, f), nullptr);
    EXPECT_EQ(data_getc(f), -1);
    EXPECT_EQ(data_read(line, sizeof line, f), 0u);
    data_close(f);
}

TEST_F(DataOpen, SeekRules)
{
    write(game + "plain.txt", "0123456789");
    write(game + "m.saf", archive({{"member.txt", "abcdef"}, {"c.txt.gz", gz("zip")}, {"s.txt.scram", scram("scr")}}));

    DataFile* f = data_open("@plain.txt", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(data_peekc(f), '0');
    EXPECT_EQ(data_seek(f, 7), 1);   // drops the peeked character
    EXPECT_EQ(data_getc(f), '7');
    EXPECT_EQ(data_seek(f, -1), 0);
    data_close(f);

    f = data_open("@member.txt", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(data_seek(f, 5), 1);
    EXPECT_EQ(data_getc(f), 'f');
    EXPECT_EQ(data_getc(f), -1);
    EXPECT_EQ(data_seek(f, 6), 0);   // at the member size
    EXPECT_EQ(data_seek(f, 100), 0);
    EXPECT_EQ(data_seek(f, 0), 1);
    EXPECT_EQ(data_getc(f), 'a');
    data_close(f);

    for (const char* name : {"@c.txt", "@s.txt"}) {
        f = data_open(name, "rb");
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(data_seek(f, 0), 0) << name;
        EXPECT_EQ(data_is_scrambled(f), name[1] == 's' ? 1 : 0);
        data_close(f);
    }
}

TEST_F(DataOpen, OrdinaryPathsAndLayerSuffixFallbacks)
{
    write(root + "/elsewhere/t.txt", "ordinary");
    write(root + "/elsewhere/z.txt.gz", gz("zipped"));
    write(root + "/elsewhere/s.txt.scram", scram("hidden"));
    write(root + "/elsewhere/b.txt.gz.scram", scram(gz("twice")));
    EXPECT_EQ(read_data(root + "/elsewhere/t.txt").value_or(""), "ordinary");
    EXPECT_EQ(read_data(root + "/elsewhere/z.txt").value_or(""), "zipped");
    EXPECT_EQ(read_data(root + "/elsewhere/s.txt").value_or(""), "hidden");
    EXPECT_EQ(read_data(root + "/elsewhere/b.txt").value_or(""), "twice");
    // A folder is not a file.
    EXPECT_FALSE(read_data(root + "/elsewhere"));
    std::filesystem::create_directories(game + "dir");
    EXPECT_FALSE(read_data("@dir"));
}

TEST_F(DataOpen, PathLengthLimit)
{
    // folder + name may be 511 characters; a longer user path moves the write to the game folder,
    // whose path is shorter.
    auto name_for = [&](size_t total) {
        std::string name;
        while (user.size() + name.size() + 100 < total) name += std::string(99, 'd') + "/";
        return name + std::string(total - user.size() - name.size(), 'f');
    };
    std::string fits = name_for(511), too_long = name_for(512);
    DataFile* f = data_open(("@" + fits).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    data_close(f);
    EXPECT_TRUE(std::filesystem::exists(user + fits));
    f = data_open(("@" + too_long).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    data_close(f);
    EXPECT_FALSE(std::filesystem::exists(user + too_long));
    EXPECT_TRUE(std::filesystem::exists(game + too_long));
}

TEST_F(DataWrite, CreatesFoldersAndWritesToUserFolder)
{
    DataFile* f = data_open("@one/two/out.txt", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(data_putc('A', f), 'A');
    EXPECT_GE(data_puts("BC", f), 0);
    EXPECT_EQ(data_write("DE", 2, f), 2u);
    EXPECT_EQ(data_printf(f, "%d|%s\n", 42, "x"), 5);
    EXPECT_EQ(data_flush(f), 0);
    data_close(f);
    EXPECT_EQ(slurp(user + "one/two/out.txt"), "ABCDE42|x\n");
    EXPECT_EQ(read_data("@one/two/out.txt").value_or(""), "ABCDE42|x\n");
    EXPECT_FALSE(std::filesystem::exists(game + "one"));
}

TEST_F(DataWrite, RenameReplacesTarget)
{
    write(user + "new.cfg", "new");
    write(user + "old.cfg", "old");
    EXPECT_EQ(data_rename("@new.cfg", "@old.cfg"), 1);
    EXPECT_EQ(slurp(user + "old.cfg"), "new");
    EXPECT_FALSE(std::filesystem::exists(user + "new.cfg"));
    // A failed move leaves the target alone.
    EXPECT_EQ(data_rename("@gone.cfg", "@old.cfg"), 0);
    EXPECT_EQ(slurp(user + "old.cfg"), "new");
    EXPECT_EQ(data_rename(("@" + std::string(600, 'n')).c_str(), "@old.cfg"), 0);
    // Names without '@' are plain paths.
    EXPECT_EQ(data_rename((user + "old.cfg").c_str(), (root + "/moved.cfg").c_str()), 1);
    EXPECT_EQ(slurp(root + "/moved.cfg"), "new");
}

TEST_F(DataWrite, ReplacementIsWrittenBesideItsTargetOnly)
{
    // A replacement is committed in the user folder ...
    DataFile* f = data_open_replace("@sub/standings");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(data_write("new", 3, f), 3u);
    EXPECT_EQ(data_commit(f, "@sub/standings"), 1);
    EXPECT_EQ(slurp(user + "sub/standings"), "new");
    EXPECT_FALSE(std::filesystem::exists(user + "sub/standings.tmp"));
    // ... and when the user folder cannot take it, no game data folder gets its temporary file.
    write(user + "blocked", "a file where a folder would be");
    std::filesystem::create_directories(game + "blocked");
    EXPECT_EQ(data_open_replace("@blocked/standings"), nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(game + "blocked"));
}
