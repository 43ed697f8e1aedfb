/*
 * Reads PADL_OPTIONS once, at the first query, into a cached string, then answers each boolean or
 * integer query by finding the first "[name:" in that text and parsing what follows it. A value
 * that cannot be parsed is logged and the default is returned.
 */
#include "platform/options.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>

#include "common/log.h"

namespace {

bool options_read = false;
std::string options_text;

// The value text of the first "[name:" in PADL_OPTIONS, or null.
const char* find_setting(const char* name)
{
    if (!options_read) {
        const char* env = getenv("PADL_OPTIONS");
        options_text = env ? env : "";
        options_read = true;
    }
    char key[72];
    // The name is cut to 60 characters so the bracketed key always fits the 72-byte buffer.
    snprintf(key, sizeof key, "[%.60s:", name);
    const char* at = strstr(options_text.c_str(), key);
    return at ? at + strlen(key) : nullptr;
}

}  // namespace

int padl_option_bool(const char* name, int default_value)
{
    const char* v = find_setting(name);
    if (!v) return default_value;
    // The value must end at the closing bracket: "[x:on]" is 1, but "[x:onward]" is logged and
    // gives the default.
    if (strncmp(v, "yes]", 4) == 0 || strncmp(v, "on]", 3) == 0) return 1;
    if (strncmp(v, "no]", 3) == 0 || strncmp(v, "off]", 4) == 0) return 0;
    log_printf("unrecognized setting for %s\n", name);
    return default_value;
}

int32_t padl_option_int(const char* name, int32_t default_value)
{
    const char* v = find_setting(name);
    if (!v) return default_value;
    while (isspace(static_cast<unsigned char>(*v))) v++;
    bool negative = *v == '-';
    if (*v == '-' || *v == '+') v++;
    if (!isdigit(static_cast<unsigned char>(*v))) {
        log_printf("unrecognized setting for %s\n", name);
        return default_value;
    }
    int64_t value = 0;
    // The digits saturate at 2^31, so a long number cannot overflow: "-99999999999" gives
    // -2147483648 and "99999999999" clamps to 2147483647.
    for (; isdigit(static_cast<unsigned char>(*v)); v++) value = std::min<int64_t>(value * 10 + (*v - '0'), INT32_MAX + 1LL);
    value = negative ? -value : value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

void padl_options_reset_for_tests()
{
    options_read = false;
    options_text.clear();
}
