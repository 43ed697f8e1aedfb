// Heap entry points of the program, the fatal out-of-memory path and the allocation checker
// (switched on by LM_CHECK_ALLOC > 0: every block is recorded, leaks and bad frees are reported).
#pragma once

#include <cstddef>

void* alloc_bytes(size_t size);
void* alloc_zeroed(size_t count, size_t size);
void* realloc_bytes(void* block, size_t size);
void free_bytes(void* block);
// alloc_bytes, or the fatal path when the block cannot be had.
void* alloc_or_die(size_t size);
// Prints "address:serial" for every block still recorded, oldest first, on standard error.
void alloc_report();
int alloc_live_count();

// Runs out_of_memory_hook (the game closes audio and window and shows "Out of virtual memory"; with
// no hook the message goes to standard error) and ends the process with status 1.
[[noreturn]] void fatal_out_of_memory();
extern void (*out_of_memory_hook)();
// Makes a failed operator new take the fatal path.
void install_out_of_memory_handler();

// Tests: forget the checker's decision and table so LM_CHECK_ALLOC is read again.
void alloc_checker_reset_for_tests();
