// The log lines written while the object lives (through log_echo, which it restores).
#pragma once

#include <cstdio>
#include <string>

#include "common/log.h"

struct LogCapture {
    FILE* file = tmpfile();
    FILE* saved = log_echo;
    LogCapture() { log_echo = file; }
    ~LogCapture()
    {
        log_echo = saved;
        if (file) fclose(file);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::string text() const
    {
        std::string s;
        if (!file) return s;
        fflush(file);
        rewind(file);
        char buf[512];
        while (fgets(buf, sizeof buf, file)) s += buf;
        return s;
    }
};
