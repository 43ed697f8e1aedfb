#include "race/demo.h"

#include "app/log.h"

int demo_open_playback(const char* name, char*, int)
{
    log_printf("Can't play '%s': demo playback is not built yet\n", name);
    return 0;
}
