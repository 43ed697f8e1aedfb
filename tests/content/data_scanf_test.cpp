// The scanf-style reader: conversions, flags, widths, failure results and what stays unread.
#include <cmath>
#include <cstdlib>

#include "data_fixture.h"

namespace {

// The text member is declared before f, so it is initialised first and owns the bytes the memory
// DataFile reads; both layer flags are off.
struct Reader {
    std::string text;
    DataFile* f;
    explicit Reader(std::string t) : text(std::move(t)), f(data_open_memory(text.data(), text.size(), false, false)) {}
    ~Reader() { data_close(f); }
    std::string rest()
    {
        std::string out;
        // data_getc returns a negative value at the end, which ends the loop.
        for (int c; (c = data_getc(f)) >= 0;) out.push_back(char(c));
        return out;
    }
};

}  // namespace

TEST(DataScanf, IntegerConversions)
{
    struct Case {
        const char* format;
        const char* input;
        int result;
        long long value;
        const char* rest;
    };
    // Notes on the cases: "%i" treats a leading 0 as octal, so "08" gives 0 and leaves "8". A
    // failed match returns 0 after any whitespace is skipped, and input that is empty or only
    // whitespace returns -1. "%u" and "%e" are unsupported and return 0 without consuming input.
    // In "%%%d", whitespace before the literal '%' is skipped.
    const Case cases[] = {
        {"%d", "  42x", 1, 42, "x"},
        {"%d", "-17", 1, -17, ""},
        {"%d", "+5 ", 1, 5, " "},
        {"%3d", "12345", 1, 123, "45"},
        {"%i", "0x1F;", 1, 31, ";"},
        {"%i", "-0X10", 1, -16, ""},
        {"%i", "017", 1, 15, ""},
        {"%i", "08", 1, 0, "8"},
        {"%i", "12", 1, 12, ""},
        {"%o", "777 ", 1, 511, " "},
        {"%x", "ffz", 1, 255, "z"},
        {"%X", "0XaB", 1, 171, ""},
        {"%d", "abc", 0, 0, "abc"},
        {"%d", " \n abc", 0, 0, "abc"},
        {"%d", "", -1, 0, ""},
        {"%d", "   ", -1, 0, ""},
        {"%*d %d", "1 2", 1, 2, ""},
        {"a%d", "a7", 1, 7, ""},
        {"a%d", "b7", 0, 0, "b7"},
        {"%%%d", " %9", 1, 9, ""},
        {"%u", "5", 0, 0, "5"},          // no such conversion
        {"%e", "5", 0, 0, "5"},
    };
    for (const Case& c : cases) {
        Reader r(c.input);
        int value = 0;
        EXPECT_EQ(data_scanf(r.f, c.format, &value), c.result) << c.format << " on '" << c.input << "'";
        // The value is compared only when a conversion was stored, since failures leave it
        // untouched.
        if (c.result == 1) {
            EXPECT_EQ(value, c.value) << c.format << " on '" << c.input << "'";
        }
        EXPECT_EQ(r.rest(), c.rest) << c.format << " on '" << c.input << "'";
    }
}

TEST(DataScanf, SizeFlagsStoreTheirTypes)
{
    Reader r("70000 9000000000 -9000000000 -8000000000 300 0x7fffffffffffffff 42");
    // guard1 follows the short, so a store wider than a short through %hd would change it.
    struct {
        short h;
        short guard1 = 0x1234;
    } s;
    long l = 0;
    long long ll = 0, q = 0;
    signed char hh = 0;
    long long big = 0;
    int n = 0;
    EXPECT_EQ(data_scanf(r.f, "%hd %ld %lld %qd %hhd %lli%n", &s.h, &l, &ll, &q, &hh, &big, &n), 6);
    // 70000 does not fit in a short and wraps to 70000 - 65536 = 4464.
    EXPECT_EQ(s.h, short(70000 - 65536));
    EXPECT_EQ(s.guard1, 0x1234);
    EXPECT_EQ(l, 9000000000L);
    EXPECT_EQ(ll, -9000000000LL);
    EXPECT_EQ(q, -8000000000LL);
    // 300 stored through %hhd wraps to 44.
    EXPECT_EQ(hh, static_cast<signed char>(300 - 256));
    EXPECT_EQ(big, 0x7fffffffffffffffLL);
    // %n is not counted in the result of 6. It records 63, the length of the text up to the end of
    // the %lli field: 5+1+10+1+11+1+11+1+3+1+18.
    EXPECT_EQ(n, 63);
}

