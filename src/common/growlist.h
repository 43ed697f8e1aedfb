// Growable list: a plain array with room for sixteen entries at first, doubling its capacity when full.
// Entries are trivially copyable records; the list owns its array and frees it in growlist_free.
#pragma once

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "common/alloc.h"

constexpr int GROWLIST_INITIAL = 16;

template <typename T>
struct GrowList {
    static_assert(std::is_trivially_copyable_v<T>, "growable lists hold plain records");
    T* items = nullptr;
    int count = 0;
    int capacity = 0;

    T& operator[](int i) { return items[i]; }
    const T& operator[](int i) const { return items[i]; }
    T* begin() { return items; }
    T* end() { return items + count; }
};

template <typename T>
void growlist_create(GrowList<T>* list)
{
    list->items = static_cast<T*>(alloc_or_die(sizeof(T) * GROWLIST_INITIAL));
    list->count = 0;
    list->capacity = GROWLIST_INITIAL;
}

template <typename T>
void growlist_push(GrowList<T>* list, const T& value)
{
    if (list->count == list->capacity) {
        int capacity = list->capacity ? list->capacity * 2 : GROWLIST_INITIAL;
        void* grown = realloc_bytes(list->items, sizeof(T) * capacity);
        if (!grown) fatal_out_of_memory();
        list->items = static_cast<T*>(grown);
        list->capacity = capacity;
    }
    list->items[list->count++] = value;
}

template <typename T>
void growlist_clear(GrowList<T>* list) { list->count = 0; }

template <typename T>
void growlist_free(GrowList<T>* list)
{
    free_bytes(list->items);
    list->items = nullptr;
    list->count = 0;
    list->capacity = 0;
}
