// Loading-screen stage messages: the stage, the stage with advancing dots, the stage done.
#include <cstdio>

#include "common/log.h"
#include "content/track.h"

namespace {
char stage_text[80];
}

void load_progress_begin(const char* stage)
{
    snprintf(stage_text, sizeof stage_text, "%s", stage);
    show_status_log_reset(stage_text);
}

void load_progress_tick() { show_progress(stage_text); }

void load_progress_done() { show_done(stage_text); }
