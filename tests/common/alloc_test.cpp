/*
 * Tests the allocation checker that LM_CHECK_ALLOC switches on, along with GrowList growth and
 * string interning. check sets or clears the variable and then calls alloc_checker_reset_for_tests
 * so the new value takes effect, and TearDown does the same clearing so no test leaves checking on
 * for the next. While checking is on, alloc_live_count counts live blocks, and both alloc_report
 * and a free of an unknown block write to standard error.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "common/growlist.h"
#include "common/intern.h"

namespace {

struct AllocTest : ::testing::Test {
    void TearDown() override
    {
        unsetenv("LM_CHECK_ALLOC");
        alloc_checker_reset_for_tests();
    }
    void check(const char* value)
    {
        if (value) setenv("LM_CHECK_ALLOC", value, 1); else unsetenv("LM_CHECK_ALLOC");
        alloc_checker_reset_for_tests();
    }
};

TEST_F(AllocTest, CheckingFollowsTheVariable)
{
    // Only "1" and "7" turn checking on; unset, "0" and "text" leave the live count at 0.
    struct Case { const char* value; bool on; } cases[] = {{nullptr, false}, {"0", false}, {"text", false}, {"1", true}, {"7", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        check(c.value);
        void* p = alloc_bytes(10);
        EXPECT_EQ(alloc_live_count(), c.on ? 1 : 0);
        free_bytes(p);
        EXPECT_EQ(alloc_live_count(), 0);
    }
}

TEST_F(AllocTest, ReportListsLeaksOldestFirstAndDoubleFreeIsCaught)
{
    check("1");
    void* a = alloc_bytes(8);
    void* b = alloc_zeroed(4, 4);
    void* c = alloc_bytes(3);
    c = realloc_bytes(c, 64);
    free_bytes(b);

    testing::internal::CaptureStderr();
    free_bytes(b);
    alloc_report();
    std::string err = testing::internal::GetCapturedStderr();
    char expected[256];
    snprintf(expected, sizeof expected,
             "Allocation not found for %p!\n"
             "LM_CHECK_ALLOC: 2 blocks still allocated at exit (address:allocation number):\n%p:0\n%p:3\n",
             b, a, c);
    EXPECT_EQ(err, expected);
    free_bytes(a);
    free_bytes(c);
    EXPECT_EQ(alloc_live_count(), 0);
}

TEST_F(AllocTest, UnknownBlockIsNeverHandedToTheAllocator)
{
    check("1");
    void* p = alloc_bytes(16);
    free_bytes(p);
    testing::internal::CaptureStderr();
    // Because p is unknown, the realloc reports it and hands back a fresh block, which is counted
    // as live.
    void* q = realloc_bytes(p, 32);   // p is gone: a fresh block instead of heap corruption
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Allocation not found"), std::string::npos);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(alloc_live_count(), 1);
    free_bytes(q);
}

TEST(GrowList, StartsWithSixteenAndDoubles)
{
    GrowList<int> list;
    growlist_create(&list);
    EXPECT_EQ(list.capacity, 16);
    for (int i = 0; i < 40; i++) growlist_push(&list, i * 3);
    EXPECT_EQ(list.count, 40);
    // Capacity goes from 16 to 32 at the 17th push and to 64 at the 33rd, so 40 items fit in 64.
    EXPECT_EQ(list.capacity, 64);
    for (int i = 0; i < 40; i++) ASSERT_EQ(list[i], i * 3);
    growlist_free(&list);
    EXPECT_EQ(list.items, nullptr);
}

TEST(InternString, OneCopyPerText)
{
    char a[] = "valley";
    char b[] = "valley";
    const char* x = intern_string(a);
    EXPECT_EQ(intern_string(b), x);
    // The interned copy is not the caller's array, case matters, and the pointer for "valley"
    // stays the same after 100 more strings.
    EXPECT_NE(x, a);
    EXPECT_NE(intern_string("Valley"), x);
    for (int i = 0; i < 100; i++) intern_string(std::to_string(i).c_str());
    EXPECT_EQ(intern_string("valley"), x);
    EXPECT_STREQ(intern_string("42"), "42");
    intern_free_all();
    EXPECT_EQ(intern_count(), 0);
}

}  // namespace
