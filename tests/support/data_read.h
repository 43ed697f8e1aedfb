// Everything data_open(name, "rb") yields, or nothing when it cannot be opened.
#pragma once

#include <optional>
#include <string>

#include "content/datafile.h"

inline std::optional<std::string> data_read_all(const std::string& name)
{
    DataFile* f = data_open(name.c_str(), "rb");
    if (!f) return std::nullopt;
    std::string out;
    char buf[4096];
    size_t got;
    while ((got = data_read(buf, sizeof buf, f)) > 0) out.append(buf, got);
    data_close(f);
    return out;
}
