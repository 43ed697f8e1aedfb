// Temporary folders and small file helpers for tests.
#pragma once

#include <string>

// A fresh folder under /tmp, removed with its contents when the object goes.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

std::string read_file(const std::string& path);
// Writes the bytes, creating the folders along the path.
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

struct CommandResult {
    int status;           // exit status, or -1 when the command did not exit normally
    std::string out, err;
};
// Runs a shell command with extra environment assignments ("A=b C=d" prefix), capturing both streams.
CommandResult run_command(const std::string& command, const std::string& env = "");
