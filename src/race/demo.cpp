#include "race/demo.h"

#include "common/log.h"

int demo_open_playback(const char* name, char*, int)
{
    log_printf("Can't play '%s': demo playback is not built yet\n", name);
    return 0;
}

// The demo module fills these in.
void demo_close_playback() {}
int demo_rider_count() { return 0; }
bool demo_take_rider(int, RiderIdentity*) { return false; }
void demo_start_recording() {}
void demo_finish_recording() {}
void record_history(bool) {}
void read_demo_ahead() {}
