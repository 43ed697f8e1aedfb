/*
 * Interns strings by a linear search over a growable list of heap copies. A text seen before gets
 * back the pointer stored first, so equal texts share one address. intern_free_all frees every
 * copy and then the list itself.
 */
#include "common/intern.h"

#include <cstring>

#include "common/alloc.h"
#include "common/growlist.h"

static GrowList<char*> interned;

const char* intern_string(const char* text)
{
    // The cost of each call grows with the number of stored strings, since every one is compared.
    for (int i = 0; i < interned.count; i++)
        if (strcmp(interned[i], text) == 0) return interned[i];
    size_t n = strlen(text) + 1;
    char* copy = static_cast<char*>(alloc_or_die(n));
    memcpy(copy, text, n);
    // Unlike growlist_push, a failed realloc here does not take the fatal path; the list keeps its
    // old array and count.
    if (interned.count == interned.capacity) {
        int capacity = interned.capacity ? interned.capacity * 2 : GROWLIST_INITIAL;
        void* grown = realloc_bytes(interned.items, sizeof(char*) * capacity);
        if (!grown) return copy;   // the table cannot grow: the copy still serves, unshared
        interned.items = static_cast<char**>(grown);
        interned.capacity = capacity;
    }
    interned.items[interned.count++] = copy;
    return copy;
}

int intern_count() { return interned.count; }

void intern_free_all()
{
    for (int i = 0; i < interned.count; i++) free_bytes(interned[i]);
    growlist_free(&interned);
}
