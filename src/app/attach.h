// Connects the upper layers to the hooks of the lower ones: the message lines and the title screen
// under the log, the fatal out-of-memory path, and (as they exist) the renderer, sound and network
// pieces that the track load, the race set-up and the world tick call. Start-up calls it first;
// tools and tests that want the game's behaviour call it too.
#pragma once

void app_attach();
