#include <cstdlib>

#include "content/datafile.h"

const char* data_user_folder()
{
    // Folder 0 is the user folder only when the environment names a data home.
    const char* xdg = getenv("XDG_DATA_HOME");
    const char* home = getenv("HOME");
    bool present = (xdg && *xdg) || (home && *home);
    return present ? data_folder(0) : nullptr;
}
