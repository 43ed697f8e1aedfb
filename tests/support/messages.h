// Captures the game messages shown while a test runs.
#pragma once

#include <string>
#include <vector>

#include "app/messages.h"
#include "common/log.h"

// Messages shown since the object was made, each without its line feed.
struct MessageCapture {
    int from = message_ring.write_index;
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (int slot = from; slot != message_ring.write_index; slot = (slot + 1) % MESSAGE_RING_LINES) {
            std::string s = message_ring.lines[slot];
            if (!s.empty() && s.back() == '\n') s.pop_back();
            out.push_back(s);
        }
        return out;
    }
    bool saw(const std::string& line) const
    {
        for (const std::string& s : lines())
            if (s == line) return true;
        return false;
    }
};