TEST(DataScanf, FloatConversions)
{
    // The extremes include the largest double, the smallest subnormal and an integer too big for
    // any integer type. For "0" and "4.9e-324" the relative tolerance is zero in double
    // arithmetic, so those must match strtod exactly.
    const char* inputs[] = {"1.5", "-2.5e3", "1e-2", ".5", "5.", "0.1", "+3.25E+2", "6.02214076e23",
                            "1.7976931348623157e308", "4.9e-324", "123456789012345678901234", "0"};
    for (const char* in : inputs) {
        Reader r(in);
        double d = -1;
        ASSERT_EQ(data_scanf(r.f, "%lf", &d), 1) << in;
        double expected = strtod(in, nullptr);
        EXPECT_NEAR(d, expected, std::fabs(expected) * 1e-15) << in;
    }
    for (const char* in : {"1.5", "0.1", "-0.75", "1e10", "2.5e-3"}) {
        Reader r(in);
        double d = 0;
        ASSERT_EQ(data_scanf(r.f, "%lf", &d), 1);
        EXPECT_EQ(d, strtod(in, nullptr)) << in << " is exact";
    }
    Reader r("3.5 -0.25 7.125 12.5e1x .y");
    float f = 0;
    double d = 0;
    long double ld = 0, lq = 0;
    // Width 3 makes %3qf stop after "12.", leaving "5e1x .y" for the next call.
    EXPECT_EQ(data_scanf(r.f, "%f %lf %Lf %3qf", &f, &d, &ld, &lq), 4);
    EXPECT_EQ(f, 3.5f);
    EXPECT_EQ(d, -0.25);
    EXPECT_EQ(ld, 7.125L);
    EXPECT_EQ(lq, 12.0L);   // width 3 takes "12."
    EXPECT_EQ(data_scanf(r.f, "%f", &f), 1);
    EXPECT_EQ(f, 50.0f);    // "5e1", the rest of the field
    EXPECT_EQ(r.rest(), "x .y");
    // A lone "." fails the conversion but is still consumed, leaving "y".
    Reader dot(".y");
    EXPECT_EQ(data_scanf(dot.f, "%f", &f), 0);
    EXPECT_EQ(dot.rest(), "y");
}

