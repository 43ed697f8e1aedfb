#include "platform/input.h"

void padl_input_discard_events() {}
