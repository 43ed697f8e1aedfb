// Input events of keyboard, mouse and controllers. Not built yet: there are no events to read.
#pragma once

// Reads and drops every pending input event.
void padl_input_discard_events();
