// Shared setup for the data-file tests: a fresh user folder and game folder under a temporary root,
// with XDG_DATA_HOME and LM_HOME pointing there, and helpers to make archives, gzip and scrambled files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "content/datafile.h"
#include "content/datafile_internal.h"
#include "content/scramble.h"
#include "support/data_read.h"

// Each test gets its own temporary root. The user folder is XDG_DATA_HOME plus "Loamster/" and the
// game folder is LM_HOME. Both end in '/' so they compare equal to data_folder results.
// data_shutdown runs at the start and end because the folder list and index are built once and
// only rebuilt after a shutdown.
class DataFolderTest : public ::testing::Test {
protected:
    std::string root, user, game;

    void SetUp() override
    {
        // HOME is saved as well because some tests change it.
        save("XDG_DATA_HOME");
        save("LM_HOME");
        save("HOME");
        // mkdtemp replaces the X characters in place, so the template must be a writable array.
        char tmpl[] = "/tmp/lmdata.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        user = root + "/xdg/Loamster/";
        game = root + "/game/";
        std::filesystem::create_directories(user);
        std::filesystem::create_directories(game);
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        setenv("LM_HOME", (root + "/game").c_str(), 1);
        // The shutdown comes after setenv, so the next data call builds its folders from these
        // values.
        data_shutdown();
    }

    void TearDown() override
    {
        // The shutdown runs before the files are removed and before the environment is restored.
        data_shutdown();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
        for (auto& [name, value] : saved_env) {
            // A variable that was absent at SetUp is unset again rather than set to an empty
            // value.
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    static void write(const std::string& path, const std::string& bytes)
    {
        // Missing parent folders are created first, so a test can write "a/b/c.txt" directly.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        // ASSERT inside a void helper ends only this helper, not the calling test.
        ASSERT_TRUE(out.good()) << path;
    }

    static std::string slurp(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        // A missing file yields an empty stream and so an empty string.
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Header lines "SIZE NAME", the "-" line, then the members' bytes.
    static std::string archive(const std::vector<std::pair<std::string, std::string>>& members)
    {
        // For example {{"a", "xyz"}} gives "3 a\n-\nxyz".
        std::string header, body;
        for (const auto& [name, bytes] : members) {
            header += std::to_string(bytes.size()) + " " + name + "\n";
            body += bytes;
        }
        return header + "-\n" + body;
    }

    static std::string gz(const std::string& text)
    {
        std::vector<unsigned char> out;
        // EXPECT is used rather than ASSERT because ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_EQ(gzip_buffer(text.data(), text.size(), &out), 1);
        return std::string(out.begin(), out.end());
    }

    static std::string scram(const std::string& text)
    {
        std::vector<unsigned char> out;
        EXPECT_EQ(scramble_buffer(text.data(), text.size(), &out), 1);
        return std::string(out.begin(), out.end());
    }

    static std::string raw_deflate(const std::string& text)
    {
        z_stream zs;
        memset(&zs, 0, sizeof zs);
        // Window bits of -15 give a raw deflate stream with no zlib or gzip framing, so tests can
        // put their own gzip header in front of it.
        deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        // The buffer is sized from deflateBound with spare room so that a single Z_FINISH call
        // completes; it is then cut to total_out.
        std::string out(deflateBound(&zs, uLong(text.size())) + 16, '\0');
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        zs.avail_in = uInt(text.size());
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = uInt(out.size());
        deflate(&zs, Z_FINISH);
        out.resize(zs.total_out);
        deflateEnd(&zs);
        return out;
    }

    // Pseudo-random bytes covering every byte value.
    static std::string noise(size_t size, uint32_t seed)
    {
        std::string s(size, '\0');
        for (size_t i = 0; i < size; i++) {
            // This is a linear congruential step, and the high byte is kept because the low bits
            // of such a generator repeat quickly. The same seed always gives the same bytes.
            seed = seed * 1664525u + 1013904223u;
            s[i] = char(seed >> 24);
        }
        return s;
    }

    // Everything data_open(name, "rb") yields, or nothing when it cannot be opened.
    static std::optional<std::string> read_data(const std::string& name) { return data_read_all(name); }

    static std::vector<std::string> file_list()
    {
        std::vector<std::string> names;
        // The list from data_file_list ends with a null pointer.
        for (const char* const* p = data_file_list(); *p; p++) names.push_back(*p);
        return names;
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_env;

    void save(const char* name)
    {
        const char* value = getenv(name);
        // nullopt records that the variable was absent, which TearDown uses to decide between
        // unsetenv and setenv.
        saved_env.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
};
