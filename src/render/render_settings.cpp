/*
 * Defines the one program-wide set of render parameters, starting from the defaults its members
 * give.
 */
#include "render/render_settings.h"

RenderSettings render_settings;
