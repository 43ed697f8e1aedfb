// MT19937: the one pseudo-random generator that robots and race set-up draw from.
// std::mt19937 is exactly that generator (same seeding, same 32-bit outputs).
#pragma once

#include <random>

using Mt19937 = std::mt19937;
