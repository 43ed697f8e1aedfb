// Blocks that system libraries keep for the life of the process and never free: SDL's video start-up
// leaves one in D-Bus, and the GL driver (Mesa's dispatch, its DRI driver and the libraries that
// driver loads) keeps its own. The sanitizer build's leak check is told to pass over them; none of
// these names matches our code.
#pragma once

inline constexpr const char* SYSTEM_LEAK_SUPPRESSIONS = "leak:libdbus-1.so\n"
                                                        "leak:libGLX_mesa.so\n"
                                                        "leak:libglapi.so\n"
                                                        "leak:_dri.so\n"
                                                        "leak:libgallium\n"
                                                        "leak:libLLVM\n"
                                                        "leak:libdrm\n"
                                                        "leak:libelf.so\n"
                                                        "leak:libsensors.so\n"
                                                        "leak:libpciaccess.so\n";
