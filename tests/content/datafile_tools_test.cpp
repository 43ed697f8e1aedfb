// lmpack and lmcat, run as programs against temporary data folders.
#include <sys/wait.h>

#include "data_fixture.h"

namespace {

// Result of one tool run. `status` is the exit code, or -1 when popen failed or the process did
// not exit normally; `out` is stdout and `err` is stderr.
struct ToolRun {
    int status;
    std::string out, err;
};

}  // namespace

class DataTools : public DataFolderTest {
protected:
    // Runs a shell command line and waits for it to end. Stdout comes back through the pipe;
    // stderr is redirected into a file under `root` and read back after pclose. Every call writes
    // the same file again, so `err` only holds this run's output.
    ToolRun run(const std::string& arguments)
    {
        std::string err_path = root + "/stderr.txt";
        // The redirect goes after all the arguments, so it applies to the whole command and not to
        // one argument.
        std::string command = arguments + " 2>'" + err_path + "'";
        ToolRun r{-1, "", ""};
        FILE* p = popen(command.c_str(), "r");
        if (!p) return r;
        char buf[65536];
        size_t got;
        while ((got = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, got);
        int status = pclose(p);
        // A tool killed by a signal gets -1, which matches no expected status in these tests.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.err = slurp(err_path);
        return r;
    }
    static std::string lmpack() { return std::string(LM_TOOLS_DIR) + "/lmpack"; }
    static std::string lmcat() { return std::string(LM_TOOLS_DIR) + "/lmcat"; }
    // Adds a leading space and single quotes, so a path with spaces reaches the tool as one
    // argument.
    static std::string q(const std::string& s) { return " '" + s + "'"; }
};

TEST_F(DataTools, PackedMembersOfEveryKindReadBackThroughLmcat)
{
    const std::string src = root + "/src/";
    std::string words;
    // 3000 similar lines, so the gzip step has repetitive text to compress.
    for (int i = 0; i < 3000; i++) words += "lap " + std::to_string(i) + " split 0:4" + std::to_string(i % 10) + "\n";
    // One member of each kind: plain, binary noise, gzipped, scrambled, gzipped then scrambled, a
    // mixed-case path and an empty file.
    const std::pair<std::string, std::string> files[] = {
        {"plain.txt", "just text\n"},
        {"bin/noise.bin", noise(100000, 21)},
        {"zip.txt", words},
        {"hidden.txt", "scrambled words\n"},
        {"deep/both.bin", noise(40000, 4) + words},
        {"Mixed/Case.TXT", "case"},
        {"empty.txt", ""},
    };
    for (const auto& [name, bytes] : files) write(src + name, bytes);

    // The tool steps put their output beside the input: gzip adds ".gz" and scramble adds
    // ".scram", as the names listed below show.
    ASSERT_EQ(run(lmpack() + " gzip" + q(src + "zip.txt")).status, 0);
    ASSERT_EQ(run(lmpack() + " scramble" + q(src + "hidden.txt")).status, 0);
    ASSERT_EQ(run(lmpack() + " gzip" + q(src + "deep/both.bin")).status, 0);
    // Scrambles the gzip output, so this member ends up as both.bin.gz.scram.
    ASSERT_EQ(run(lmpack() + " scramble" + q(src + "deep/both.bin.gz")).status, 0);
    // The plain forms are removed, so the archive only holds the transformed files.
    for (const char* name : {"zip.txt", "hidden.txt", "deep/both.bin", "deep/both.bin.gz"})
        std::filesystem::remove(src + name);
    // The scrambled file must not contain its plain text.
    EXPECT_EQ(slurp(src + "hidden.txt.scram").find("scrambled"), std::string::npos);

    // The archive goes into the game data folder, where lmcat looks it up later.
    ToolRun created = run(lmpack() + " create" + q(game + "pack.saf") + q(src));
    ASSERT_EQ(created.status, 0) << created.err;
    ToolRun listed = run(lmpack() + " list" + q(game + "pack.saf"));
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::string expected_list;
    // The expected listing has one line per member with its size on disk and its relative path, in
    // byte order, so "Mixed/..." comes before the lowercase names. The sizes are those of the
    // stored, transformed files.
    for (const char* name : {"Mixed/Case.TXT", "bin/noise.bin", "deep/both.bin.gz.scram", "empty.txt",
                             "hidden.txt.scram", "plain.txt", "zip.txt.gz"})
        expected_list += std::to_string(std::filesystem::file_size(src + name)) + " " + name + "\n";
    EXPECT_EQ(listed.out, expected_list);

    std::filesystem::rename(src, root + "/src-copy");   // only the archive holds the data now
    for (const auto& [name, bytes] : files) {
        // Each member is asked for by its plain name and as a data name with "@". lmcat must
        // return the original bytes, so it has to undo the gzip and scramble steps found under
        // that name.
        for (const std::string& form : {name, "@" + name}) {
            ToolRun cat = run(lmcat() + q(form));
            EXPECT_EQ(cat.status, 0) << form << ": " << cat.err;
            EXPECT_TRUE(cat.out == bytes) << form << " differs (" << cat.out.size() << " of " << bytes.size() << " bytes)";
        }
    }
    // A lookup in other letter case must still find Mixed/Case.TXT.
    EXPECT_EQ(run(lmcat() + " mixed/case.txt").out, "case");

    // --list prints "name -> archive" lines; the archive itself also shows up as a name.
    ToolRun index = run(lmcat() + " --list");
    EXPECT_EQ(index.status, 0);
    EXPECT_NE(index.out.find("plain.txt -> " + game + "pack.saf\n"), std::string::npos) << index.out;
    EXPECT_NE(index.out.find("pack.saf -> " + game + "pack.saf\n"), std::string::npos);

    // The same input gives the same archive, and extracting gives back the packed tree.
    ASSERT_EQ(run(lmpack() + " create" + q(root + "/again.saf") + q(root + "/src-copy")).status, 0);
    // The output is byte for byte equal, so packing the same tree twice must give the same
    // archive.
    EXPECT_TRUE(slurp(root + "/again.saf") == slurp(game + "pack.saf"));
    ToolRun extracted = run(lmpack() + " extract" + q(game + "pack.saf") + q(root + "/out"));
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    // Extract writes the stored forms (still gzipped or scrambled), so they are compared with the
    // copied source files and not with the original contents.
    for (const char* name : {"plain.txt", "bin/noise.bin", "deep/both.bin.gz.scram", "zip.txt.gz", "empty.txt"})
        EXPECT_TRUE(slurp(root + "/out/" + name) == slurp(root + "/src-copy/" + name)) << name;
}

TEST_F(DataTools, BadUsageAndBrokenInput)
{
    // Has an entry line but no "-" line after it, unlike short.saf.
    write(root + "/nodash.saf", "3 a\nabc");
    // The member path climbs out of the target folder; extracting into root/x would put it at
    // root/escaped.txt, which is checked below.
    write(root + "/evil.saf", archive({{"../escaped.txt", "x"}}));
    // The entry claims 10 bytes, but only 3 follow.
    write(root + "/short.saf", "10 a.txt\n-\nabc");
    write(root + "/plain.txt", "text");
    struct Case {
        std::string args;
        int status;
        const char* message;
    };
    // Usage errors expect status 2 and runtime failures status 1; each message is looked for as a
    // substring of stderr.
    const Case cases[] = {
        {lmpack(), 2, "Usage"},
        {lmpack() + " frobnicate", 2, "unknown command"},
        {lmpack() + " create only-one", 2, "Usage"},
        {lmpack() + " list" + q(root + "/missing.saf"), 1, "can't open"},
        {lmpack() + " list" + q(root + "/nodash.saf"), 1, "not a valid archive"},
        {lmpack() + " extract" + q(root + "/evil.saf") + q(root + "/x"), 1, "refusing"},
        {lmpack() + " extract" + q(root + "/short.saf") + q(root + "/y"), 1, "truncated"},
        {lmpack() + " create" + q(root + "/o.saf") + q(root + "/no-such-folder"), 1, "can't read folder"},
        {lmpack() + " gzip" + q(root + "/missing"), 1, "can't read"},
        {lmpack() + " scramble" + q(root + "/missing"), 1, "can't read"},
        {lmcat(), 2, "Usage"},
        {lmcat() + " --bogus", 2, "Usage"},
        {lmcat() + " no/such/file", 1, "lmcat: can't open 'no/such/file'"},
    };
    for (const Case& c : cases) {
        ToolRun r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << " said: " << r.err;
    }
    // The refused commands must leave nothing behind: no escaped member and no archive for a
    // folder that does not exist.
    EXPECT_FALSE(std::filesystem::exists(root + "/escaped.txt"));
    EXPECT_FALSE(std::filesystem::exists(root + "/o.saf"));
    // --help is not an error: status 0, and the usage text goes to stdout.
    for (const std::string& tool : {lmpack(), lmcat()}) {
        ToolRun help = run(tool + " --help");
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("Usage"), std::string::npos);
    }
}
