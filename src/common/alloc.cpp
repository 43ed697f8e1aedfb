/*
 * Thin wrappers over the C allocator that, when LM_CHECK_ALLOC holds a positive number, keep a
 * table of every live block with its address, allocation number and size. The choice is made on
 * the first call and kept, except that a full table switches checking off. While checking, each
 * call holds one mutex around the allocator call and the table update. free_bytes clears a block
 * before freeing it and skips blocks it does not know, and alloc_report lists what is still live
 * at exit. Out-of-memory paths end in fatal_out_of_memory, which runs an optional hook and exits
 * with status 1.
 */
#include "common/alloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>


namespace {

// Room for 1,048,576 live blocks; past that, checking stops.
constexpr int CHECK_TABLE_SIZE = 1 << 20;

enum class CheckMode { Undecided, Off, On };

// Three parallel arrays: address, serial number, requested size.
struct AllocChecker {
    CheckMode mode = CheckMode::Undecided;
    void** address = nullptr;
    int* serial = nullptr;
    size_t* size = nullptr;
    int live = 0;
    int next_serial = 0;
};

AllocChecker checker;
// The table is shared by every thread that allocates (the physics threads grow their scratch lists).
std::mutex checker_lock;

bool checking()
{
    if (checker.mode == CheckMode::Undecided) {
        const char* v = getenv("LM_CHECK_ALLOC");
        // Unset, 0, negative or non-numeric text all turn checking off.
        checker.mode = (v && atoi(v) > 0) ? CheckMode::On : CheckMode::Off;
        if (checker.mode == CheckMode::On) {
            // The table itself is not recorded: it comes from the standard allocator.
            checker.address = static_cast<void**>(calloc(CHECK_TABLE_SIZE, sizeof(void*)));
            checker.serial = static_cast<int*>(calloc(CHECK_TABLE_SIZE, sizeof(int)));
            checker.size = static_cast<size_t*>(calloc(CHECK_TABLE_SIZE, sizeof(size_t)));
            if (!checker.address || !checker.serial || !checker.size) fatal_out_of_memory();
        }
    }
    return checker.mode == CheckMode::On;
}

void record(void* block, size_t size)
{
    if (!block || !checking()) return;
    if (checker.live >= CHECK_TABLE_SIZE) {
        fprintf(stderr, "Too many allocations to check!\n");
        // Existing entries stay, but from here on nothing more is recorded or locked.
        checker.mode = CheckMode::Off;
        return;
    }
    checker.address[checker.live] = block;
    checker.serial[checker.live] = checker.next_serial++;
    checker.size[checker.live] = size;
    checker.live++;
}

// Index of the block, searching from the newest entry; -1 when unknown.
int find(void* block)
{
    // Newest first, so the most recent entry for an address is the one found.
    for (int i = checker.live - 1; i >= 0; i--)
        if (checker.address[i] == block) return i;
    return -1;
}

void remove_entry(int i)
{
    int tail = checker.live - i - 1;
    // Shifting the tail down keeps entries in allocation order: with 5 live and i = 1, the last 3
    // move down one place.
    memmove(&checker.address[i], &checker.address[i + 1], tail * sizeof(void*));
    memmove(&checker.serial[i], &checker.serial[i + 1], tail * sizeof(int));
    memmove(&checker.size[i], &checker.size[i + 1], tail * sizeof(size_t));
    checker.live--;
}

void out_of_memory_handler() { fatal_out_of_memory(); }

std::unique_lock<std::mutex> hold_checker()
{
    // An empty lock when checking is off, so unchecked runs take no mutex.
    return checking() ? std::unique_lock<std::mutex>(checker_lock) : std::unique_lock<std::mutex>();
}

}  // namespace

void* alloc_bytes(size_t size)
{
    auto hold = hold_checker();
    void* block = malloc(size);
    record(block, size);
    return block;
}

void* alloc_zeroed(size_t count, size_t size)
{
    auto hold = hold_checker();
    void* block = calloc(count, size);
    record(block, count * size);
    return block;
}

void* realloc_bytes(void* block, size_t size)
{
    auto hold = hold_checker();
    // The old entry is dropped before realloc, and the result is recorded as a new allocation with
    // a fresh number.
    if (block && checking()) {
        int i = find(block);
        if (i < 0) {
            fprintf(stderr, "Allocation not found for %p!\n", block);
            // An unknown block is never handed to the standard allocator.
            void* fresh = malloc(size);
            record(fresh, size);
            return fresh;
        }
        remove_entry(i);
    }
    void* grown = realloc(block, size);
    record(grown, size);
    return grown;
}

void free_bytes(void* block)
{
    if (!block) return;
    auto hold = hold_checker();
    if (checking()) {
        int i = find(block);
        if (i < 0) {
            fprintf(stderr, "Allocation not found for %p!\n", block);
            return;
        }
        // Cleared to the recorded size, so any later read of the block sees zeros rather than old
        // data.
        memset(block, 0, checker.size[i]);
        remove_entry(i);
    }
    free(block);
}

void* alloc_or_die(size_t size)
{
    void* block = alloc_bytes(size);
    // A null result for size 0 is allowed; only a failed non-empty request is fatal.
    if (!block && size) fatal_out_of_memory();
    return block;
}

void alloc_report()
{
    if (checker.mode != CheckMode::On || checker.live == 0) return;
    // Said once, so the lines below are not a riddle: each is a block never freed (a leak).
    fprintf(stderr, "LM_CHECK_ALLOC: %d block%s still allocated at exit (address:allocation number):\n", checker.live,
            checker.live == 1 ? "" : "s");
    for (int i = 0; i < checker.live; i++)
        fprintf(stderr, "%p:%d\n", checker.address[i], checker.serial[i]);
}

int alloc_live_count() { return checker.mode == CheckMode::On ? checker.live : 0; }

void (*out_of_memory_hook)() = nullptr;

void fatal_out_of_memory()
{
    if (out_of_memory_hook)
        out_of_memory_hook();
    else
        fputs("Out of virtual memory\n", stderr);
    // _Exit ends the process at once, without atexit handlers or static destructors.
    _Exit(1);
}

// With this handler, a failing operator new exits instead of throwing std::bad_alloc.
void install_out_of_memory_handler() { std::set_new_handler(out_of_memory_handler); }

void alloc_checker_reset_for_tests()
{
    free(checker.address);
    free(checker.serial);
    free(checker.size);
    // The mode returns to Undecided, so the next allocation reads LM_CHECK_ALLOC again.
    checker = AllocChecker{};
}