TEST(DataScanf, StringsCharactersAndSets)
{
    struct Case {
        const char* format;
        const char* input;
        int result;
        const char* value;
        const char* rest;
    };
    // %c does not skip whitespace and writes no terminator, so the rest of "unchanged" stays
    // behind its bytes. A ']' right after '[' or '^' is a set member, as is a '-' at the end.
    // "%3c" on two characters returns -1.
    const Case cases[] = {
        {"%s", "  hello world", 1, "hello", " world"},
        {"%3s", "abcdef", 1, "abc", "def"},
        {"%c", " x", 1, " nchanged", "x"},      // %c adds no terminating zero
        {"%3c", "abcd", 1, "abchanged", "d"},
        {"%3c", "ab", -1, nullptr, ""},
        {"%[a-c]", "abcabd", 1, "abcab", "d"},
        {"%[^\n]", "line one\nrest", 1, "line one", "\nrest"},
        {"%[]a]", "]a]b", 1, "]a]", "b"},
        {"%[^]]", "ab]c", 1, "ab", "]c"},
        {"%[a-]", "a-a-b", 1, "a-a-", "b"},
        {"%2[0-9]", "12345", 1, "12", "345"},
        {"%[a-z]", "123", 0, nullptr, "123"},
        {"%[a-z]", "", -1, nullptr, ""},
        {"%[a-z", "abc", 0, nullptr, "abc"},     // an unclosed set ends the call
        {"%s", "", -1, nullptr, ""},
    };
    for (const Case& c : cases) {
        Reader r(c.input);
        // The buffer starts as "unchanged" so that missing terminators and untouched buffers are
        // visible.
        char buf[64] = "unchanged";
        EXPECT_EQ(data_scanf(r.f, c.format, buf), c.result) << c.format << " on '" << c.input << "'";
        if (c.value) {
            EXPECT_STREQ(buf, c.value) << c.format;
        }
        EXPECT_EQ(r.rest(), c.rest) << c.format << " on '" << c.input << "'";
    }
    Reader r("x:y");
    char a = 0, b = 0, c = 0;
    EXPECT_EQ(data_scanf(r.f, "%c%c%c", &a, &b, &c), 3);
    EXPECT_EQ(std::string({a, b, c}), "x:y");
}

TEST(DataScanf, CountsAndSuppression)
{
    Reader r("  name,5 tail\n");
    char name[16];
    int v = 0, n1 = -1, n2 = -1;
    short hn = -1;
    // Only the name and v count toward 2. n1 is 0 because %n comes before any whitespace is
    // skipped. n2 is 8 for "  name,5", and %hn stores 13 after the skipped "tail".
    EXPECT_EQ(data_scanf(r.f, "%n %[^,],%d%n %*s%hn", &n1, name, &v, &n2, &hn), 2);
    EXPECT_EQ(n1, 0);
    EXPECT_STREQ(name, "name");
    EXPECT_EQ(v, 5);
    EXPECT_EQ(n2, 8);
    EXPECT_EQ(hn, 13);
    EXPECT_EQ(r.rest(), "\n");

    Reader two("5");
    int a = 0, b = 7;
    // Input ends after one stored value, so the result is 1 and b keeps 7.
    EXPECT_EQ(data_scanf(two.f, "%d %d", &a, &b), 1);   // ends after an assignment: not -1
    EXPECT_EQ(b, 7);
    Reader suppressed("1 2");
    // Only suppressed conversions succeed before the input ends, so the result is -1 rather than
    // 0.
    EXPECT_EQ(data_scanf(suppressed.f, "%*d %*d %d", &a), -1);
    Reader literal("5%x");
    // The second %d fails on 'x', which stays unread.
    EXPECT_EQ(data_scanf(literal.f, "%d%%%d", &a, &b), 1);
    EXPECT_EQ(literal.rest(), "x");
}

TEST(DataScanf, ReadIntAndSkipComments)
{
    Reader r("  abc");
    // INT32_MIN is the failure result for both non-digit and empty input; leading whitespace is
    // consumed and the letters stay.
    EXPECT_EQ(data_read_int(r.f), INT32_MIN);
    EXPECT_EQ(r.rest(), "abc");
    Reader empty("");
    EXPECT_EQ(data_read_int(empty.f), INT32_MIN);
    Reader nums("-2147483647 12");
    // This is the smallest value that differs from the failure result.
    EXPECT_EQ(data_read_int(nums.f), -2147483647);
    EXPECT_EQ(data_read_int(nums.f), 12);

    // Comment lines may start with spaces or a tab. After 42, the trailing " # after" and a last
    // "#" without a line feed are also skipped, reaching the end.
    Reader c("  # first\n#\n\t# third # still\n  42 # after\n#");
    data_skip_comments(c.f);
    EXPECT_EQ(data_read_int(c.f), 42);
    data_skip_comments(c.f);
    EXPECT_EQ(data_getc(c.f), -1);
    Reader none("7");
    data_skip_comments(none.f);
    EXPECT_EQ(none.rest(), "7");
}
