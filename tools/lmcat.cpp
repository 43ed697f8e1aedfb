// lmcat: writes a data file to standard output as the game reads it (archives, gzip and scrambling
// undone), or lists the file index.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "content/datafile.h"

namespace {

const char USAGE[] =
    "Usage: lmcat NAME        write data file NAME (\"@\" optional) to standard output\n"
    "       lmcat --list      list every file index entry as \"NAME -> CONTAINER\"\n"
    "       lmcat --help      show this text\n"
    "Data folders: the user folder ($XDG_DATA_HOME or ~/.local/share, plus /Loamster/), then\n"
    "$LM_HOME; without LM_HOME the game folder of the build tree (../game beside this tool).\n";

// Prints entries until data_describe_entry returns false; the status is 1 only if flushing
// standard output fails.
int list_index()
{
    char line[4096];
    for (int i = 0; data_describe_entry(i, line, sizeof line); i++) printf("%s\n", line);
    data_shutdown();
    return fflush(stdout) == 0 ? 0 : 1;
}

int cat(const char* arg)
{
    // Adds the "@" when it is missing, so "x" and "@x" open the same data file.
    std::string name = arg[0] == '@' ? std::string(arg) : "@" + std::string(arg);
    DataFile* f = data_open(name.c_str(), "rb");
    if (!f) {
        fprintf(stderr, "lmcat: can't open '%s'\n", arg);
        data_shutdown();
        return 1;
    }
    char buf[65536];
    size_t got;
    bool ok = true;
    while (ok && (got = data_read(buf, sizeof buf, f)) > 0) ok = fwrite(buf, 1, got, stdout) == got;
    data_close(f);
    data_shutdown();
    if (!ok || fflush(stdout) != 0) {
        fprintf(stderr, "lmcat: can't write to standard output\n");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(USAGE, stdout);
        return 0;
    }
    // Status 2 for anything but one non-empty argument, or for an option other than --list; --help
    // and -h were already taken above.
    if (argc != 2 || argv[1][0] == 0 || (argv[1][0] == '-' && strcmp(argv[1], "--list") != 0)) {
        fprintf(stderr, "lmcat: expected one data name or --list\n%s", USAGE);
        return 2;
    }
    // Set before either command touches the data folders.
    data_use_build_game_folder();
    if (strcmp(argv[1], "--list") == 0) return list_index();
    return cat(argv[1]);
}
