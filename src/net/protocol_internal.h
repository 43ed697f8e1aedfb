// Byte helpers and the item coding shared by the client's and the server's messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "net/protocol.h"

namespace net_wire {

inline void put32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}
inline void put16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
}
inline uint32_t get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline int32_t get32s(const uint8_t* p)
{
    return int32_t(get32(p));
}
inline uint32_t get16(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

// Length of the text at p: up to its first NUL, at most n bytes.
inline int text_length(const void* p, size_t n)
{
    const void* nul = memchr(p, 0, n);
    return int(nul ? static_cast<const uint8_t*>(nul) - static_cast<const uint8_t*>(p) : ptrdiff_t(n));
}

// Copies received text (ending at its first NUL or after n bytes) into out of cap bytes, terminated.
inline int copy_text(char* out, size_t cap, const uint8_t* p, size_t n)
{
    int k = text_length(p, n < cap - 1 ? n : cap - 1);
    memcpy(out, p, size_t(k));
    out[k] = 0;
    return k;
}

// Writes text of at most room bytes (no terminator); returns the bytes written.
inline int put_text(uint8_t* out, int room, const char* text, int cap)
{
    int k = text_length(text, size_t(cap < room ? cap : room));
    memcpy(out, text, size_t(k));
    return k;
}

// The bytes of a received datagram that are read: 0 when there are none or fewer than
// min_length(its type), where 0 stands for a type this side does not read.
inline int readable_length(const uint8_t* data, size_t len, int (*min_length)(int))
{
    if (!data || len < 1) return 0;
    int n = int(len < size_t(NET_DATAGRAM_MAX) ? len : size_t(NET_DATAGRAM_MAX));
    int need = min_length(data[0]);
    return need == 0 || n < need ? 0 : n;
}

// The item body (what follows the item byte) into out, at most room bytes; returns its length.
int item_write(const NetItem& item, bool from_client, uint8_t* out, int room);
// Fills item (zeroed by the caller) from a body of n bytes of the given item type.
void item_read(int type, const uint8_t* body, int n, bool from_client, NetItem* item);

}  // namespace net_wire
