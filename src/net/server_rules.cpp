/*
 * Holds the race server's no-arcade rule, false until set elsewhere.
 */
#include "net/server_rules.h"

bool server_no_arcade = false;
