#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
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

void data_make_folders(const char* path)
{
    size_t n = strlen(path);
    if (n >= 1024) return;
    std::string prefix(path, n);
    for (size_t i = 1; i < n; i++) {
        if (prefix[i] != '/') continue;
        prefix[i] = 0;
        mkdir(prefix.c_str(), 0777);
        prefix[i] = '/';
    }
}
