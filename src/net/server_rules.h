// Rules the race server sets for its riders.
#pragma once

// The server forbids arcade mode ("no_arcade").
extern bool server_no_arcade;
