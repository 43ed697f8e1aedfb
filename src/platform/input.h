// Input events of keyboard, mouse and controllers.
#pragma once

// Reads and drops every pending input event.
void padl_input_discard_events();
