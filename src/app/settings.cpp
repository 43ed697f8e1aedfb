#include "app/settings.h"

Settings settings;

void settings_reset_defaults()
{
    settings = Settings{};
    settings.slots[17] = SLOT_ROBOT;
    settings.slots[18] = SLOT_ROBOT;
    settings.slots[19] = SLOT_HUMAN;
    settings.slots[20] = SLOT_ROBOT;
    settings.slots[21] = SLOT_ROBOT;
    settings.slots[22] = SLOT_ROBOT;
}
