/*
 * Creates and removes scratch folders, reads and writes whole files, and runs shell commands whose
 * output is captured through files in a TempDir.
 */
#include "support/temp_dir.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

TempDir::TempDir()
{
    char tmpl[] = "/tmp/lmtest-XXXXXX";
    // mkdtemp replaces the XXXXXX in place with a unique suffix and creates the folder.
    path = mkdtemp(tmpl);
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps removal failures from throwing out of the destructor.
    std::filesystem::remove_all(path, ec);
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

bool file_exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

CommandResult run_command(const std::string& command, const std::string& env)
{
    TempDir io;
    // Both streams go to files in a folder of their own, which is removed when io goes.
    std::string full = env + " " + command + " >" + io.path + "/out 2>" + io.path + "/err";
    int raw = system(full.c_str());
    CommandResult r;
    // WEXITSTATUS applies only after a normal exit; a signal or a failed system call gives -1.
    r.status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
    r.out = read_file(io.path + "/out");
    r.err = read_file(io.path + "/err");
    return r;
}
