// Where the data folders come from for the program and for the tools of the build tree.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "content/datafile.h"
const char* data_user_folder()
{
    // Folder 0 is the user folder only when the environment names a data home.
    const char* xdg = getenv("XDG_DATA_HOME");
    const char* home = getenv("HOME");
    bool present = (xdg && *xdg) || (home && *home);
    return present ? data_folder(0) : nullptr;
}

void data_use_build_game_folder()
{
    if (getenv("LM_HOME")) return;
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0 || size_t(n) >= sizeof exe - 1) return;
    std::string folder(exe, size_t(n));
    size_t slash = folder.rfind('/');
    if (slash == std::string::npos) return;
    std::string tools = folder.substr(0, slash), game = tools + "/../game";
    struct stat st;
    if (stat((game + "/loamster.data").c_str(), &st) != 0) game = data_installed_folder(tools);
    if (stat((game + "/loamster.data").c_str(), &st) == 0) setenv("LM_HOME", game.c_str(), 1);
}
