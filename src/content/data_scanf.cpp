// The scanf-style reader over decoded data. Conversions: %% d i o x X f s c [ n, with '*', a field
// width and the size flags h (hh), l, ll, L and q. Numbers are parsed here, not by the C library.
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>

#include "content/datafile.h"

namespace {

// Size flags map onto the C integer widths; store_integer picks the pointer type from this value,
// so each conversion's flag must match the argument it is given.
enum class Size { Normal, Char, Short, Long, LongLong };

// Per-call reading state: the file being read and a running count that %n reports.
struct Scanner {
    DataFile* f;
    long consumed = 0;   // characters taken by this call, for %n
};

// Looks at the next character without consuming it, so a conversion can stop before a character it
// rejects and leave that character for the next directive.
int peek(Scanner& s)
{
    return data_peekc(s.f);
}

// The count grows only when data_getc returned a character, so reaching the end of input never
// inflates the %n value.
void take(Scanner& s)
{
    if (data_getc(s.f) >= 0) s.consumed++;
}

// Skips input white space; false when the input has ended.
bool skip_space(Scanner& s)
{
    int c = peek(s);
    while (c >= 0 && isspace(c)) {
        take(s);
        c = peek(s);
    }
    return c >= 0;
}

// Letters map to 10..35 in either case, and any other character to 99, so the test "digit_value(c)
// < base" rejects it for every base up to 36; for example 'f' gives 15 and passes in base 16,
// while 'g' gives 16 and fails.
int digit_value(int c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// Optional sign; base 0 takes the base from a 0x or 0 prefix; base 16 accepts a 0x prefix.
bool read_integer(Scanner& s, int base, int width, int64_t* out)
{
    // A width of 0 means no limit; the sign and any prefix count against the width, so "%2d" on
    // "-123" reads "-1" and gives -1.
    int left = width > 0 ? width : INT_MAX;
    bool negative = false, digits = false;
    uint64_t value = 0;
    int c = peek(s);
    if ((c == '+' || c == '-') && left > 0) {
        negative = c == '-';
        take(s);
        left--;
        c = peek(s);
    }
    // The leading '0' counts as a digit, so "0" alone, or "0x" with no hex digit after it, still
    // succeeds with the value 0.
    if ((base == 0 || base == 16) && c == '0' && left > 0) {
        take(s);
        left--;
        digits = true;
        c = peek(s);
        if ((c == 'x' || c == 'X') && left > 0) {
            take(s);
            left--;
            base = 16;
            c = peek(s);
        } else if (base == 0) {
            // Base 0 with a leading 0 and no x reads octal: "017" gives 15.
            base = 8;
        }
    }
    if (base == 0) base = 10;
    while (left > 0 && c >= 0 && digit_value(c) < base) {
        value = value * uint64_t(base) + uint64_t(digit_value(c));   // wraps on overflow
        digits = true;
        take(s);
        left--;
        c = peek(s);
    }
    *out = int64_t(negative ? 0 - value : value);
    return digits;
}

long double power_of_ten(int64_t e)
{
    // Each power from 1e0 to 1e22 is an exact double, so the table gives exact factors for the
    // fast path in read_float.
    static const double exact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (e >= 0 && e <= 22) return exact[e];
    // The clamp keeps the powl argument bounded; at that size the result is already infinite or
    // zero in long double.
    if (e > 100000) e = 100000;
    if (e < -100000) e = -100000;
    return powl(10.0L, static_cast<long double>(e));
}

// Sign, digits, optional fraction, optional exponent (e or E with its own sign).
bool read_float(Scanner& s, int width, long double* out, double* out_double)
{
    int left = width > 0 ? width : INT_MAX;
    bool negative = false, digits = false;
    uint64_t mantissa = 0;
    int64_t exponent = 0;
    int c = peek(s);
    if ((c == '+' || c == '-') && left > 0) {
        negative = c == '-';
        take(s);
        left--;
        c = peek(s);
    }
    bool fraction = false;
    for (;;) {
        if (left > 0 && c >= '0' && c <= '9') {
            digits = true;
            // The check keeps the mantissa below 10^18, so one more multiply by 10 plus a digit
            // cannot overflow uint64_t. Fraction digits past that point are dropped, and integer
            // digits past it raise the exponent instead.
            if (mantissa < 100000000000000000ull) {
                mantissa = mantissa * 10 + uint64_t(c - '0');
                if (fraction) exponent--;
            } else if (!fraction) {
                exponent++;   // digits beyond the 18th significant one only scale the value
            }
        } else if (left > 0 && c == '.' && !fraction) {
            fraction = true;
        } else {
            break;
        }
        take(s);
        left--;
        c = peek(s);
    }
    // Stops before the exponent when there was no digit; a sign or a lone '.' taken so far stays
    // consumed.
    if (!digits) return false;
    if (left > 0 && (c == 'e' || c == 'E')) {
        take(s);
        left--;
        c = peek(s);
        bool exp_negative = false;
        if ((c == '+' || c == '-') && left > 0) {
            exp_negative = c == '-';
            take(s);
            left--;
            c = peek(s);
        }
        int64_t e = 0;
        while (left > 0 && c >= '0' && c <= '9') {
            // Exponent digits past the cap are still consumed but no longer change e, so a huge
            // exponent cannot overflow.
            if (e < 1000000) e = e * 10 + (c - '0');
            take(s);
            left--;
            c = peek(s);
        }
        // For example, "12.5e2" leaves mantissa 125 with exponent -1 from the fraction, then +2,
        // which gives 125 * 10 = 1250.
        exponent += exp_negative ? -e : e;
    }
    // Exact when the mantissa and the power of ten are both exact doubles: one correctly rounded step.
    double d;
    long double ld;
    if (mantissa == 0) {
        d = 0.0;
        ld = 0.0L;
    } else if (mantissa < (1ull << 53) && exponent >= -22 && exponent <= 22) {
        d = exponent >= 0 ? double(mantissa) * double(power_of_ten(exponent))
                          : double(mantissa) / double(power_of_ten(-exponent));
        ld = exponent >= 0 ? (long double)mantissa * power_of_ten(exponent)
                           : (long double)mantissa / power_of_ten(-exponent);
    } else {
        ld = exponent >= 0 ? (long double)mantissa * power_of_ten(exponent)
                           : (long double)mantissa / power_of_ten(-exponent);
        d = double(ld);
    }
    *out = negative ? -ld : ld;
    *out_double = negative ? -d : d;
    return true;
}

// Consumes exactly one pointer argument and stores the value narrowed to the width chosen by size.
void store_integer(va_list* ap, Size size, int64_t value)
{
    switch (size) {
    case Size::Char: *va_arg(*ap, signed char*) = static_cast<signed char>(value); break;
    case Size::Short: *va_arg(*ap, short*) = static_cast<short>(value); break;
    case Size::Normal: *va_arg(*ap, int*) = static_cast<int>(value); break;
    case Size::Long: *va_arg(*ap, long*) = static_cast<long>(value); break;
    case Size::LongLong: *va_arg(*ap, long long*) = static_cast<long long>(value); break;
    }
}

// Parses the set of a %[ conversion starting after '['. Returns the character after ']' or null when
// the set is not closed.
const char* parse_set(const char* p, bool set[256])
{
    bool negate = false;
    if (*p == '^') {
        negate = true;
        p++;
    }
    for (int i = 0; i < 256; i++) set[i] = false;
    bool first = true;
    // The first character of the set, even a ']', is a member, so "[]a]" takes ']' and 'a'.
    for (; *p && (*p != ']' || first); p++, first = false) {
        unsigned char lo = static_cast<unsigned char>(*p);
        // "x-y" adds the range from x to y; a '-' that is last before ']' is taken literally, and
        // a range whose end is below its start adds nothing.
        if (p[1] == '-' && p[2] && p[2] != ']') {
            unsigned char hi = static_cast<unsigned char>(p[2]);
            for (int c = lo; c <= hi; c++) set[c] = true;
            p += 2;
        } else {
            set[lo] = true;
        }
    }
    // A set with no closing ']' returns null, and the caller stops the whole scan.
    if (*p != ']') return nullptr;
    // Negation is applied after the whole set is built, so "[^]a-c]" accepts every character
    // except ']', 'a', 'b' and 'c'.
    if (negate)
        for (int i = 0; i < 256; i++) set[i] = !set[i];
    return p + 1;
}

}  // namespace

int data_vscanf(DataFile* f, const char* format, va_list ap_in)
{
    // Arguments are read through a local copy whose address store_integer can take and advance,
    // leaving the caller's list untouched.
    va_list ap;
    va_copy(ap, ap_in);
    Scanner s{f};
    int assigned = 0;
    bool input_ended = false;
    const char* p = format;
    while (*p) {
        // A run of white space in the format matches any amount of input white space, including
        // none.
        if (isspace(static_cast<unsigned char>(*p))) {
            while (isspace(static_cast<unsigned char>(*p))) p++;
            skip_space(s);
            continue;
        }
        // Handles a literal character and "%%". For "%%", input white space is skipped first, then
        // a single '%' must match.
        if (*p != '%' || p[1] == '%') {
            if (*p == '%') {
                p++;
                skip_space(s);
            }
            int c = peek(s);
            // Input that ends before a literal counts as reaching the end, which can make the call
            // return -1.
            if (c < 0) {
                input_ended = true;
                break;
            }
            // A mismatch stops the scan and leaves the mismatched character unread.
            if (c != static_cast<unsigned char>(*p)) break;
            take(s);
            p++;
            continue;
        }
        p++;
        bool suppress = false;
        if (*p == '*') {
            suppress = true;
            p++;
        }
        int width = 0;
        while (*p >= '0' && *p <= '9') {
            // The cap keeps width*10 plus a digit within int.
            if (width < 100000000) width = width * 10 + (*p - '0');
            p++;
        }
        Size size = Size::Normal;
        bool long_double = false, double_float = false;
        if (*p == 'h') {
            size = p[1] == 'h' ? Size::Char : Size::Short;
            p += p[1] == 'h' ? 2 : 1;
        } else if (*p == 'l') {
            size = p[1] == 'l' ? Size::LongLong : Size::Long;
            double_float = p[1] != 'l';
            long_double = p[1] == 'l';
            p += p[1] == 'l' ? 2 : 1;
        } else if (*p == 'L' || *p == 'q') {
            size = Size::LongLong;
            long_double = true;
            p++;
        }
        char conversion = *p;
        if (!conversion) break;
        p++;

        // %n reports the characters consumed so far in this call. It takes the size flag into
        // account and never counts toward the return value.
        if (conversion == 'n') {
            if (!suppress) store_integer(&ap, size, s.consumed);
            continue;
        }
        // %c skips no white space and writes no terminator; with a width it reads exactly that
        // many characters, or fails at the end of input.
        if (conversion == 'c') {
            int count = width > 0 ? width : 1;
            char* out = suppress ? nullptr : va_arg(ap, char*);
            int got = 0;
            for (; got < count; got++) {
                int c = peek(s);
                if (c < 0) break;
                if (out) out[got] = char(c);
                take(s);
            }
            if (got < count) {
                input_ended = true;
                break;
            }
            if (!suppress) assigned++;
            continue;
        }
        // %s is a set of all non-space characters, read after skipping leading white space; %[
        // skips nothing. Both write a terminating zero after the characters they copy.
        if (conversion == '[' || conversion == 's') {
            bool set[256];
            if (conversion == '[') {
                p = parse_set(p, set);
                if (!p) break;
            } else {
                for (int i = 0; i < 256; i++) set[i] = !isspace(i);
                if (!skip_space(s)) {
                    input_ended = true;
                    break;
                }
            }
            char* out = suppress ? nullptr : va_arg(ap, char*);
            int left = width > 0 ? width : INT_MAX;
            int got = 0;
            int c = peek(s);
            while (left > 0 && c >= 0 && set[c]) {
                if (out) out[got] = char(c);
                got++;
                left--;
                take(s);
                c = peek(s);
            }
            // An empty match stops the scan and counts as the end of input only when the input has
            // really run out.
            if (got == 0) {
                input_ended = c < 0;
                break;
            }
            if (out) {
                out[got] = 0;
                assigned++;
            }
            continue;
        }

        int base;
        switch (conversion) {
        case 'd': base = 10; break;
        case 'i': base = 0; break;
        case 'o': base = 8; break;
        case 'x':
        case 'X': base = 16; break;
        case 'f': base = -1; break;
        default: base = -2; break;   // no such conversion: stop
        }
        if (base == -2) break;
        // Numeric conversions skip leading white space first; input that has only white space left
        // counts as the end of input.
        if (!skip_space(s)) {
            input_ended = true;
            break;
        }
        if (base == -1) {
            long double value;
            double value_double;
            if (!read_float(s, width, &value, &value_double)) break;
            if (!suppress) {
                // 'L', 'q' and "ll" store long double, a single 'l' stores double, and no flag
                // stores float converted from the double result.
                if (long_double)
                    *va_arg(ap, long double*) = value;
                else if (double_float)
                    *va_arg(ap, double*) = value_double;
                else
                    *va_arg(ap, float*) = static_cast<float>(value_double);
                assigned++;
            }
        } else {
            int64_t value;
            if (!read_integer(s, base, width, &value)) break;
            if (!suppress) {
                store_integer(&ap, size, value);
                assigned++;
            }
        }
    }
    va_end(ap);
    // Returns -1 only when the input ran out before any assignment; otherwise it returns the
    // number of assigned conversions, which excludes '*' and %n.
    return assigned == 0 && input_ended ? -1 : assigned;
}

// The variadic entry point; it forwards to data_vscanf and returns its result unchanged.
int data_scanf(DataFile* f, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    int n = data_vscanf(f, format, ap);
    va_end(ap);
    return n;
}
